#include "render/gradient.h"

#include <algorithm>
#include <array>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "support/block_pool.h"

namespace brainmark {

namespace {

constexpr int kLastIndex = GradientFill::kRampSize - 1;  // 256
constexpr uint32_t kPlaceholderBGRA = 0xFFFF0000;        // opaque red

constexpr uint32_t channelOf(RGBA color, int shift) {
    return (color >> shift) & 0xFF;
}

constexpr uint32_t premultipliedBGRA(uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha) {
    if (alpha == 0) return 0;
    if (alpha < 255) {
        red = (red * (alpha + 1)) >> 8;
        green = (green * (alpha + 1)) >> 8;
        blue = (blue * (alpha + 1)) >> 8;
    }
    return blue | (green << 8) | (red << 16) | (alpha << 24);
}

constexpr uint32_t premultipliedBGRA(RGBA color) {
    return premultipliedBGRA(channelOf(color, 0), channelOf(color, 8), channelOf(color, 16),
                             channelOf(color, 24));
}

constexpr int32_t saturate32(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

Matrix withTranslationTimes256(Matrix m) {
    m.tx = saturate32(int64_t{m.tx} * 256);
    m.ty = saturate32(int64_t{m.ty} * 256);
    return m;
}

// Positions are kept as gradient coordinates * 65536 (u * 256) in 64 bits: with the exact step a (not
// a >> 8) per pixel, a span reaches every pixel with the same value that evaluating that pixel alone
// gives, so span and edge pixels never disagree. The arithmetic wraps as unsigned, which keeps absurd
// matrices and coordinates free of overflow; the indices below are clamped whatever the value.
struct Axis {
    uint64_t start;  // at the pixel asked for
    uint64_t step;   // per pixel to the right
};

Axis axisU(const Matrix& m, int row, int x) {
    return {static_cast<uint64_t>(int64_t{m.a} * x) + static_cast<uint64_t>(int64_t{m.c} * row) +
                static_cast<uint64_t>(int64_t{m.tx} * 256),
            static_cast<uint64_t>(int64_t{m.a})};
}

Axis axisV(const Matrix& m, int row, int x) {
    return {static_cast<uint64_t>(int64_t{m.b} * x) + static_cast<uint64_t>(int64_t{m.d} * row) +
                static_cast<uint64_t>(int64_t{m.ty} * 256),
            static_cast<uint64_t>(int64_t{m.b})};
}

// Within these bounds no position of a span can wrap, so the span loops may treat positions as plain
// signed values that change linearly: |a * x|, |c * row| and |a * count| stay below 2^55.
constexpr int kPlainLimit = 1 << 24;

bool isPlainSpan(int row, int x0, int count) {
    return x0 >= -kPlainLimit && x0 <= kPlainLimit && row >= -kPlainLimit && row <= kPlainLimit &&
           count <= kPlainLimit;
}

// A ramp entry as lanes: the four bytes widened to 16 bits.
inline void storeEntry(Lanes* out, uint32_t bgra) {
#if defined(__SSE2__)
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out),
                     _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(bgra)), _mm_setzero_si128()));
#else
    *out = lanesFromBGRA(bgra);
#endif
}

// Linear: u = (U + 128) >> 8 rounds like a matrix product; the index (u >> 15) + 128 clamped to
// 0..256 is the same as 256 from u >= 0x408000 and 0 below -0x400000. The bias folds the rounding and
// the + 128 into one addition, leaving index = clamp(W >> 23) for the biased W.
constexpr uint64_t kLinearBias = 128 + (uint64_t{128} << 23);
constexpr int64_t kLinearEnd = int64_t{GradientFill::kRampSize} << 23;  // W from here on gives 256

inline int linearIndex(uint64_t biased) {
    const int64_t i = static_cast<int64_t>(biased) >> 23;
    return static_cast<int>(std::clamp<int64_t>(i, 0, kLastIndex));
}

// How many of the pixels k = 0 .. count - 1 have w + k * step below limit (step >= 0), or at or above
// it (step < 0): the run before the position crosses limit. Divides only when the crossing lies
// inside the span.
int64_t runBeforeCrossing(int64_t w, int64_t step, int64_t limit, int count) {
    const int64_t last = w + step * (count - 1);
    if (step >= 0) {
        if (w >= limit) return 0;
        if (last < limit) return count;
        return (limit - w + step - 1) / step;
    }
    if (w < limit) return 0;
    if (last >= limit) return count;
    return (w - limit) / -step + 1;
}

// Any span: one clamp per pixel.
void sampleLinearClamped(const uint32_t* ramp, uint64_t w, uint64_t step, int count, Lanes* out) {
    for (int k = 0; k < count; ++k) {
        storeEntry(out + k, ramp[linearIndex(w)]);
        w += step;
    }
}

