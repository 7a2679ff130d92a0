#include "render/morph_shape.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/movie.h"
#include "format/character.h"
#include "render/frame_buffer.h"
#include "render/shape_renderer.h"
#include "tools/moviekit/morph_builder.h"
#include "tools/moviekit/shape_builder.h"

namespace brainmark {
namespace {

constexpr RGBA kRed = packRGBA(255, 0, 0, 255);
constexpr RGBA kBlue = packRGBA(0, 0, 255, 255);
constexpr RGBA kWhite = 0xFFFFFFFF;
constexpr int kSize = 120;

// A morph (id 1) and plain shapes (ids 2, 3, ...) in one movie; each renders alone, with one twip of
// the shape one pixel, into a frame of its own, so that the pixels of a morph at a ratio compare with
// those of the plain shape it should equal.
class MorphScene {
  public:
    explicit MorphScene(const MorphBuilder& morph, const std::vector<ShapeBuilder>& shapes = {}) {
        MovieBuilder b;
        defineMorphShape(b, 1, morph);
        for (size_t i = 0; i < shapes.size(); ++i)
            defineShape(b, static_cast<uint16_t>(i + 2), shapes[i]);
        bytes_ = b.build();
        movie_ = std::make_unique<Movie>();
        movie_->writeData(bytes_.data(), bytes_.size());
        movie_->defineAll();
    }

    const Character& morph() const { return *movie_->dictionary.findCharacter(1); }
    const Dictionary* dictionary() const { return &movie_->dictionary; }

    std::vector<uint32_t> renderMorph(uint16_t ratio, int factor = 1) {
        return render(factor, [&](ShapeRenderer& renderer) {
            ShapeBuild build;
            buildMorphShape(renderer.pools(), dictionary(), morph(), ratio,
                            renderer.deviceMatrix(Matrix::identity()), ColorTransform::identity(),
                            &renderer.rasterizer(), factor, false, build);
            renderer.addBuild(build);
        });
    }
    std::vector<uint32_t> renderShape(size_t index, int factor = 1) {
        return render(factor, [&](ShapeRenderer& renderer) {
            renderer.add(*movie_->dictionary.findCharacter(static_cast<uint16_t>(index + 2)), dictionary(),
                         Matrix::identity());
        });
    }

  private:
    std::vector<uint32_t> render(int factor, const std::function<void(ShapeRenderer&)>& add) {
        FrameBuffer frame;
        createOffscreenFrameBuffer(frame, 32, nullptr, kSize, kSize, false);
        std::vector<uint32_t> pixels;
        {
            ShapeRenderer renderer(factor);
            renderer.setTarget(&frame, factor);
            add(renderer);
            renderer.render(kWhite);
            for (int y = 0; y < kSize; ++y) {
                const uint8_t* p = frame.pixels + y * frame.stride;
                for (int x = 0; x < kSize; ++x, p += 4) {
                    pixels.push_back(uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16));
                }
            }
        }
        releaseFrameBuffer(frame);
        return pixels;
    }

