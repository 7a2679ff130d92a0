#include "render/shape_parser.h"

#include <vector>

#include <gtest/gtest.h>

#include "render/rasterizer.h"
#include "render_fixture.h"

namespace brainmark {
namespace {

constexpr RGBA kRed = packRGBA(255, 0, 0, 255);

// Builds one shape with the identity device matrix and no rasterizer, and keeps what came out.
struct Built {
    explicit Built(const ShapeBuilder& shape, bool clipLayer = false, Matrix device = Matrix::identity()) {
        characters = scene.load({shape});
        ShapeParser parser(pools, scene.dictionary(), device, ColorTransform::identity(), nullptr, 1);
        parser.clipLayer = clipLayer;
        parser.buildShape(*characters[0], matrixTransformRect(device, characters[0]->bounds), build);
    }
    ~Built() { releaseShapeBuild(pools, build); }

    std::vector<const Edge*> edges() const {
        std::vector<const Edge*> result;
        for (const Edge* e = build.edges; e; e = e->next)
            result.push_back(e);
        return result;
    }
    std::vector<const FillStyle*> styles() const {
        std::vector<const FillStyle*> result;
        for (const FillStyle* s = build.styles; s; s = s->next)
            result.insert(result.begin(), s);
        return result;
    }

    RenderScene scene{1, 1};
    std::vector<const Character*> characters;
    RenderPools pools;
    ShapeBuild build;
};

TEST(ShapeParser, EdgesNameTheirFillsAndRule) {
    ShapeBuilder onlyFill1;
    onlyFill1.setFill1(static_cast<uint32_t>(onlyFill1.addSolidFill(kRed))).rectangle(0, 0, 10, 10);
    Built a(onlyFill1);
    ASSERT_EQ(a.edges().size(), 2u);  // the horizontal sides give no edges
    for (const Edge* e : a.edges()) {
        EXPECT_EQ(e->fillA, a.styles()[0]);
        EXPECT_EQ(e->fillB, nullptr);
        EXPECT_EQ(e->rule, EdgeRule::ToggleA);
        EXPECT_LE(e->y0, e->y1);
    }
    ShapeBuilder both;
    int fill = both.addSolidFill(kRed);
    both.setFill0(static_cast<uint32_t>(fill)).setFill1(static_cast<uint32_t>(fill)).rectangle(0, 0, 10, 10);
    Built b(both);
    for (const Edge* e : b.edges()) {
        EXPECT_EQ(e->rule, EdgeRule::ToggleBoth);
        EXPECT_EQ(e->fillA, e->fillB);
    }
    // Directions follow the drawing: down the right side, up the left.
    std::vector<int> directions;
    for (const Edge* e : a.edges())
        directions.push_back(e->direction);
    EXPECT_EQ(directions[0] + directions[1], 0);
}

TEST(ShapeParser, MoveTosAloneDrawNothing) {
    ShapeBuilder s;
    s.setFill0(static_cast<uint32_t>(s.addSolidFill(kRed)));
    s.setLine(static_cast<uint32_t>(s.addLineStyle(20, kRed)));
    s.moveTo(10, 10).moveTo(100, 40).moveTo(-5, 7);
    Built built(s);
    EXPECT_TRUE(built.edges().empty());
}

TEST(ShapeParser, CurvesAreMadeMonotonicInY) {
    struct Case {
        int controlAbove;
        size_t edges;
    };
    for (const Case& c : {Case{2, 1}, Case{10, 2}}) {
        ShapeBuilder s;
        s.setFill0(static_cast<uint32_t>(s.addSolidFill(kRed)));
        s.moveTo(0, 100).curveTo(50, 100 - c.controlAbove, 100, 200).lineTo(0, 100);
        Built built(s);
        // The closing line, built last, heads the list; the rest come from the curve.
        std::vector<const Edge*> curves = built.edges();
        curves.erase(curves.begin());
        ASSERT_EQ(curves.size(), c.edges) << c.controlAbove;
        for (const Edge* e : curves) {
            EXPECT_GE(e->cy, e->y0);
            EXPECT_LE(e->cy, e->y1);
        }
        if (c.edges == 1) {
            EXPECT_EQ(curves[0]->cy, 100);
        }
    }
}

TEST(ShapeParser, TallCurvesAreSplitToAtMost256Rows) {
    ShapeBuilder s;
    s.setFill0(static_cast<uint32_t>(s.addSolidFill(kRed)));
    s.moveTo(0, 0).curveTo(900, 500, 0, 1000).lineTo(0, 0);
    Built built(s);
    int rows = 0;
    for (const Edge* e : built.edges()) {
        if (e->isLine) continue;
        EXPECT_LE(e->y1 - e->y0, 256);
        rows += e->y1 - e->y0;
    }
    EXPECT_EQ(rows, 1000);
}

TEST(ShapeParser, ObjectsBeyondTheRangeAreClipped) {
    ShapeBuilder near;
    near.setFill0(static_cast<uint32_t>(near.addSolidFill(kRed))).rectangle(31000, 0, 900, 100);
    Built inside(near);
    for (const Edge* e : inside.edges())
        EXPECT_GE(e->x0, 31000);

    ShapeBuilder far;
    far.setFill0(static_cast<uint32_t>(far.addSolidFill(kRed))).rectangle(0, 0, 50000, 100);
    Built clipped(far);
    std::vector<int> xs;
    for (const Edge* e : clipped.edges())
        xs.push_back(e->x0);
    EXPECT_EQ(xs.size(), 2u);
    EXPECT_NE(std::find(xs.begin(), xs.end(), 32000), xs.end());  // the right side, moved to 32000
    EXPECT_NE(std::find(xs.begin(), xs.end(), 0), xs.end());
}

TEST(ShapeParser, StylesArePremultipliedAndMarkedTransparent) {
    ShapeBuilder s;
    s.addSolidFill(packRGBA(255, 0, 0, 128));
    s.addSolidFill(packRGBA(10, 20, 30, 255));
    s.addLinearGradient(Matrix{}, {{0, packRGBA(1, 2, 3, 255)}, {255, packRGBA(4, 5, 6, 254)}});
    s.addLinearGradient(Matrix{}, {{0, kRed}, {255, kRed}});
    s.addLineStyle(0, packRGBA(0, 0, 0, 255));
    s.setFill0(1).rectangle(0, 0, 10, 10);
    Built built(s);
    std::vector<const FillStyle*> styles = built.styles();
    ASSERT_EQ(styles.size(), 5u);
    EXPECT_EQ(styles[0]->color, (ColorChannels{0, 0, 128, 128}));  // (alpha + 1) * channel >> 8
    EXPECT_TRUE(styles[0]->transparent);
    EXPECT_EQ(styles[1]->color, (ColorChannels{30, 20, 10, 255}));
    EXPECT_FALSE(styles[1]->transparent);
    EXPECT_TRUE(styles[2]->transparent);  // an entry of alpha 254
    EXPECT_EQ(styles[2]->kind, FillKind::Gradient);
    EXPECT_FALSE(styles[3]->transparent);
    for (uint32_t i = 0; i < styles.size(); ++i)
        EXPECT_EQ(styles[i]->orderKey & 0xFFFF, i + 1);
}

TEST(ShapeParser, MalformedGradientsKeepTheTableInStep) {
    std::vector<GradientEntry> nine;
    for (int i = 0; i < 9; ++i)
        nine.push_back({static_cast<uint8_t>(i * 30), packRGBA(static_cast<uint32_t>(i), 0, 0, 255)});
    ShapeBuilder s;
    s.addLinearGradient(Matrix{}, nine);
    s.addRadialGradient(Matrix{}, {});
    s.addSolidFill(packRGBA(9, 8, 7, 255));
    s.setFill0(3).rectangle(0, 0, 10, 10);
    Built built(s);
    std::vector<const FillStyle*> styles = built.styles();
    ASSERT_EQ(styles.size(), 3u);
    EXPECT_EQ(styles[0]->gradient.entryCount, 8);
    EXPECT_EQ(styles[0]->gradient.colors[7], packRGBA(7, 0, 0, 255));
    EXPECT_EQ(styles[1]->kind, FillKind::Solid);  // no entries: the placeholder colour
    EXPECT_EQ(styles[1]->color, (ColorChannels{0, 0, 255, 255}));
    EXPECT_EQ(styles[2]->color, (ColorChannels{7, 8, 9, 255}));
    EXPECT_EQ(built.edges().size(), 2u);
}

TEST(ShapeParser, LinesAndIndicesBeyondTheirTables) {
    struct Case {
        uint32_t fill, line;
        bool edges;
    };
    const Case cases[] = {{0, 1, true}, {1, 0, true}, {5, 0, false}, {0, 5, false}};
    for (const Case& c : cases) {
        ShapeBuilder s;
        s.addSolidFill(kRed);
        s.addLineStyle(0, kRed);  // width 0 still strokes, one device pixel wide
        s.setFill0(c.fill).setLine(c.line).rectangle(0, 0, 10, 10);
        Built built(s);
        EXPECT_EQ(!built.edges().empty(), c.edges) << c.fill << " " << c.line;
    }
}

TEST(ShapeParser, FirstFormReadsTheWideCountEscape) {
    ShapeBuilder s(2);
    for (int i = 0; i < 300; ++i)
        s.addSolidFill(packRGBA(static_cast<uint32_t>(i & 0xFF), 0, 0, 255));
    s.setFill0(300).rectangle(0, 0, 10, 10);
    Built built(s);
    std::vector<const FillStyle*> styles = built.styles();
    ASSERT_EQ(styles.size(), 300u);
    ASSERT_EQ(built.edges().size(), 2u);
    EXPECT_EQ(built.edges()[0]->fillA, styles[299]);
}

TEST(ShapeParser, NewStylesSortAboveEarlierTables) {
    ShapeBuilder s;
    s.addSolidFill(kRed);
    s.addLineStyle(20, kRed);
    s.setFill0(1).rectangle(0, 0, 10, 10);
    s.newStyles();
    s.addSolidFill(kRed);
    s.setFill0(1).rectangle(20, 0, 10, 10);
    Built built(s);
    std::vector<const FillStyle*> styles = built.styles();
    ASSERT_EQ(styles.size(), 3u);
    EXPECT_EQ(styles[2]->orderKey & 0xFFFF, 3u);  // base 2 (one fill, one line) + index 1
    EXPECT_GT(styles[2]->orderKey, styles[1]->orderKey);
}

TEST(ShapeParser, MasksShareOneClipLayerAndDropLines) {
    ShapeBuilder s;
    s.addSolidFill(kRed);
    s.addSolidFill(kRed);
    s.addLineStyle(40, kRed);
    s.setFill0(1).setLine(1).rectangle(0, 0, 10, 10).setFill0(2).rectangle(20, 0, 10, 10);
    s.newStyles();
    s.addSolidFill(kRed);
    s.setFill0(1).rectangle(40, 0, 10, 10);
    Built built(s, true);
    const FillStyle* clip = nullptr;
    for (const Edge* e : built.edges()) {
        ASSERT_EQ(e->fillA->kind, FillKind::Clip);
        if (clip) {
            EXPECT_EQ(e->fillA, clip);
        }
        clip = e->fillA;
    }
    EXPECT_EQ(built.edges().size(), 6u);  // three rectangles, no stroke outlines
}

TEST(ShapeParser, TruncatedRecordsStopTheBuild) {
    ShapeBuilder s;
    s.setFill0(static_cast<uint32_t>(s.addSolidFill(kRed))).rectangle(0, 0, 100, 100);
    std::vector<uint8_t> body = s.body().data();
    // The fill table of a third-form shape: its count, the type and four colour bytes.
    constexpr size_t kFillTableEnd = 6;
    for (bool mask : {false, true}) {
        for (size_t cut = 0; cut < body.size(); ++cut) {
            MovieBuilder b;
            b.defineShape(32, 1, s.bounds(), ByteWriter{}.bytes(std::span(body.data(), cut)));
            std::vector<uint8_t> bytes = b.build();
            Movie movie;
            movie.writeData(bytes.data(), bytes.size());
            movie.defineAll();
            RenderPools pools;
            ShapeParser parser(pools, &movie.dictionary, Matrix::identity(), ColorTransform::identity(),
                               nullptr, 1);
            parser.clipLayer = mask;
            ShapeBuild build;
            parser.buildShape(*movie.dictionary.findCharacter(1), Rect{0, 100, 0, 100}, build);
            // A style cut short ends the tables for masks as for fills, as it does in morphs.
            if (cut > 0 && cut < kFillTableEnd) {
                EXPECT_EQ(build.edges, nullptr) << "cut " << cut;
                EXPECT_EQ(parser.clipStyle(), nullptr) << "cut " << cut;
            }
            releaseShapeBuild(pools, build);
        }
    }
}

}  // namespace
}  // namespace brainmark
