#include "render/pixel_format.h"
#include "render/pixel_format_32.h"

#if defined(__SSE2__)
#include <cstring>
#include <cwchar>
#include <initializer_list>

#include <emmintrin.h>
#endif

namespace brainmark {

#if defined(__SSE2__)

namespace {

// The 32-bit formats move most of the pixels of a frame, four at a time here. Each routine gives
// exactly the bytes of its portable counterpart, for every lane value.

// Lanes above 255 saturate to 255: lane - max(lane - 255, 0) is min(lane, 255) in unsigned 16-bit
// arithmetic, which keeps the signed pack below from turning lanes of 0x8000 and more into 0.
inline __m128i clampLanes(__m128i lanes) {
    return _mm_sub_epi16(lanes, _mm_subs_epu16(lanes, _mm_set1_epi16(255)));
}

void writeBgra32Sse2(PixelTarget& target, int x0, int x1, const Lanes* colors) {
    if (x0 >= x1 || !target.rowAddress) return;
    uint8_t* out = target.rowAddress + 4 * (x0 + target.xOffset);
    const int count = x1 - x0;
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i a = clampLanes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(colors + i)));
        const __m128i b = clampLanes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(colors + i + 2)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i), _mm_packus_epi16(a, b));
    }
    for (; i < count; ++i)
        storeBgra32(out + 4 * i, colors[i]);
}

void readBgra32Sse2(const PixelTarget& target, int x0, int x1, Lanes* colors) {
    if (x0 >= x1 || !target.rowAddress) return;
    const uint8_t* in = target.rowAddress + 4 * (x0 + target.xOffset);
    const int count = x1 - x0;
    const __m128i zero = _mm_setzero_si128();
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(colors + i), _mm_unpacklo_epi8(pixels, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(colors + i + 2), _mm_unpackhi_epi8(pixels, zero));
    }
    for (; i < count; ++i) {
        const uint8_t* p = in + 4 * i;
        colors[i] = makeLanes(p[0], p[1], p[2], p[3]);
    }
}

void fillBgra32Sse2(PixelTarget& target, const SolidPattern& pattern, int x0, int x1) {
    if (x0 >= x1 || !target.rowAddress) return;
    const uint32_t* cells = pattern.cells[target.row & 3];
    uint8_t* out = target.rowAddress + 4 * (x0 + target.xOffset);
    const int count = x1 - x0;
    if (cells[0] == cells[1] && cells[0] == cells[2] && cells[0] == cells[3] && count >= 64) {
        // A uniform colour (every 32-bit target): the C library's fill is the fastest store loop.
        static_assert(sizeof(wchar_t) == 4, "wmemset fills 32-bit pixels");
        std::wmemset(reinterpret_cast<wchar_t*>(out), static_cast<wchar_t>(cells[0]),
                     static_cast<size_t>(count));
        return;
    }
    // Four pixels starting on the pattern column of x0; the pattern repeats every four.
    const __m128i four =
        _mm_setr_epi32(static_cast<int>(cells[x0 & 3]), static_cast<int>(cells[(x0 + 1) & 3]),
                       static_cast<int>(cells[(x0 + 2) & 3]), static_cast<int>(cells[(x0 + 3) & 3]));
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i), four);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i + 16), four);
    }
    if (i + 4 <= count) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i), four);
        i += 4;
    }
    for (; i < count; ++i)
        std::memcpy(out + 4 * i, &cells[(x0 + i) & 3], 4);
}

}  // namespace

void installSimdPixelFormatOps(PixelFormatOps (&ops)[kPixelFormatCount]) {
    for (const int format :
         {static_cast<int>(PixelFormat::Bgra32), static_cast<int>(PixelFormat::Bgra32Alt)}) {
        ops[format].write = writeBgra32Sse2;
        ops[format].read = readBgra32Sse2;
        ops[format].fillSolid = fillBgra32Sse2;
    }
}

#else

void installSimdPixelFormatOps(PixelFormatOps (&)[kPixelFormatCount]) {}

#endif

}  // namespace brainmark
