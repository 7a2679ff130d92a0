// Bitmap fills drawn through the rasterizer: tiling and clamping, nearest and bilinear sampling, the
// smoothing choice, colour transforms, the direct blitters and the pixel formats, and fills that
// cannot or need not paint.

#include "render/bitmap_painters.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "render/bitmap_image.h"
#include "render/frame_buffer.h"
#include "render/shape_renderer.h"
#include "tests/render/bitmap_fixture.h"
#include "tools/moviekit/bitmap_builder.h"
#include "tools/moviekit/shape_builder.h"

namespace brainmark {
namespace {

constexpr uint16_t kShape = 100;
constexpr RGBA kA = packRGBA(255, 0, 0, 255);
constexpr RGBA kB = packRGBA(0, 255, 0, 255);
constexpr RGBA kC = packRGBA(0, 0, 255, 255);

Matrix translated(int32_t tx, int32_t ty, Fixed scale = kFixedOne) {
    return Matrix{scale, 0, 0, scale, tx, ty};
}

// A rectangle of one bitmap fill.
ShapeBuilder bitmapRectangle(uint16_t bitmap, const Matrix& fill, uint8_t type, int x, int y, int w, int h) {
    ShapeBuilder s;
    s.setFill1(static_cast<uint32_t>(s.addBitmapFill(bitmap, fill, type)));
    s.rectangle(x, y, w, h);
    return s;
}

struct DrawOptions {
    int width = 16;
    int height = 8;
    int bits = 32;
    int factor = 1;
    bool smoothing = false;
    Matrix placement;  // twips to pixels; the identity makes a twip a pixel
    ColorTransform transform;
    RGBA background = 0xFFFFFFFF;
};

// The movie's bitmaps and one shape, drawn once.
class Canvas {
  public:
    Canvas(MovieBuilder& movie, const ShapeBuilder& shape, const DrawOptions& options = {})
        : renderer_(options.factor) {
        defineShape(movie, kShape, shape);
        loaded_ = std::make_unique<LoadedMovie>(movie);
        createOffscreenFrameBuffer(frame, options.bits, nullptr, options.width, options.height, false);
        renderer_.setTarget(&frame, options.factor);
        renderer_.rasterizer().smoothingAllowed = options.smoothing;
        renderer_.add(*loaded_->character(kShape), &loaded_->dictionary(), options.placement,
                      options.transform);
        background_ = options.background;
        renderer_.render(background_);
    }
    ~Canvas() {
        renderer_.clear();
        releaseFrameBuffer(frame);
    }

    void renderAgain() { renderer_.render(background_); }
    LoadedMovie& movie() { return *loaded_; }

    // A 32-bit pixel as 0xAARRGGBB.
    uint32_t pixel(int x, int y) const {
        const uint8_t* p = frame.pixels + y * frame.stride + x * 4;
        return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
    }
    // Any format, read back as the compositing sees it.
    Lanes lanes(int x, int y) const {
        PixelTarget target = frame.target();
        setTargetRow(target, y);
        Lanes c{};
        pixelFormatOps(frame.format).read(target, x, x + 1, &c);
        return c;
    }
    uint32_t red(int x, int y) const { return laneRed(lanes(x, y)); }

    FrameBuffer frame;