    std::vector<uint8_t> bytes_;
    std::unique_ptr<Movie> movie_;
};

// Empty when the frames agree, else how many pixels differ and the first of them.
std::string differences(const std::vector<uint32_t>& got, const std::vector<uint32_t>& want) {
    int count = 0;
    std::string first;
    for (size_t i = 0; i < got.size() && i < want.size(); ++i) {
        if (got[i] == want[i]) continue;
        if (count++ == 0) {
            char text[96];
            std::snprintf(text, sizeof text, " first at (%zu, %zu): %06X, want %06X", i % kSize, i / kSize,
                          got[i], want[i]);
            first = text;
        }
    }
    return count ? std::to_string(count) + " pixels differ;" + first : std::string();
}

int paintedPixels(const std::vector<uint32_t>& pixels) {
    int count = 0;
    for (uint32_t p : pixels)
        count += p != 0xFFFFFF;
    return count;
}

// One pose of the test morph: a quadrilateral with a curved side, filled solid and stroked, above a
// rectangle with a linear gradient. Start, end and halfway poses have coordinates whose differences
// are even, so the halfway pose is exact.
struct Pose {
    int x0, y0, x1, y1, cx, cy;
    RGBA fill;
    uint16_t lineWidth;
    RGBA lineColor;
    int gx, gy, gw, gh;
    Matrix gradient;
    GradientEntry entries[2];
};

const Pose kStart{10,
                  10,
                  50,
                  50,
                  60,
                  30,
                  kRed,
                  4,
                  packRGBA(0, 200, 0, 255),
                  10,
                  86,
                  60,
                  24,
                  Matrix{120, 0, 0, 120, 40, 98},
                  {{0, kRed}, {255, kBlue}}};
const Pose kEnd{30,
                20,
                90,
                80,
                96,
                50,
                kBlue,
                12,
                packRGBA(0, 100, 0, 255),
                20,
                90,
                80,
                20,
                Matrix{160, 0, 0, 160, 60, 100},
                {{0, packRGBA(0, 255, 0, 255)}, {128, kWhite}}};
const Pose kHalfway{20,
                    15,
                    70,
                    65,
                    78,
                    40,
                    packRGBA(128, 0, 128, 255),
                    8,
                    packRGBA(0, 150, 0, 255),
                    15,
                    88,
                    70,
                    22,
                    Matrix{140, 0, 0, 140, 50, 99},
                    {{0, packRGBA(128, 128, 0, 255)}, {192, packRGBA(128, 128, 255, 255)}}};

// The records of a pose; the fill and line indices are the same in the morph and the plain shape.
void drawPose(ShapeBuilder& s, const Pose& p) {
    s.setFill0(1).setLine(1).moveTo(p.x0, p.y0);
    s.lineTo(p.x1, p.y0).curveTo(p.cx, p.cy, p.x1, p.y1).lineTo(p.x0, p.y1).lineTo(p.x0, p.y0);
    s.setFill0(2).setLine(0).rectangle(p.gx, p.gy, p.gw, p.gh);
}

ShapeBuilder plainPose(const Pose& p) {
    ShapeBuilder s;
    s.addSolidFill(p.fill);
    s.addLinearGradient(p.gradient, {p.entries[0], p.entries[1]});
    s.addLineStyle(p.lineWidth, p.lineColor);
    drawPose(s, p);
    return s;
}

MorphBuilder posedMorph() {
    MorphBuilder m;
    m.addSolidFill(kStart.fill, kEnd.fill);
    m.addLinearGradient(kStart.gradient, kEnd.gradient,
                        {{kStart.entries[0], kEnd.entries[0]}, {kStart.entries[1], kEnd.entries[1]}});
    m.addLineStyle(kStart.lineWidth, kEnd.lineWidth, kStart.lineColor, kEnd.lineColor);
    drawPose(m.start, kStart);
    drawPose(m.end, kEnd);
    return m;
}

struct RatioCase {
    uint16_t ratio;
    const Pose* pose;
    int factor;
};

// Stable, readable names in test listings instead of the bytes of the case.
void PrintTo(const RatioCase& c, std::ostream* out) {
    *out << "ratio " << c.ratio << ", factor " << c.factor;
}

class MorphRatios : public testing::TestWithParam<RatioCase> {};

TEST_P(MorphRatios, DrawTheShapeOfTheirRatio) {
    const RatioCase& c = GetParam();
    MorphScene scene(posedMorph(), {plainPose(*c.pose)});
    std::vector<uint32_t> want = scene.renderShape(0, c.factor);
    ASSERT_GT(paintedPixels(want), 3000);
    EXPECT_EQ(differences(scene.renderMorph(c.ratio, c.factor), want), "");
}

INSTANTIATE_TEST_SUITE_P(StartHalfwayEnd, MorphRatios,
                         testing::Values(RatioCase{0, &kStart, 1}, RatioCase{32768, &kHalfway, 1},
                                         RatioCase{65535, &kEnd, 1}, RatioCase{0, &kStart, 4},
                                         RatioCase{32768, &kHalfway, 4}, RatioCase{65535, &kEnd, 4}),
                         [](const testing::TestParamInfo<RatioCase>& p) {
                             return "Ratio" + std::to_string(p.param.ratio) + "Factor" +
                                    std::to_string(p.param.factor);
                         });

// Morphs whose start and end differ in kind or count, each with the plain shape it should equal at
// the ratio.
struct PairCase {
    const char* name;
    std::function<void(MorphBuilder&)> morph;
    std::function<void(ShapeBuilder&)> expected;
    uint16_t ratio;
};

void PrintTo(const PairCase& c, std::ostream* out) {
    *out << c.name << " at ratio " << c.ratio;
}

class MorphPairs : public testing::TestWithParam<PairCase> {};

TEST_P(MorphPairs, MatchThePlainShape) {
    const PairCase& c = GetParam();
    MorphBuilder morph;
    morph.addSolidFill(kRed, kRed);
    c.morph(morph);
    ShapeBuilder plain;
    plain.addSolidFill(kRed);
    c.expected(plain);
    MorphScene scene(morph, {plain});
    std::vector<uint32_t> want = scene.renderShape(0);
    ASSERT_GT(paintedPixels(want), 0);
    EXPECT_EQ(differences(scene.renderMorph(c.ratio), want), "");
}

const PairCase kPairCases[] = {
    {"CurveMeetsLine",
     [](MorphBuilder& m) {
         m.start.setFill0(1).moveTo(10, 10).curveTo(90, 10, 90, 90).lineTo(10, 90).lineTo(10, 10);
         m.end.moveTo(10, 10).lineTo(90, 90).lineTo(10, 90).lineTo(10, 10);
     },
     // The line's control point is its midpoint (50, 50); halfway to (90, 10) is (70, 30).
     [](ShapeBuilder& s) {
         s.setFill0(1).moveTo(10, 10).curveTo(70, 30, 90, 90).lineTo(10, 90).lineTo(10, 10);
     },
     32768},
    {"SameFillOnBothSidesFillsOnce",
     [](MorphBuilder& m) {
         m.start.setFill0(1).setFill1(1).rectangle(10, 10, 50, 50);
         m.end.rectangle(10, 10, 50, 50);
     },
     [](ShapeBuilder& s) { s.setFill0(1).rectangle(10, 10, 50, 50); }, 0},
    {"EndShapeRunsOut",
     [](MorphBuilder& m) {
         m.start.setFill0(1).rectangle(10, 10, 30, 30).rectangle(60, 60, 40, 40);
         m.end.rectangle(20, 20, 30, 30);
     },
     [](ShapeBuilder& s) { s.setFill0(1).rectangle(20, 20, 30, 30).rectangle(60, 60, 40, 40); }, 65535},
    {"EndShapeHasMoreEdges",
     [](MorphBuilder& m) {
         m.start.setFill0(1).rectangle(10, 10, 30, 30);
         m.end.rectangle(20, 20, 30, 30).rectangle(60, 60, 40, 40);
     },
     [](ShapeBuilder& s) { s.setFill0(1).rectangle(20, 20, 30, 30); }, 65535},
    {"RunsOfNonEdgeRecordsInTheEndShape",
     [](MorphBuilder& m) {
         m.start.setFill0(1).rectangle(10, 10, 30, 30).setFill0(1).rectangle(60, 60, 40, 40);
         m.end.moveTo(5, 5).moveTo(7, 7).setLine(0).rectangle(20, 20, 30, 30);
         m.end.setFill0(1).moveTo(0, 0).setFill1(0).rectangle(50, 50, 40, 40);
     },
     [](ShapeBuilder& s) { s.setFill0(1).rectangle(20, 20, 30, 30).rectangle(50, 50, 40, 40); }, 65535},
    {"EndOffsetBeyondTheTag",
     [](MorphBuilder& m) {
         m.start.setFill0(1).rectangle(10, 10, 50, 50);
         m.end.rectangle(40, 40, 70, 70);
         m.endOffset = 5000;
     },
     [](ShapeBuilder& s) { s.setFill0(1).rectangle(10, 10, 50, 50); }, 65535},
    {"EndOffsetAtTheTagEnd",
     [](MorphBuilder& m) {
         m.start.setFill0(1).rectangle(10, 10, 50, 50);
         m.end.rectangle(40, 40, 70, 70);
         m.endOffset = static_cast<uint32_t>(m.body().size() - 4);
     },
     [](ShapeBuilder& s) { s.setFill0(1).rectangle(10, 10, 50, 50); }, 40000},
    {"BitmapFillKeepsTheTableInStep",
     // A bitmap fill with no bitmap paints the placeholder red; the blue fill after it still reads.
     [](MorphBuilder& m) {
         m.addBitmapFill(77, Matrix{20 << 16, 0, 0, 20 << 16, 0, 0}, Matrix{}, ShapeBuilder::kTiledBitmap);
         m.addSolidFill(kBlue, kBlue);
         m.start.setFill0(2).rectangle(10, 10, 40, 40).setFill0(3).rectangle(60, 60, 40, 40);
         m.end.rectangle(10, 10, 40, 40).rectangle(60, 60, 40, 40);
     },
     [](ShapeBuilder& s) {
         s.addSolidFill(kRed);
         s.addSolidFill(kBlue);
         s.setFill0(2).rectangle(10, 10, 40, 40).setFill0(3).rectangle(60, 60, 40, 40);
     },
     20000},
};

INSTANTIATE_TEST_SUITE_P(Cases, MorphPairs, testing::ValuesIn(kPairCases),
                         [](const testing::TestParamInfo<PairCase>& p) { return std::string(p.param.name); });

TEST(MorphShape, LineWidthsBlendAndAWidthOfZeroDrawsNothing) {
    MorphBuilder m;
    m.addLineStyle(20, 0, kBlue, kBlue);
    m.start.setLine(1).moveTo(10, 60).lineTo(110, 60);
    m.end.moveTo(10, 60).lineTo(110, 60);
    MorphScene scene(m);
    const int full = paintedPixels(scene.renderMorph(0));
    const int half = paintedPixels(scene.renderMorph(32768));
    // 62000 leaves 20 - 18.9 = 1 twip, still a line; 65535 leaves none.
    const int thin = paintedPixels(scene.renderMorph(62000));
    EXPECT_GT(full, 1500);
    EXPECT_NEAR(half, full / 2, 150);
    EXPECT_GT(thin, 0);
    EXPECT_LT(thin, half / 4);
    EXPECT_EQ(paintedPixels(scene.renderMorph(65535)), 0);
}

// Builds the morph without a rasterizer and keeps the styles in table order.
struct BuiltMorph {
    BuiltMorph(const MorphBuilder& m, uint16_t ratio, bool asMask = false,
               const ColorTransform& transform = ColorTransform::identity())
        : scene(m) {
        buildMorphShape(pools, scene.dictionary(), scene.morph(), ratio, Matrix::identity(), transform,
                        nullptr, 1, asMask, build, &clip);
        for (FillStyle* s = build.styles; s; s = s->next)
            styles.insert(styles.begin(), s);
    }
    ~BuiltMorph() { releaseShapeBuild(pools, build); }