// A plain span in up to three runs: clamped to one end, through the ramp, clamped to the other end.
// Inside the ramp run W lies in [0, 257 << 23), below 2^32, so a 32-bit position stepping with
// wraparound stays exact and the index is a plain shift.
void sampleLinearRuns(const uint32_t* ramp, int64_t w, int64_t step, int count, Lanes* out) {
    const bool rising = step >= 0;
    const auto begin = static_cast<int>(runBeforeCrossing(w, step, rising ? 0 : kLinearEnd, count));
    const auto end = static_cast<int>(runBeforeCrossing(w, step, rising ? kLinearEnd : 0, count));
    const Lanes before = lanesFromBGRA(ramp[rising ? 0 : kLastIndex]);
    const Lanes after = lanesFromBGRA(ramp[rising ? kLastIndex : 0]);
    std::fill(out, out + begin, before);
    auto position = static_cast<uint32_t>(w + step * begin);
    const auto step32 = static_cast<uint32_t>(step);
    for (int k = begin; k < end; ++k) {
        storeEntry(out + k, ramp[position >> 23]);
        position += step32;
    }
    std::fill(out + end, out + count, after);
}

void sampleLinear(const uint32_t* ramp, const Matrix& m, int row, int x0, int count, Lanes* out) {
    const Axis axis = axisU(m, row, x0);
    const uint64_t w = axis.start + kLinearBias;
    if (isPlainSpan(row, x0, count)) {
        sampleLinearRuns(ramp, static_cast<int64_t>(w), static_cast<int64_t>(axis.step), count, out);
    } else {
        sampleLinearClamped(ramp, w, axis.step, count, out);
    }
}

// Radial: the components carry 8 bits more than the index needs (u / 64, rounded), so that the index,
// floor(length / 256) of them, stays within one step of the exact radius / 64 even on the diagonal.
// Beyond +-2^17 every index is 256 anyway; the clamp keeps the squares within 36 bits.
constexpr uint64_t kRadialBias = 0x2000;
constexpr int64_t kComponentLimit = int64_t{1} << 17;

inline int64_t clampedComponent(uint64_t biased) {
    return std::clamp(static_cast<int64_t>(biased) >> 14, -kComponentLimit, kComponentLimit);
}

inline uint64_t radialSquare(uint64_t biasedU, uint64_t biasedV) {
    const int64_t p = clampedComponent(biasedU);
    const int64_t q = clampedComponent(biasedV);
    return static_cast<uint64_t>(p * p + q * q);
}

// (i * 256)^2: index i covers the squares from entry i up to, not including, entry i + 1. The entry
// after 256 is a sentinel that no square reaches.
constexpr std::array<uint64_t, GradientFill::kRampSize + 1> kSquares = [] {
    std::array<uint64_t, GradientFill::kRampSize + 1> squares{};
    for (int i = 0; i < GradientFill::kRampSize; ++i)
        squares[static_cast<size_t>(i)] = static_cast<uint64_t>(i) * static_cast<uint64_t>(i) << 16;
    squares[GradientFill::kRampSize] = UINT64_MAX;
    return squares;
}();

// The one index of a square, found by stepping from a guess in 0..256; the result does not depend on
// the guess, only the number of steps does.
inline int searchIndex(uint64_t square, int guess) {
    auto i = static_cast<size_t>(guess);
    while (square >= kSquares[i + 1])
        ++i;
    while (square < kSquares[i])
        --i;
    return static_cast<int>(i);
}

// A guess from the rounded radius: vectorLength of (u, v), at most one step off. Components beyond
// 2^24 give 256 however they are clamped, and the clamp keeps vectorLength away from INT32_MIN.
constexpr int64_t kGuessLimit = int64_t{1} << 24;

int radialGuess(uint64_t biasedU, uint64_t biasedV) {
    const auto component = [](uint64_t biased) {
        const int64_t value = static_cast<int64_t>(biased - kRadialBias + 128) >> 8;
        return static_cast<int32_t>(std::clamp(value, -kGuessLimit, kGuessLimit));
    };
    const int32_t length = vectorLength({component(biasedU), component(biasedV)});
    return length >= 0x404000 ? kLastIndex : length >> 14;
}

// Without the clamps when every component of the span lies within the limit; they are no-ops then.
template <bool kClamp>
void sampleRadialLoop(const uint32_t* ramp, uint64_t u, uint64_t v, uint64_t stepU, uint64_t stepV, int count,
                      Lanes* out) {
    int index = searchIndex(radialSquare(u, v), radialGuess(u, v));
    int step = 0;
    storeEntry(out, ramp[index]);
    for (int k = 1; k < count; ++k) {
        u += stepU;
        v += stepV;
        uint64_t square;
        if constexpr (kClamp) {
            square = radialSquare(u, v);
        } else {
            const int64_t p = static_cast<int64_t>(u) >> 14;
            const int64_t q = static_cast<int64_t>(v) >> 14;
            square = static_cast<uint64_t>(p * p + q * q);
        }
        // The radius changes smoothly along a row, so the last step predicts the next one.
        const int next = searchIndex(square, std::clamp(index + step, 0, kLastIndex));
        step = next - index;
        index = next;
        storeEntry(out + k, ramp[index]);
    }
}

