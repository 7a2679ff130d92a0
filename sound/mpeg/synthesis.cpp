#include "sound/mpeg/synthesis.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <numbers>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "sound/mpeg/layer3_tables.h"

namespace brainmark {
namespace {

struct Tables {
    // The synthesis window in 16-bit units, for 32 subbands and decimated for 16 and 8.
    alignas(16) float window[512];
    // 1 / (2 cos(pi (2n + 1) / (2N))) for the fast DCT of N = 32, 16, 8, 4 (at offsets 0, 16, 24, 28).
    float dctScale[30];
    // The matrixing of the reduced filter banks: [subbands / 16][i][k], cos((M/2 + i)(2k + 1) pi / 2M).
    float matrix16[32][16];
    float matrix8[16][8];

    Tables() {
        using std::numbers::pi;
        for (int i = 0; i <= 256; ++i) {
            const float d = static_cast<float>(layer3::kSynthesisWindow[i]) * 0.5f;  // 2^-16 * 2^15
            window[i] = d;
            if (i > 0 && i < 256) window[512 - i] = i % 64 == 0 ? d : -d;
        }
        int offset = 0;
        for (int n = 32; n >= 4; n /= 2) {
            for (int i = 0; i < n / 2; ++i)
                dctScale[offset + i] = static_cast<float>(1 / (2 * std::cos(pi * (2 * i + 1) / (2 * n))));
            offset += n / 2;
        }
        for (int i = 0; i < 32; ++i)
            for (int k = 0; k < 16; ++k)
                matrix16[i][k] = static_cast<float>(std::cos((8 + i) * (2 * k + 1) * pi / 32));
        for (int i = 0; i < 16; ++i)
            for (int k = 0; k < 8; ++k)
                matrix8[i][k] = static_cast<float>(std::cos((4 + i) * (2 * k + 1) * pi / 16));
    }
};

const Tables& tables() {
    static const Tables instance;
    return instance;
}

// Four time slots at once, one in each lane; GCC and clang turn these into SIMD registers where the
// target has them and into scalar code where it does not.
typedef float Lanes __attribute__((vector_size(16)));

// The DCT-II X[k] = sum x[n] cos(pi (2n + 1) k / 2N) by Lee's recursion: the sums of mirrored inputs
// give the even outputs, their scaled differences the odd ones.
template <int N>
[[gnu::always_inline]] inline void dct(const Lanes* x, Lanes* out, const float* scale) {
    if constexpr (N == 2) {
        out[0] = x[0] + x[1];
        out[1] = (x[0] - x[1]) * (std::numbers::sqrt2_v<float> * 0.5f);
    } else {
        Lanes even[N / 2];
        Lanes odd[N / 2];
        for (int n = 0; n < N / 2; ++n) {
            even[n] = x[n] + x[N - 1 - n];
            odd[n] = (x[n] - x[N - 1 - n]) * scale[n];
        }
        Lanes a[N / 2];
        Lanes b[N / 2];
        dct<N / 2>(even, a, scale + N / 2);
        dct<N / 2>(odd, b, scale + N / 2);
        for (int k = 0; k < N / 2; ++k)
            out[2 * k] = a[k];
        for (int k = 0; k < N / 2 - 1; ++k)
            out[2 * k + 1] = b[k] + b[k + 1];
        out[N - 1] = b[N / 2 - 1];
    }
}

}  // namespace

void Synthesis::reset() {
    std::memset(v, 0, sizeof v);
    slot = 0;
}

void Synthesis::run(const float in[32][20], int subbands, float* out) {
    if (subbands != 32) {
        for (int t = 0; t < 18; ++t)
            stepReduced(in, t, subbands, out + static_cast<ptrdiff_t>(t) * subbands);
        return;
    }
    const Tables& t = tables();
    for (int group = 0; group < 20; group += 4) {
        Lanes x[32];
        for (int k = 0; k < 32; ++k)
            std::memcpy(&x[k], &in[k][group], sizeof(Lanes));
        Lanes X[32];
        dct<32>(x, X, t.dctScale);
        const int slots = group == 16 ? 2 : 4;
        for (int lane = 0; lane < slots; ++lane) {
            float column[32];
            for (int k = 0; k < 32; ++k)
                column[k] = X[k][lane];
            window32(column, out + static_cast<ptrdiff_t>(group + lane) * 32);
        }
    }
}

// One time slot from its 32 DCT outputs: the 64 matrixed values into the ring, then the window.
void Synthesis::window32(const float* x, float* out) {
    const Tables& t = tables();
    slot = (slot - 1) & 15;
    float* nv = v[slot];
    for (int i = 0; i < 16; ++i)
        nv[i] = x[16 + i];
    nv[16] = 0;
    for (int i = 17; i <= 48; ++i)
        nv[i] = -x[48 - i];
    for (int i = 49; i < 64; ++i)
        nv[i] = -x[i - 48];

    alignas(16) float sum[32] = {};
    for (int i = 0; i < 8; ++i) {
        const float* even = v[(slot + 2 * i) & 15];
        const float* odd = v[(slot + 2 * i + 1) & 15] + 32;
        const float* d = t.window + 64 * i;
        for (int j = 0; j < 32; ++j)
            sum[j] += d[j] * even[j] + d[32 + j] * odd[j];
    }
    std::memcpy(out, sum, sizeof sum);
}

void Synthesis::stepReduced(const float in[32][20], int time, int subbands, float* out) {
    const Tables& t = tables();
    const int m = subbands;
    const int decimation = 32 / m;
    slot = (slot - 1) & 15;
    float* nv = v[slot];
    for (int i = 0; i < 2 * m; ++i) {
        const float* row = m == 16 ? t.matrix16[i] : t.matrix8[i];
        float s = 0;
        for (int k = 0; k < m; ++k)
            s += row[k] * in[k][time];
        nv[i] = s;
    }
    for (int j = 0; j < m; ++j) {
        float s = 0;
        for (int i = 0; i < 8; ++i) {
            s += t.window[(2 * m * i + j) * decimation] * v[(slot + 2 * i) & 15][j];
            s += t.window[(2 * m * i + m + j) * decimation] * v[(slot + 2 * i + 1) & 15][m + j];
        }
        out[j] = s;
    }
}

#if defined(__SSE2__)
namespace {

// roundToPcm four at a time, to the same results: maxps answers its second operand for a NaN, as the
// comparison does, and the sum and truncation are the same IEEE operations.
inline __m128i roundFour(const float* p) {
    __m128 s = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(p), _mm_set1_ps(-32768.0f)), _mm_set1_ps(32767.0f));
    s = _mm_add_ps(s, _mm_or_ps(_mm_and_ps(s, _mm_set1_ps(-0.0f)), _mm_set1_ps(0.5f)));
    return _mm_cvttps_epi32(s);
}

}  // namespace
#endif