    MorphScene scene;
    RenderPools pools;
    ShapeBuild build;
    FillStyle* clip = nullptr;
    std::vector<FillStyle*> styles;
};

TEST(MorphShape, StyleColoursBlendAndTransparencyHoldsAtEveryRatio) {
    MorphBuilder m;
    m.addSolidFill(kRed, kBlue);
    m.addSolidFill(kRed, packRGBA(255, 0, 0, 0));
    m.addLinearGradient(Matrix{}, Matrix{}, {{{0, kRed}, {0, packRGBA(0, 0, 255, 200)}}});
    m.addLinearGradient(Matrix{}, Matrix{}, {{{0, kRed}, {255, kBlue}}});
    m.addLineStyle(20, 40, kBlue, kRed);
    m.start.setFill0(1).rectangle(0, 0, 10, 10);
    m.end.rectangle(0, 0, 10, 10);
    {
        BuiltMorph b(m, 32768);
        ASSERT_EQ(b.styles.size(), 5u);
        EXPECT_EQ(b.styles[0]->color, (ColorChannels{128, 0, 128, 255}));
        EXPECT_FALSE(b.styles[0]->transparent);
        // Alpha halfway, 128: red premultiplied to (129 * 255) >> 8.
        EXPECT_EQ(b.styles[1]->color, (ColorChannels{0, 0, 128, 128}));
        EXPECT_TRUE(b.styles[1]->transparent);
        EXPECT_EQ(b.styles[3]->gradient.ratios[0], 128);
        EXPECT_EQ(b.styles[3]->gradient.colors[0], packRGBA(128, 0, 128, 255));
        EXPECT_FALSE(b.styles[3]->transparent);
        EXPECT_EQ(b.styles[4]->color, (ColorChannels{128, 0, 128, 255}));
    }
    // The gradient's end alpha makes it transparent even where only its opaque start shows.
    BuiltMorph atStart(m, 0);
    EXPECT_EQ(atStart.styles[2]->gradient.colors[0], kRed);
    EXPECT_TRUE(atStart.styles[2]->transparent);
    // A colour transform applies to the blended colour.
    ColorTransform dim;
    dim.flags = ColorTransform::kHasMultiply;
    dim.blueMul = 128;
    BuiltMorph dimmed(m, 65535, false, dim);
    EXPECT_EQ(dimmed.styles[0]->color, (ColorChannels{127, 0, 0, 255}));
    EXPECT_EQ(dimmed.styles[3]->gradient.colors[0], packRGBA(0, 0, 127, 255));
}

TEST(MorphShape, AMaskHasOneClipLayerAndNoStrokes) {
    MorphBuilder m;
    m.addSolidFill(kRed, kBlue);
    m.addSolidFill(kBlue, kRed);
    m.addLineStyle(40, 40, kBlue, kBlue);
    // Two fills meeting along x = 30: the shared side toggles the clip twice rather than cut a hole.
    auto draw = [](ShapeBuilder& s) {
        s.setFill1(1).setLine(1).moveTo(30, 10).lineTo(10, 10).lineTo(10, 50).lineTo(30, 50);
        s.setFill1(2).moveTo(30, 50).lineTo(50, 50).lineTo(50, 10).lineTo(30, 10);
        s.setFill0(1).moveTo(30, 10).lineTo(30, 50);
    };
    draw(m.start);
    draw(m.end);
    BuiltMorph mask(m, 1000, true);
    ASSERT_NE(mask.clip, nullptr);
    EXPECT_EQ(mask.clip->kind, FillKind::Clip);
    std::vector<int> xs;
    for (const Edge* e = mask.build.edges; e; e = e->next) {
        EXPECT_EQ(e->fillA, mask.clip);
        EXPECT_NE(e->rule, EdgeRule::Winding);  // stroke outlines wind
        if (e->fillB) {
            xs.push_back(e->x0);
            EXPECT_EQ(e->rule, EdgeRule::ToggleBoth);
        }
    }
    EXPECT_EQ(xs, std::vector<int>{30});
    BuiltMorph plain(m, 1000);
    EXPECT_EQ(plain.clip, nullptr);
}

TEST(MorphShape, BoundsBlendFieldByField) {
    Character morph;
    morph.kind = CharacterKind::MorphShape;
    morph.bounds = Rect{0, 100, -40, 40};
    morph.morph.endBounds = Rect{200, 400, 0, 60};
    EXPECT_EQ(morphBounds(morph, 0), morph.bounds);
    EXPECT_EQ(morphBounds(morph, 32768), (Rect{100, 250, -20, 50}));
    EXPECT_EQ(morphBounds(morph, 65535), morph.morph.endBounds);
    morph.morph.endBounds = Rect::empty();
    EXPECT_EQ(morphBounds(morph, 32768), morph.bounds);
}

}  // namespace
}  // namespace brainmark