bool withinComponentLimit(int64_t first, int64_t last) {
    constexpr int64_t kLimit = kComponentLimit << 14;
    return first > -kLimit && first < kLimit && last > -kLimit && last < kLimit;
}

void sampleRadial(const uint32_t* ramp, const Matrix& m, int row, int x0, int count, Lanes* out) {
    const Axis axis = axisU(m, row, x0);
    const Axis axisY = axisV(m, row, x0);
    const uint64_t u = axis.start + kRadialBias;
    const uint64_t v = axisY.start + kRadialBias;
    const auto last = static_cast<uint64_t>(count - 1);
    if (isPlainSpan(row, x0, count) &&
        withinComponentLimit(static_cast<int64_t>(u), static_cast<int64_t>(u + axis.step * last)) &&
        withinComponentLimit(static_cast<int64_t>(v), static_cast<int64_t>(v + axisY.step * last))) {
        sampleRadialLoop<false>(ramp, u, v, axis.step, axisY.step, count, out);
    } else {
        sampleRadialLoop<true>(ramp, u, v, axis.step, axisY.step, count, out);
    }
}

bool isRadial(const GradientFill& gradient) {
    return gradient.type == GradientFill::kRadial;
}

}  // namespace

void buildGradientRamp(const GradientFill& gradient, uint32_t* ramp) {
    const int count = std::min<int>(gradient.entryCount, GradientFill::kMaxEntries);
    if (count == 0) {
        std::fill(ramp, ramp + GradientFill::kRampSize, kPlaceholderBGRA);
        return;
    }
    const uint8_t* ratio = gradient.ratios;
    const RGBA* color = gradient.colors;
    int k = 0;  // the segment [ratio[k], ratio[k + 1]] holding j; only ever moves up with j
    for (int j = 0; j < GradientFill::kRampSize; ++j) {
        while (k + 1 < count && j > ratio[k + 1])
            ++k;
        if (j <= ratio[0]) {
            ramp[j] = premultipliedBGRA(color[0]);
        } else if (k + 1 == count) {
            ramp[j] = premultipliedBGRA(color[count - 1]);
        } else {
            // Here ratio[k] < j <= ratio[k + 1], so the segment is never empty: equal ratios are
            // stepped over, and the entry at a repeated ratio is the colour before the repeat.
            const int length = ratio[k + 1] - ratio[k];
            const auto mix = [&](int shift) {
                const auto from = static_cast<int>(channelOf(color[k], shift));
                const auto to = static_cast<int>(channelOf(color[k + 1], shift));
                return static_cast<uint32_t>((from * (ratio[k + 1] - j) + to * (j - ratio[k])) / length);
            };
            ramp[j] = premultipliedBGRA(mix(0), mix(8), mix(16), mix(24));
        }
    }
}

bool prepareGradient(GradientFill& gradient, const Matrix& pixelMatrix, BlockPool& rampPool) {
    const Matrix gradientToPixel =
        matrixConcat(withTranslationTimes256(gradient.matrix), withTranslationTimes256(pixelMatrix));
    gradient.deviceToGradient = matrixInvert(gradientToPixel);
    if (!gradient.ramp) {
        void* record = rampPool.recordSize() >= GradientFill::kRampBytes ? rampPool.allocate() : nullptr;
        if (!record) return false;
        gradient.ramp = static_cast<uint32_t*>(record);
    }
    buildGradientRamp(gradient, gradient.ramp);
    return true;
}

void releaseGradient(GradientFill& gradient, BlockPool& rampPool) {
    rampPool.release(gradient.ramp);
    gradient.ramp = nullptr;
}

void sampleGradient(const GradientFill& gradient, int row, int x0, int x1, Lanes* out) {
    if (x1 <= x0) return;
    const int count = x1 - x0;
    if (!gradient.ramp) {
        std::fill(out, out + count, lanesFromBGRA(kPlaceholderBGRA));
    } else if (isRadial(gradient)) {
        sampleRadial(gradient.ramp, gradient.deviceToGradient, row, x0, count, out);
    } else {
        sampleLinear(gradient.ramp, gradient.deviceToGradient, row, x0, count, out);
    }
}

Lanes sampleGradientPixel(const GradientFill& gradient, int row, int x) {
    if (!gradient.ramp) return lanesFromBGRA(kPlaceholderBGRA);
    const Matrix& m = gradient.deviceToGradient;
    const uint64_t u = axisU(m, row, x).start;
    if (!isRadial(gradient)) return lanesFromBGRA(gradient.ramp[linearIndex(u + kLinearBias)]);
    const uint64_t biasedU = u + kRadialBias;
    const uint64_t biasedV = axisV(m, row, x).start + kRadialBias;
    return lanesFromBGRA(
        gradient.ramp[searchIndex(radialSquare(biasedU, biasedV), radialGuess(biasedU, biasedV))]);
}

}  // namespace brainmark