  private:
    std::unique_ptr<LoadedMovie> loaded_;
    ShapeRenderer renderer_;
    RGBA background_;
};

constexpr uint32_t argb(RGBA c) {
    return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF) | (c & 0xFF000000);
}

// Letters A, B, C for the colours of the three-pixel bitmap, '?' for anything else.
std::string rowLetters(const Canvas& canvas, int y, int count) {
    std::string letters;
    for (int x = 0; x < count; ++x) {
        const uint32_t p = canvas.pixel(x, y);
        letters += p == argb(kA) ? 'A' : p == argb(kB) ? 'B' : p == argb(kC) ? 'C' : '?';
    }
    return letters;
}

TEST(BitmapFill, TilesRepeatAndClippedFillsClampToTheirEdges) {
    struct Case {
        uint8_t type;
        int32_t tx;
        const char* expected;
    };
    const std::vector<RGBA> abc = {kA, kB, kC};
    // An identity transform with flags set forces the samplers instead of the direct blitters.
    ColorTransform viaSampler;
    viaSampler.flags = ColorTransform::kHasMultiply;
    for (const Case& c :
         {Case{ShapeBuilder::kTiledBitmap, 0, "ABCABCABC"}, Case{ShapeBuilder::kTiledBitmap, -4, "BCABCABCA"},
          Case{ShapeBuilder::kTiledBitmap, 5, "BCABCABCA"},
          Case{ShapeBuilder::kClippedBitmap, 2, "AAABCCCCC"},
          Case{ShapeBuilder::kClippedBitmap, -1, "BCCCCCCCC"}}) {
        for (const ColorTransform& cx : {ColorTransform::identity(), viaSampler}) {
            for (int factor : {1, 4}) {
                SCOPED_TRACE(testing::Message() << "type " << int(c.type) << " tx " << c.tx << " factor "
                                                << factor << (cx.flags ? " sampler" : " blitter"));
                MovieBuilder m;
                defineLosslessBitmap(m, 1, LosslessFormat::Rgb32, 3, 1, abc, false);
                DrawOptions options;
                options.factor = factor;
                options.transform = cx;
                Canvas canvas(m, bitmapRectangle(1, translated(c.tx, 0), c.type, 0, 0, 9, 3), options);
                EXPECT_EQ(rowLetters(canvas, 0, 9), c.expected);
                EXPECT_EQ(rowLetters(canvas, 2, 9), c.expected);  // rows wrap or clamp alike
            }
        }
    }
}

TEST(BitmapFill, EveryBitmapFormatSamplesTheSameColours) {
    const std::vector<RGBA> abc = {kA, kB, kC};
    for (LosslessFormat format : {LosslessFormat::Indexed8, LosslessFormat::Rgb15, LosslessFormat::Rgb32}) {
        for (bool alpha : {false, true}) {
            SCOPED_TRACE(testing::Message() << "format " << int(format) << (alpha ? " with alpha" : ""));
            MovieBuilder m;
            defineLosslessBitmap(m, 1, format, 3, 1, abc, alpha);
            Canvas canvas(m, bitmapRectangle(1, translated(0, 0), ShapeBuilder::kTiledBitmap, 0, 0, 6, 1));
            EXPECT_EQ(rowLetters(canvas, 0, 6), "ABCABC");
        }
    }
}

// A black and a white pixel stretched to 16 pixels.
std::vector<uint32_t> stretchedRow(uint8_t type, bool smoothing, int y = 4) {
    MovieBuilder m;
    defineLosslessBitmap(m, 1, LosslessFormat::Rgb32, 2, 1, std::vector<RGBA>{0xFF000000, 0xFFFFFFFF}, false);
    DrawOptions options;
    options.factor = 4;
    options.smoothing = smoothing;
    Canvas canvas(m, bitmapRectangle(1, translated(0, 0, 8 * kFixedOne), type, 0, 0, 16, 8), options);
    std::vector<uint32_t> row;
    for (int x = 0; x < 16; ++x)
        row.push_back(canvas.red(x, y));
    return row;
}

TEST(BitmapFill, BilinearWeightsInEighthsWithClampedOrWrappedNeighbours) {
    using Row = std::vector<uint32_t>;
    // Row 4 samples at a vertical sub-position of 0, so the weights are those of x alone.
    EXPECT_EQ(stretchedRow(ShapeBuilder::kClippedBitmap, true),
              (Row{0, 0, 0, 0, 0, 31, 63, 95, 127, 159, 191, 223, 255, 255, 255, 255}));
    // Tiled, the right neighbour of the last column is the first one.
    EXPECT_EQ(stretchedRow(ShapeBuilder::kTiledBitmap, true),
              (Row{127, 95, 63, 31, 0, 31, 63, 95, 127, 159, 191, 223, 255, 223, 191, 159}));
    EXPECT_EQ(stretchedRow(ShapeBuilder::kClippedBitmap, false),
              (Row{0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255}));
    // Row 3 samples at sub-position (4, 7): the eighths round to 1, 1, 4, 4 and the excess of 2 comes
    // off the first largest, giving 1, 1, 2, 4; the clamped rows make that 3 parts black to 5 white.
    EXPECT_EQ(stretchedRow(ShapeBuilder::kClippedBitmap, true, 3)[8], 255u * 5 / 8);
}

TEST(BitmapFill, SmoothingNeedsPermissionTheFillsConsentAndARealTransform) {
    EXPECT_FALSE(bitmapSmoothingAllowed(1, true, 1));
    EXPECT_TRUE(bitmapSmoothingAllowed(4, false, 1));
    EXPECT_FALSE(bitmapSmoothingAllowed(4, false, 2));
    EXPECT_TRUE(bitmapSmoothingAllowed(2, true, 30));

    // Black and white halves; smoothing shows as greys. The placement is the usual 20 twips a pixel,
    // the fill 20 twips a bitmap pixel, half a pixel off.
    const double radians = 3.14159265358979 / 180;
    const Fixed cosine = static_cast<Fixed>(std::lround(20 * 65536 * std::cos(radians)));
    const Fixed sine = static_cast<Fixed>(std::lround(20 * 65536 * std::sin(radians)));
    struct Case {
        const char* what;
        bool allowed;
        uint8_t type;
        Matrix fill;
        bool smoothed;
    };
    for (const Case& c : {
             Case{"rotated", true, ShapeBuilder::kClippedBitmap, Matrix{cosine, sine, -sine, cosine, 10, 10},
                  true},
             Case{"rotated, not allowed", false, ShapeBuilder::kClippedBitmap,
                  Matrix{cosine, sine, -sine, cosine, 10, 10}, false},
             Case{"rotated, fill forbids", true, ShapeBuilder::kClippedBitmapNoSmoothing,
                  Matrix{cosine, sine, -sine, cosine, 10, 10}, false},
             Case{"one to one", true, ShapeBuilder::kClippedBitmap,
                  Matrix{20 * kFixedOne, 0, 0, 20 * kFixedOne, 10, 10}, false},
         }) {
        MovieBuilder m;
        std::vector<RGBA> halves;
        for (int i = 0; i < 16; ++i)
            halves.push_back(i % 8 < 4 ? 0xFF000000 : 0xFFFFFFFF);
        defineLosslessBitmap(m, 1, LosslessFormat::Rgb32, 8, 2, halves, false);
        DrawOptions options;
        options.factor = 4;
        options.smoothing = c.allowed;
        options.placement = Matrix{kFixedOne / 20, 0, 0, kFixedOne / 20, 0, 0};
        Canvas canvas(m, bitmapRectangle(1, c.fill, c.type, 0, 0, 16 * 20, 8 * 20), options);
        int greys = 0;
        for (int y = 1; y < 7; ++y) {
            for (int x = 1; x < 7; ++x)
                greys += canvas.red(x, y) != 0 && canvas.red(x, y) != 255;
        }
        EXPECT_EQ(greys > 0, c.smoothed) << c.what;
    }
}

TEST(BitmapFill, ColourTransformsMapThroughLookupTables) {
    struct Case {
        const char* what;
        ColorTransform cx;
        uint32_t expected;  // 0xAARRGGBB over transparent black
    };
    ColorTransform half;
    half.flags = ColorTransform::kHasMultiply;
    half.alphaMul = 128;
    ColorTransform noRed;
    noRed.flags = ColorTransform::kHasMultiply;
    noRed.redMul = 0;
    ColorTransform brighter;
    brighter.flags = ColorTransform::kHasAdd;
    brighter.blueAdd = 100;
    for (const Case& c : {Case{"alpha halved", half, 0x7F643219}, Case{"red removed", noRed, 0xFF006432},
                          Case{"blue added", brighter, 0xFFC86496}}) {
        MovieBuilder m;
        defineLosslessBitmap(m, 1, LosslessFormat::Rgb32, 1, 1,
                             std::vector<RGBA>{packRGBA(200, 100, 50, 255)}, false);
        DrawOptions options;
        options.transform = c.cx;
        options.background = 0;
        Canvas canvas(m, bitmapRectangle(1, translated(0, 0), ShapeBuilder::kTiledBitmap, 0, 0, 4, 4),
                      options);
        EXPECT_EQ(canvas.pixel(1, 1), c.expected) << c.what;
    }
}

TEST(BitmapFill, FillsWithoutPixelsPaintNothingOrThePlaceholder) {
    constexpr uint32_t kWhite = 0xFFFFFFFF, kPlaceholder = 0xFFFF0000;
    struct Case {
        const char* what;
        uint16_t id;
        uint32_t expected;
    };
    MovieBuilder definitions;
    definitions.defineBitmap(36, 1, losslessBitmapBodyRaw(5, 0, 4, {}, zlibCompress(std::vector<uint8_t>{})));
    defineLosslessBitmap(definitions, 2, LosslessFormat::Indexed1, 2, 2, std::vector<RGBA>(4, kA), false);
    defineAbbreviatedJpegBitmap(definitions, 3, std::vector<uint8_t>{0xFF, 0xD8, 0xFF, 0xD9});
    for (const Case& c : {Case{"zero width", 1, kWhite}, Case{"one bit a pixel", 2, kWhite},
                          Case{"undecodable", 3, kPlaceholder}, Case{"not defined", 9, kPlaceholder}}) {
        for (uint8_t type : {ShapeBuilder::kTiledBitmap, ShapeBuilder::kClippedBitmap}) {
            MovieBuilder m = definitions;
            Canvas canvas(m, bitmapRectangle(c.id, translated(0, 0), type, 0, 0, 4, 4));
            EXPECT_EQ(canvas.pixel(2, 2), c.expected) << c.what;
        }
    }
}

TEST(BitmapFill, WideBitmapsWrapWithoutOverflow) {
    // 40000 columns: positions beyond 32768 pixels do not fit 16.16 in 32 bits.
    constexpr int kWidth = 40000;
    std::vector<RGBA> columns;
    for (int x = 0; x < kWidth; ++x)
        columns.push_back(packRGBA(static_cast<uint32_t>(x % 200), 0, 0, 255));
    ColorTransform viaSampler;
    viaSampler.flags = ColorTransform::kHasMultiply;
    for (const ColorTransform& cx : {ColorTransform::identity(), viaSampler}) {
        MovieBuilder m;
        defineLosslessBitmap(m, 1, LosslessFormat::Indexed8, kWidth, 1, columns, false);
        DrawOptions options;
        options.transform = cx;
        // Pixel x shows column 39995 + x: the end of the bitmap, then its start again.
        Canvas canvas(m, bitmapRectangle(1, translated(-39995, 0), ShapeBuilder::kTiledBitmap, 0, 0, 10, 2),
                      options);
        for (int x = 0; x < 10; ++x)
            EXPECT_EQ(canvas.red(x, 1), static_cast<uint32_t>((39995 + x) % kWidth % 200)) << x;
    }
}

TEST(BitmapFill, DrawsIntoEveryPixelFormat) {
    const std::vector<RGBA> abc = {kA, kB, kC};
    for (int bits : {8, 16, 24}) {
        for (LosslessFormat format :
             {LosslessFormat::Indexed8, LosslessFormat::Rgb15, LosslessFormat::Rgb32}) {
            SCOPED_TRACE(testing::Message() << bits << " bits, format " << int(format));
            MovieBuilder m;
            defineLosslessBitmap(m, 1, format, 3, 1, abc, false);
            DrawOptions options;
            options.bits = bits;
            Canvas canvas(m, bitmapRectangle(1, translated(0, 0), ShapeBuilder::kTiledBitmap, 0, 0, 6, 2),
                          options);
            for (int x = 0; x < 6; ++x) {
                const Lanes c = canvas.lanes(x, 1);
                const RGBA want = abc[static_cast<size_t>(x % 3)];
                EXPECT_EQ(laneRed(c), want & 0xFF) << x;
                EXPECT_EQ(laneGreen(c), (want >> 8) & 0xFF) << x;
                EXPECT_EQ(laneBlue(c), (want >> 16) & 0xFF) << x;
            }
        }
    }
}

TEST(BitmapFill, EdgePixelsBlendTheSampledColour) {
    MovieBuilder m;
    defineLosslessBitmap(m, 1, LosslessFormat::Rgb32, 4, 4, std::vector<RGBA>(16, kC), false);
    DrawOptions options;
    options.factor = 4;
    options.placement = Matrix{kFixedOne / 20, 0, 0, kFixedOne / 20, 0, 0};
    // The rectangle starts half a pixel into column 0.
    Canvas canvas(
        m, bitmapRectangle(1, translated(0, 0, 20 * kFixedOne), ShapeBuilder::kTiledBitmap, 10, 0, 100, 80),
        options);
    EXPECT_EQ(canvas.pixel(2, 2), argb(kC));
    const uint32_t edge = canvas.pixel(0, 2);
    EXPECT_EQ(edge & 0xFF, 255u);
    EXPECT_NEAR(static_cast<int>((edge >> 16) & 0xFF), 128, 2);
}

TEST(BitmapFill, AnImageOutlivesItsFreedCharacterWhileDrawn) {
    MovieBuilder m;
    defineLosslessBitmap(m, 1, LosslessFormat::Rgb32, 3, 1, std::vector<RGBA>{kA, kB, kC}, false);
    Canvas canvas(m, bitmapRectangle(1, translated(0, 0), ShapeBuilder::kTiledBitmap, 0, 0, 6, 1));
    canvas.movie().dictionary().freeCharacter(1);
    std::memset(canvas.frame.pixels, 0, static_cast<size_t>(canvas.frame.stride) * canvas.frame.height);
    canvas.renderAgain();
    EXPECT_EQ(rowLetters(canvas, 0, 6), "ABCABC");
}

}  // namespace
}  // namespace brainmark