void toPcm16(const float* in, int16_t* out, size_t count) {
    size_t i = 0;
#if defined(__SSE2__)
    for (; i + 8 <= count; i += 8) {
        const __m128i packed = _mm_packs_epi32(roundFour(in + i), roundFour(in + i + 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), packed);
    }
#endif
    for (; i < count; ++i)
        out[i] = static_cast<int16_t>(roundToPcm(in[i]));
}

void toPcm16Stereo(const float* left, const float* right, int16_t* out, size_t frames) {
    size_t i = 0;
#if defined(__SSE2__)
    for (; i + 8 <= frames; i += 8) {
        const __m128i l = _mm_packs_epi32(roundFour(left + i), roundFour(left + i + 4));
        const __m128i r = _mm_packs_epi32(roundFour(right + i), roundFour(right + i + 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), _mm_unpacklo_epi16(l, r));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i + 8), _mm_unpackhi_epi16(l, r));
    }
#endif
    for (; i < frames; ++i) {
        out[2 * i] = static_cast<int16_t>(roundToPcm(left[i]));
        out[2 * i + 1] = static_cast<int16_t>(roundToPcm(right[i]));
    }
}

void toPcm8(const float* in, uint8_t* out, size_t count) {
    for (size_t i = 0; i < count; ++i)
        out[i] = static_cast<uint8_t>((roundToPcm(in[i]) + 32768) >> 8);
}

}  // namespace brainmark
