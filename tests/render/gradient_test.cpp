#include "render/gradient.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "geometry/fixed.h"
#include "support/block_pool.h"
#include "support/memory.h"

namespace brainmark {
namespace {

using Ramp = std::array<uint32_t, GradientFill::kRampSize>;

struct Entry {
    uint8_t ratio;
    RGBA color;
};

constexpr RGBA kRed = packRGBA(255, 0, 0, 255);
constexpr RGBA kGreen = packRGBA(0, 255, 0, 255);
constexpr RGBA kBlue = packRGBA(0, 0, 255, 255);

// Ramp entries are bytes blue, green, red, alpha from the low byte.
constexpr uint32_t bgra(uint32_t blue, uint32_t green, uint32_t red, uint32_t alpha) {
    return blue | (green << 8) | (red << 16) | (alpha << 24);
}

GradientFill gradientOf(std::initializer_list<Entry> entries, uint8_t type = GradientFill::kLinear) {
    GradientFill g;
    g.type = type;
    for (const Entry& e : entries) {
        g.ratios[g.entryCount] = e.ratio;
        g.colors[g.entryCount] = e.color;
        ++g.entryCount;
    }
    return g;
}

Ramp rampOf(const GradientFill& g) {
    Ramp ramp{};
    buildGradientRamp(g, ramp.data());
    return ramp;
}

TEST(GradientRamp, Entries) {
    struct Check {
        int index;
        uint32_t expected;
    };
    struct Case {
        const char* name;
        GradientFill gradient;
        std::vector<Check> checks;
    };
    const Case cases[] = {
        {"red to blue",
         gradientOf({{0, kRed}, {255, kBlue}}),
         {{0, bgra(0, 0, 255, 255)},
          {128, bgra(128, 0, 127, 255)},
          {255, bgra(255, 0, 0, 255)},
          {256, bgra(255, 0, 0, 255)}}},
        {"single entry is constant",
         gradientOf({{100, kGreen}}),
         {{0, bgra(0, 255, 0, 255)}, {100, bgra(0, 255, 0, 255)}, {256, bgra(0, 255, 0, 255)}}},
        {"first colour before the first ratio, last after the last",
         gradientOf({{64, kRed}, {192, kBlue}}),
         {{0, bgra(0, 0, 255, 255)},
          {64, bgra(0, 0, 255, 255)},
          {192, bgra(255, 0, 0, 255)},
          {256, bgra(255, 0, 0, 255)}}},
        {"division truncates",
         gradientOf({{0, packRGBA(0, 0, 0, 255)}, {2, packRGBA(255, 255, 255, 255)}}),
         {{1, bgra(127, 127, 127, 255)}}},
        {"premultiplied by alpha + 1",
         gradientOf({{0, packRGBA(200, 100, 50, 128)}}),
         {{0, bgra(25, 50, 100, 128)}, {256, bgra(25, 50, 100, 128)}}},
        {"alpha 254 is premultiplied, 255 is not",
         gradientOf({{0, packRGBA(200, 200, 200, 254)}, {1, packRGBA(200, 200, 200, 255)}}),
         {{0, bgra(199, 199, 199, 254)}, {1, bgra(200, 200, 200, 255)}}},
        // Unmultiplied red with alpha 0 must not leak into the ramp as a colour.
        {"alpha 0 gives all zeros",
         gradientOf({{100, packRGBA(255, 0, 0, 0)}, {200, kRed}}),
         {{0, 0},
          {100, 0},
          {101, bgra(0, 0, 2, 2)},
          {150, bgra(0, 0, 127, 127)},
          {200, bgra(0, 0, 255, 255)}}},
        {"equal ratios switch colours at the ratio",
         gradientOf({{0, kRed}, {128, kGreen}, {128, kBlue}, {255, kBlue}}),
         {{128, bgra(0, 255, 0, 255)}, {129, bgra(255, 0, 0, 255)}}},
        {"no entries: opaque red", gradientOf({}), {{0, bgra(0, 0, 255, 255)}, {256, bgra(0, 0, 255, 255)}}},
    };
    for (const Case& c : cases) {
        const Ramp ramp = rampOf(c.gradient);
        for (const Check& check : c.checks)
            EXPECT_EQ(ramp[check.index], check.expected) << c.name << ", entry " << check.index;
    }
}

TEST(GradientRamp, MalformedEntryListsStayInBounds) {
    // More than 8 entries: only the 8 stored ones count.
    GradientFill eight = gradientOf({{0, kRed},
                                     {30, kBlue},
                                     {60, kGreen},
                                     {90, kRed},
                                     {120, kBlue},
                                     {150, kGreen},
                                     {180, kRed},
                                     {210, kBlue}});
    GradientFill twelve = eight;
    twelve.entryCount = 12;
    EXPECT_EQ(rampOf(twelve), rampOf(eight));
    twelve.entryCount = 255;
    EXPECT_EQ(rampOf(twelve), rampOf(eight));

    // Unsorted ratios: the first colour up to the first ratio, the last beyond the last.
    const Ramp unsorted = rampOf(gradientOf({{200, kRed}, {50, kGreen}, {100, kBlue}}));
    EXPECT_EQ(unsorted[0], bgra(0, 0, 255, 255));
    EXPECT_EQ(unsorted[200], bgra(0, 0, 255, 255));
    EXPECT_EQ(unsorted[201], bgra(255, 0, 0, 255));
    EXPECT_EQ(unsorted[256], bgra(255, 0, 0, 255));
}

// A ramp whose entry j encodes j (blue the low byte, green the high bit), to read indices back; red and
// alpha vary too, so that comparing span and pixel samples checks the widening of all four bytes.
const uint32_t* indexRamp() {
    static const Ramp ramp = [] {
        Ramp r{};
        for (uint32_t j = 0; j < r.size(); ++j)
            r[j] = bgra(j & 0xFF, j >> 8, 255 - (j & 0xFF), 0x80 | (j & 0x7F));
        return r;
    }();
    return ramp.data();
}

int indexOf(Lanes c) {
    return static_cast<int>(laneBlue(c) + 256 * laneGreen(c));
}

// 16 twips per pixel; the gradient square (32768 units) spans 3200 twips = 200 pixels, centred on
// pixel (100, 100). All terms are exact in 16.16.
constexpr Matrix kPixelMatrix{0x1000, 0, 0, 0x1000, 0, 0};
constexpr Matrix kSquare200{6400, 0, 0, 6400, 1600, 1600};

GradientFill preparedIndexGradient(uint8_t type, const Matrix& gradientMatrix,
                                   const Matrix& pixelMatrix = kPixelMatrix) {
    BlockPool pool(GradientFill::kRampBytes, 4, false);
    GradientFill g = gradientOf({{0, kRed}}, type);
    g.matrix = gradientMatrix;
    EXPECT_TRUE(prepareGradient(g, pixelMatrix, pool));
    releaseGradient(g, pool);
    g.ramp = const_cast<uint32_t*>(indexRamp());
    return g;
}

TEST(GradientMapping, IndexAtPixels) {
    // 90 degrees: the gradient's u axis runs down the rows.
    const Matrix rotated{0, 6400, -6400, 0, 1600, 1600};
    struct Case {
        const char* name;
        uint8_t type;
        Matrix matrix;
        int x, row, expected;
    };
    const Case cases[] = {
        {"linear left edge", GradientFill::kLinear, kSquare200, 0, 50, 0},
        {"linear left of the square", GradientFill::kLinear, kSquare200, -40, 50, 0},
        {"linear middle", GradientFill::kLinear, kSquare200, 100, 50, 128},
        {"linear quarter", GradientFill::kLinear, kSquare200, 50, 199, 64},
        {"linear last pixel", GradientFill::kLinear, kSquare200, 199, 0, 254},
        {"linear right edge", GradientFill::kLinear, kSquare200, 200, 50, 256},
        {"linear right of the square", GradientFill::kLinear, kSquare200, 1000, 50, 256},
        {"linear rotated top", GradientFill::kLinear, rotated, 7, 0, 0},
        {"linear rotated middle", GradientFill::kLinear, rotated, 170, 100, 128},
        {"linear rotated bottom", GradientFill::kLinear, rotated, 30, 200, 256},
        {"radial centre", GradientFill::kRadial, kSquare200, 100, 100, 0},
        {"radial half radius", GradientFill::kRadial, kSquare200, 150, 100, 128},
        {"radial half radius above", GradientFill::kRadial, kSquare200, 100, 50, 128},
        {"radial at the radius", GradientFill::kRadial, kSquare200, 200, 100, 256},
        {"radial at the radius, left", GradientFill::kRadial, kSquare200, 0, 100, 256},
        {"radial diagonal inside", GradientFill::kRadial, kSquare200, 170, 170, 253},
        {"radial diagonal outside", GradientFill::kRadial, kSquare200, 171, 171, 256},
        {"radial far away", GradientFill::kRadial, kSquare200, -5000, 3000, 256},
    };
    for (const Case& c : cases) {
        const GradientFill g = preparedIndexGradient(c.type, c.matrix);
        EXPECT_EQ(indexOf(sampleGradientPixel(g, c.row, c.x)), c.expected) << c.name;
        Lanes span[3];
        sampleGradient(g, c.row, c.x - 1, c.x + 2, span);
        EXPECT_EQ(indexOf(span[1]), c.expected) << c.name << " (span)";
    }
}

// A gradient matrix with rotation, scale, skew and translation drawn at random.
Matrix randomMatrix(std::mt19937& rng) {
    std::uniform_real_distribution<double> scale(0.002, 0.5), angle(0, 6.283185307), skew(-0.3, 0.3);
    std::uniform_int_distribution<int32_t> shift(-4000, 8000);
    const double s = scale(rng), t = angle(rng), k = skew(rng);
    const auto fixed = [](double v) { return static_cast<Fixed>(v * 65536); };
    return {fixed(s * std::cos(t)),
            fixed(s * std::sin(t)),
            fixed(s * (k - std::sin(t))),
            fixed(s * std::cos(t)),
            shift(rng),
            shift(rng)};
}

// Pixel matrices as the object's device matrix divided by the supersample factor: 1/20, zoomed, rotated.
const Matrix kPixelMatrices[] = {
    {3277, 0, 0, 3277, 0, 0},
    {0x4000, 0, 0, 0x3000, -700, 1300},
    {2838, 1638, -1638, 2838, 50, 90},
};

TEST(GradientSampler, SpanAgreesWithPixel) {
    std::mt19937 rng(1234);
    std::uniform_int_distribution<int> start(-300, 700), length(1, 300), rowOf(-50, 600);
    std::vector<Lanes> span(300);
    for (const uint8_t type : {GradientFill::kLinear, GradientFill::kRadial}) {
        for (int trial = 0; trial < 60; ++trial) {
            const Matrix& pixel = kPixelMatrices[trial % 3];
            const GradientFill g = preparedIndexGradient(type, randomMatrix(rng), pixel);
            for (int n = 0; n < 8; ++n) {
                const int x0 = start(rng), count = length(rng), row = rowOf(rng);
                sampleGradient(g, row, x0, x0 + count, span.data());
                for (int k = 0; k < count; ++k) {
                    ASSERT_EQ(span[k], sampleGradientPixel(g, row, x0 + k))
                        << "type " << int{type} << ", trial " << trial << ", pixel " << x0 + k << ", row "
                        << row;
                }
            }
            // Every pixel of a row once as the start of a short span, where the radial search begins.
            const int row = rowOf(rng);
            for (int x = -100; x < 300; ++x) {
                sampleGradient(g, row, x, x + 2, span.data());
                ASSERT_EQ(span[0], sampleGradientPixel(g, row, x)) << "type " << int{type} << ", pixel " << x;
                ASSERT_EQ(span[1], sampleGradientPixel(g, row, x + 1))
                    << "type " << int{type} << ", pixel " << x;
            }
        }
    }
}

// The index straight from the matrix product, as a reference for the stepped samplers.
int directIndex(const GradientFill& g, int row, int x) {
    const Point p = matrixTransformPoint(g.deviceToGradient, {x * 256, row * 256});
    if (g.type == GradientFill::kRadial) {
        const int32_t length = vectorLength(p);
        return length >= 0x404000 ? 256 : length >> 14;
    }
    if (p.x >= 0x408000) return 256;
    if (p.x < -0x400000) return 0;
    return (p.x >> 15) + 128;
}

TEST(GradientSampler, SteppedIndexWithinOneStepOfDirect) {
    std::mt19937 rng(99);
    std::vector<Lanes> span(400);
    for (const uint8_t type : {GradientFill::kLinear, GradientFill::kRadial}) {
        int pixels = 0, exact = 0;
        for (int trial = 0; trial < 40; ++trial) {
            const GradientFill g = preparedIndexGradient(type, randomMatrix(rng), kPixelMatrices[trial % 3]);
            for (int row = -20; row < 400; row += 7) {
                sampleGradient(g, row, -100, 300, span.data());
                for (int k = 0; k < 400; ++k) {
                    const int expected = directIndex(g, row, k - 100);
                    const int got = indexOf(span[k]);
                    ASSERT_LE(std::abs(got - expected), 1) << "type " << int{type} << ", pixel " << k - 100;
                    ++pixels;
                    exact += got == expected;
                }
            }
        }
        // Off by one only where the radius lies on a step boundary to within rounding.
        EXPECT_GT(exact, pixels - pixels / 100) << "type " << int{type};
    }
}

TEST(GradientSampler, ExtremeMatricesStayInRange) {
    const Matrix matrices[] = {
        {0, 0, 0, 0, 0, 0},
        {0, 0, 0, 0, INT32_MAX, INT32_MIN},
        {1, 0, 0, 1, 0, 0},
        {INT32_MAX, 0, 0, INT32_MAX, INT32_MAX, INT32_MAX},
        {INT32_MIN, INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN, INT32_MAX},
        {65536, 65536, 65536, 65536, 5, 5},  // singular
        {3, -2, 7, 1, -100000, 100000},
    };
    const Matrix pixels[] = {
        kPixelMatrix, {0, 0, 0, 0, 0, 0}, {INT32_MAX, INT32_MIN, 1, 1, INT32_MAX, INT32_MIN}};
    const int positions[] = {0, -1, 1000, -30000, 30000, INT32_MAX - 300, INT32_MIN + 300};
    Lanes span[256];
    for (const uint8_t type : {GradientFill::kLinear, GradientFill::kRadial}) {
        for (const Matrix& m : matrices) {
            for (const Matrix& pixel : pixels) {
                const GradientFill g = preparedIndexGradient(type, m, pixel);
                for (const int x : positions) {
                    for (const int row : positions) {
                        sampleGradient(g, row, x, x + 256, span);
                        for (int k = 0; k < 256; k += 51) {
                            ASSERT_EQ(span[k], sampleGradientPixel(g, row, x + k));
                            ASSERT_LE(indexOf(span[k]), 256);
                        }
                    }
                }
            }
        }
    }
}

TEST(GradientSampler, WithoutRampPaintsOpaqueRed) {
    GradientFill g = gradientOf({{0, kBlue}}, GradientFill::kRadial);
    Lanes span[4];
    sampleGradient(g, 0, 10, 14, span);
    for (const Lanes& c : span)
        EXPECT_EQ(c, makeLanes(0, 0, 255, 255));
    EXPECT_EQ(sampleGradientPixel(g, 3, 3), makeLanes(0, 0, 255, 255));
}

TEST(GradientPrepare, RampFromPoolAndBack) {
    BlockPool pool(GradientFill::kRampBytes, 2, false);
    GradientFill g = gradientOf({{0, packRGBA(10, 20, 30, 255)}});
    g.matrix = kSquare200;
    ASSERT_TRUE(prepareGradient(g, kPixelMatrix, pool));
    ASSERT_NE(g.ramp, nullptr);
    EXPECT_EQ(pool.recordsInUse(), 1u);
    EXPECT_EQ(sampleGradientPixel(g, 5, 5), makeLanes(30, 20, 10, 255));

    // Preparing again keeps the ramp it has and rebuilds it.
    uint32_t* const ramp = g.ramp;
    g.colors[0] = packRGBA(1, 2, 3, 255);
    ASSERT_TRUE(prepareGradient(g, kPixelMatrix, pool));
    EXPECT_EQ(g.ramp, ramp);
    EXPECT_EQ(pool.recordsInUse(), 1u);
    EXPECT_EQ(sampleGradientPixel(g, 5, 5), makeLanes(3, 2, 1, 255));

    releaseGradient(g, pool);
    EXPECT_EQ(g.ramp, nullptr);
    EXPECT_EQ(pool.recordsInUse(), 0u);
}

TEST(GradientPrepare, NoRampWhenThePoolIsEmpty) {
    BlockPool pool(GradientFill::kRampBytes, 2, false);
    GradientFill g = gradientOf({{0, kBlue}});
    setAllocationFailHook([](size_t) { return true; });
    const bool prepared = prepareGradient(g, kPixelMatrix, pool);
    setAllocationFailHook(nullptr);
    EXPECT_FALSE(prepared);
    EXPECT_EQ(g.ramp, nullptr);
    // A pool of records too small for a ramp gives none either.
    BlockPool small(64, 2, false);
    EXPECT_FALSE(prepareGradient(g, kPixelMatrix, small));
    EXPECT_EQ(small.recordsInUse(), 0u);
}

}  // namespace
}  // namespace brainmark
