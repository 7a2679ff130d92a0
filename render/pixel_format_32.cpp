#include "render/pixel_format_32.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace brainmark {

namespace {

template <int kSampleShift>
void writeSummed(const PixelTarget& target, int column, PixelSum* sums, int count, bool destinationRead) {
    uint8_t* row = target.rowAddress;
    Lanes whole{0, 0};
    int i = 0;
#if defined(__SSE2__)
    if (row) {
        // Two pixels at a time; pairs that come out opaque are stored as they are.
        static_assert(sizeof(PixelSum) == 16, "a pixel's sums fill one 16-byte load");
        const __m128i alphaLanes =
            _mm_setr_epi32(0, static_cast<int>(0xFFFF0000), 0, static_cast<int>(0xFFFF0000));
        const __m128i opaque = _mm_setr_epi32(0, 0x00FF0000, 0, 0x00FF0000);
        const __m128i laneMask = _mm_set1_epi32(static_cast<int>(kLaneMask));
        const __m128i zero = _mm_setzero_si128();
        __m128i wholeBoth = zero;  // the running sum, in both halves
        for (; i + 2 <= count; i += 2) {
            auto* cells = reinterpret_cast<__m128i*>(sums + i);
            const __m128i a = _mm_loadu_si128(cells);
            const __m128i b = _mm_loadu_si128(cells + 1);
            const __m128i steps = _mm_unpackhi_epi64(a, b);
            const __m128i running = _mm_add_epi32(wholeBoth, _mm_add_epi32(steps, _mm_slli_si128(steps, 8)));
            wholeBoth = _mm_unpackhi_epi64(running, running);
            const __m128i sum = _mm_add_epi32(running, _mm_unpacklo_epi64(a, b));
            _mm_storeu_si128(cells, zero);
            _mm_storeu_si128(cells + 1, zero);
            const __m128i c = _mm_and_si128(_mm_srli_epi32(sum, kSampleShift), laneMask);
            if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(c, alphaLanes), opaque)) == 0xFFFF) {
                auto* out = reinterpret_cast<__m128i*>(row + 4 * (column + i + target.xOffset));
                _mm_storel_epi64(out, _mm_packus_epi16(c, c));
                continue;
            }
            Lanes pair[2];
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pair), sum);
            writeSampledBgra32(target, column + i, pair[0], kSampleShift, destinationRead);
            writeSampledBgra32(target, column + i + 1, pair[1], kSampleShift, destinationRead);
        }
        Lanes last[2];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(last), wholeBoth);
        whole = last[0];
    }
#endif
    for (; i < count; ++i) {
        PixelSum& cell = sums[i];
        whole = Lanes{whole.blueGreen + cell.step.blueGreen, whole.redAlpha + cell.step.redAlpha};
        const Lanes sum{whole.blueGreen + cell.partial.blueGreen, whole.redAlpha + cell.partial.redAlpha};
        cell = PixelSum{};
        writeSampledBgra32(target, column + i, sum, kSampleShift, destinationRead);
    }
}

}  // namespace

void writeSummedBgra32(const PixelTarget& target, int column, PixelSum* sums, int count, int sampleShift,
                       bool destinationRead) {
    if (sampleShift == 4) {
        writeSummed<4>(target, column, sums, count, destinationRead);
    } else {
        writeSummed<2>(target, column, sums, count, destinationRead);
    }
}

}  // namespace brainmark
