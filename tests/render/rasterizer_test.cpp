#include "render/rasterizer.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "render/painters.h"
#include "render/shape_parser.h"
#include "render_fixture.h"

namespace brainmark {
namespace {

constexpr RGBA kRed = packRGBA(255, 0, 0, 255);
constexpr RGBA kBlue = packRGBA(0, 0, 255, 255);
constexpr uint32_t kRedPixel = 0xFFFF0000;
constexpr uint32_t kBluePixel = 0xFF0000FF;
constexpr uint32_t kWhitePixel = 0xFFFFFFFF;

TEST(Rasterizer, AbuttingRectanglesLeaveNoGapAndNoOverlap) {
    for (int factor : {1, 2, 4}) {
        RenderScene scene(60, 40, factor);
        scene.draw({filledRectangle(10, 10, 20, 20, kRed), filledRectangle(30, 10, 20, 20, kBlue)});
        for (int y = 10; y < 30; ++y) {
            EXPECT_EQ(scene.pixel(29, y), kRedPixel) << factor;
            EXPECT_EQ(scene.pixel(30, y), kBluePixel) << factor;
            EXPECT_EQ(scene.pixel(9, y), kWhitePixel) << factor;
            EXPECT_EQ(scene.pixel(50, y), kWhitePixel) << factor;
        }
        EXPECT_EQ(scene.pixel(20, 9), kWhitePixel) << factor;
        EXPECT_EQ(scene.pixel(20, 30), kWhitePixel) << factor;
    }
}

TEST(Rasterizer, ADiagonalSharedEdgeLetsNothingThrough) {
    // Two triangles that make a square: where they meet, pixels mix red and blue but never show the
    // white background (green stays 0) and stay opaque.
    for (int factor : {1, 2, 4}) {
        ShapeBuilder upper, lower;
        upper.setFill0(static_cast<uint32_t>(upper.addSolidFill(kRed))).polygon({{0, 0}, {37, 0}, {0, 29}});
        lower.setFill0(static_cast<uint32_t>(lower.addSolidFill(kBlue)))
            .polygon({{37, 0}, {37, 29}, {0, 29}});
        RenderScene scene(40, 32, factor);
        scene.draw({upper, lower});
        for (int y = 0; y < 29; ++y) {
            for (int x = 0; x < 37; ++x) {
                uint32_t p = scene.pixel(x, y);
                EXPECT_EQ(p >> 24, 255u) << factor << " " << x << "," << y;
                EXPECT_EQ((p >> 8) & 0xFF, 0u) << factor << " " << x << "," << y;
            }
        }
    }
}

TEST(Rasterizer, CoverageOfEdgesAtSubPixelPositions) {
    struct Case {
        int factor;
        int x0, y0, x1, y1;  // in half pixels
        int px, py;          // the pixel that is half covered
    };
    const Case cases[] = {
        {4, 21, 0, 41, 40, 10, 5},  // left edge at x = 10.5 pixels
        {2, 0, 15, 40, 39, 5, 7},   // top edge at y = 7.5 pixels
        {4, 0, 15, 40, 39, 5, 7},
    };
    for (const Case& c : cases) {
        RenderScene scene(30, 30, c.factor);
        std::vector<const Character*> shapes =
            scene.load({filledRectangle(c.x0, c.y0, c.x1 - c.x0, c.y1 - c.y0, kRed)});
        scene.renderer.add(*shapes[0], scene.dictionary(), Matrix{0x8000, 0, 0, 0x8000, 0, 0});
        scene.renderer.render(0);  // no background: edge pixels compose over the cleared buffer
        EXPECT_EQ(scene.pixel(c.px, c.py), 0x7F7F0000u) << c.factor;
        EXPECT_EQ(scene.pixel(c.px + 1, c.py + 1), kRedPixel) << c.factor;
    }
    // At factor 1 a pixel is in or out by its centre row and the rounded crossing.
    RenderScene hard(30, 30, 1);
    std::vector<const Character*> shapes = hard.load({filledRectangle(21, 0, 20, 40, kRed)});
    hard.renderer.add(*shapes[0], hard.dictionary(), Matrix{0x8000, 0, 0, 0x8000, 0, 0});
    hard.renderer.render(0);
    EXPECT_EQ(hard.pixel(10, 5) >> 24, 0u);
    EXPECT_EQ(hard.pixel(11, 5), kRedPixel);
}

TEST(Rasterizer, TogglingFillsShowHolesWhereOutlinesOverlap) {
    // A self-overlapping outline: two squares in one path, the second inside the first.
    ShapeBuilder s;
    s.setFill0(static_cast<uint32_t>(s.addSolidFill(kRed)));
    s.moveTo(0, 0).lineTo(30, 0).lineTo(30, 30).lineTo(0, 30).lineTo(0, 0);
    s.moveTo(10, 10).lineTo(20, 10).lineTo(20, 20).lineTo(10, 20).lineTo(10, 10);
    for (bool winding : {false, true}) {
        RenderScene scene(32, 32, 1);
        std::vector<const Character*> shapes = scene.load({s});
        RenderPools pools;
        Rasterizer& raster = scene.renderer.rasterizer();
        ShapeParser parser(pools, scene.dictionary(), Matrix::identity(), ColorTransform::identity(), &raster,
                           1);
        parser.windingFills = winding;
        ShapeBuild build;
        parser.buildShape(*shapes[0], shapes[0]->bounds, build);
        raster.attachTarget(&scene.frame, PixelBox::ofSize(32, 32), 1);
        raster.resetEdges();
        raster.destinationRead = true;
        raster.registerObject(build.edges, build.styles, nullptr);
        raster.render();
        EXPECT_EQ(scene.pixel(5, 5), kRedPixel);
        EXPECT_EQ(scene.pixel(15, 15) >> 24, winding ? 255u : 0u) << winding;
        EXPECT_EQ(hitTestShapeBuild(build, Point{15, 15}), winding);
        EXPECT_TRUE(hitTestShapeBuild(build, Point{5, 5}));
        EXPECT_FALSE(hitTestShapeBuild(build, Point{31, 5}));
        releaseShapeBuild(pools, build);
    }
}

TEST(Rasterizer, TransparentLayersComposeOverOpaqueOnes) {
    for (int factor : {1, 4}) {
        RenderScene scene(20, 20, factor);
        scene.draw(
            {filledRectangle(0, 0, 20, 20, kBlue), filledRectangle(5, 5, 10, 10, packRGBA(255, 0, 0, 128))});
        // Red premultiplied by 128 is 128; blue behind keeps (255 * 128) >> 8.
        EXPECT_EQ(scene.pixel(10, 10), 0xFF80007Fu) << factor;
        EXPECT_EQ(scene.pixel(2, 2), kBluePixel) << factor;
    }
}

TEST(Rasterizer, EdgePixelsAverageTheStacksOfTheirSamples) {
    // At factor 4, over an opaque blue square or over the cleared buffer: a vertical edge at x = 10.5
    // and a horizontal one at y = 7.5 cover 8 of 16 samples; the diagonal of the triangle (0, 0),
    // (40, 0), (0, 40) crosses sub-scanlines 36 to 39 at sub-columns 124 to 121, covering 4, 3, 2 and 1
    // samples of pixel (30, 9), 10 of 16. Red at alpha 128 over blue composes to blue 127, red 128.
    const RGBA halfRed = packRGBA(255, 0, 0, 128);
    ShapeBuilder diagonal;
    diagonal.setFill0(static_cast<uint32_t>(diagonal.addSolidFill(halfRed)));
    diagonal.polygon({{0, 0}, {40, 0}, {0, 40}});
    const Matrix halves{0x8000, 0, 0, 0x8000, 0, 0};
    struct Case {
        ShapeBuilder shape;
        Matrix placement;
        bool overBlue;
        int x, y;
        uint32_t expected;
    };
    const Case cases[] = {
        {filledRectangle(21, 0, 40, 80, halfRed), halves, true, 10, 5, 0xFF4000BF},
        {filledRectangle(0, 15, 80, 40, halfRed), halves, true, 5, 7, 0xFF4000BF},
        {filledRectangle(21, 0, 40, 80, halfRed), halves, false, 10, 5, 0x40400000},
        {diagonal, Matrix::identity(), true, 30, 9, 0xFF5000AF},
        {diagonal, Matrix::identity(), true, 29, 9, 0xFF80007F},
        {diagonal, Matrix::identity(), true, 31, 9, kBluePixel},
        {diagonal, Matrix::identity(), false, 30, 9, 0x50500000},
    };
    for (const Case& c : cases) {
        RenderScene scene(48, 48, 4);
        std::vector<const Character*> shapes = scene.load({filledRectangle(0, 0, 48, 48, kBlue), c.shape});
        if (c.overBlue) scene.renderer.add(*shapes[0], scene.dictionary(), Matrix::identity());
        scene.renderer.add(*shapes[1], scene.dictionary(), c.placement);
        scene.renderer.render(0);
        EXPECT_EQ(scene.pixel(c.x, c.y), c.expected) << c.x << "," << c.y << (c.overBlue ? " over blue" : "");
    }
}

TEST(Rasterizer, RowsOfOpaqueListsResolveBySumsToThePixelsOfTheRunByRunSweep) {
    // Overlapping circles, some transparent, and thin strokes, at sub-pixel positions over an opaque
    // background: the lists of these rows are all opaque and solid, so the rows are summed. Sweeping the
    // runs, as rows of any other list are resolved, must give the very same pixels: over the whole frame,
    // in an update rectangle whose rows start part-way along, and around a band of gradient that puts
    // the rows it crosses back on the sweep.
    std::vector<ShapeBuilder> shapes;
    uint32_t seed = 12345;
    const auto next = [&](uint32_t range) {
        seed = seed * 1103515245 + 12345;
        return (seed >> 8) % range;
    };
    for (int i = 0; i < 40; ++i) {
        ShapeBuilder s;
        const RGBA color = packRGBA(next(256), next(256), next(256), i % 5 == 0 ? 255 : 40 + next(200));
        if (i % 4 == 3) {
            s.setLine(static_cast<uint32_t>(s.addLineStyle(static_cast<uint16_t>(1 + next(5)), color)));
            const auto x = [&] { return static_cast<int32_t>(next(130)); };
            const auto y = [&] { return static_cast<int32_t>(next(100)); };
            const int32_t x0 = x(), y0 = y(), cx = x(), cy = y(), x1 = x(), y1 = y();
            s.moveTo(x0, y0).curveTo(cx, cy, x1, y1);
        } else {
            s.setFill0(static_cast<uint32_t>(s.addSolidFill(color)));
            s.circle(static_cast<int32_t>(40 + next(50)), static_cast<int32_t>(30 + next(40)),
                     static_cast<int32_t>(8 + next(30)));
        }
        shapes.push_back(s);
    }
    ShapeBuilder band;
    const Matrix ramp{0x200, 0, 0, 0x200, 0, 0};
    band.setFill0(static_cast<uint32_t>(
        band.addLinearGradient(ramp, {{0, packRGBA(255, 0, 0, 255)}, {255, packRGBA(0, 0, 255, 160)}})));
    band.rectangle(20, 40, 90, 17);
    shapes.push_back(band);
    const Matrix placement{0x7A3D, 0x1F00, -0x1C00, 0x7B10, 3, 1};
    const PixelBox updates[] = {{0, 0, 64, 48}, {7, 3, 53, 41}};
    for (int factor : {2, 4}) {
        for (const PixelBox& update : updates) {
            RenderScene summed(64, 48, factor), swept(64, 48, factor);
            swept.renderer.rasterizer().summedRows = false;
            for (RenderScene* scene : {&summed, &swept}) {
                std::memset(scene->frame.pixels, 0x5A, static_cast<size_t>(scene->frame.stride) * 48);
                for (const Character* c : scene->load(shapes)) {
                    scene->renderer.add(*c, scene->dictionary(), placement);
                }
                scene->renderer.render(update, 0xFFFFFFFF);
            }
            std::vector<uint32_t> distinct;
            for (int y = 0; y < 48; ++y) {
                for (int x = 0; x < 64; ++x) {
                    ASSERT_EQ(summed.pixel(x, y), swept.pixel(x, y))
                        << "factor " << factor << " at " << x << "," << y;
                    distinct.push_back(summed.pixel(x, y));
                }
            }
            std::sort(distinct.begin(), distinct.end());
            EXPECT_GT(std::unique(distinct.begin(), distinct.end()) - distinct.begin(), 200)
                << "a scene of many colours";
        }
    }
}

TEST(Rasterizer, ALayerStackKeepsItsTopLayersAndItsBottom) {
    // 300 visible layers: the stack keeps the top 254 and the opaque bottom.
    std::vector<ShapeBuilder> shapes{filledRectangle(0, 0, 4, 4, packRGBA(0, 0, 0, 255))};
    for (int i = 1; i < 300; ++i) {
        shapes.push_back(filledRectangle(0, 0, 4, 4, packRGBA(static_cast<uint32_t>(i % 256), 255, 0, 3)));
    }
    RenderScene scene(4, 4, 1);
    scene.draw(shapes);
    Lanes expected = makeLanes(0, 0, 0, 255);
    for (int i = 300 - 254; i < 300; ++i) {
        uint32_t a = 4;  // alpha 3 premultiplies by 4 / 256
        expected =
            laneOver(makeLanes(0, (a * 255) >> 8, (a * static_cast<uint32_t>(i % 256)) >> 8, 3), expected);
    }
    uint32_t p = scene.pixel(1, 1);
    EXPECT_EQ(p & 0xFF, laneBlue(expected));
    EXPECT_EQ((p >> 8) & 0xFF, laneGreen(expected));
    EXPECT_EQ((p >> 16) & 0xFF, laneRed(expected));
    EXPECT_EQ(p >> 24, laneAlpha(expected));
}

TEST(Rasterizer, ClippingLayersMaskWhatLiesUnderThem) {
    for (int factor : {1, 4}) {
        RenderScene scene(80, 20, factor);
        std::vector<const Character*> c =
            scene.load({filledRectangle(0, 0, 50, 20, kRed), filledRectangle(25, 0, 50, 20, kBlue),
                        filledRectangle(0, 0, 30, 20, kRed), filledRectangle(0, 0, 80, 20, kBlue)});
        scene.renderer.beginMask(*c[0], scene.dictionary(), Matrix::identity());
        scene.renderer.add(*c[1], scene.dictionary(), Matrix::identity());
        scene.renderer.beginMask(*c[2], scene.dictionary(), Matrix::identity());  // nested: both must hold
        scene.renderer.add(*c[3], scene.dictionary(), Matrix::identity());
        scene.renderer.endMask();
        scene.renderer.endMask();
        scene.renderer.render(kWhitePixel);
        EXPECT_EQ(scene.pixel(10, 10), kBluePixel) << factor;   // inside both masks
        EXPECT_EQ(scene.pixel(27, 10), kBluePixel) << factor;   // inside both masks
        EXPECT_EQ(scene.pixel(40, 10), kBluePixel) << factor;   // the first masked shape
        EXPECT_EQ(scene.pixel(60, 10), kWhitePixel) << factor;  // outside the outer mask
    }
    RenderScene single(80, 20, 1);
    std::vector<const Character*> c =
        single.load({filledRectangle(0, 0, 50, 20, kRed), filledRectangle(25, 0, 50, 20, kBlue)});
    single.renderer.beginMask(*c[0], single.dictionary(), Matrix::identity());
    single.renderer.add(*c[1], single.dictionary(), Matrix::identity());
    single.renderer.endMask();
    single.renderer.render(kWhitePixel);
    EXPECT_EQ(single.pixel(10, 10), kWhitePixel);  // the mask itself is not painted
    EXPECT_EQ(single.pixel(30, 10), kBluePixel);
    EXPECT_EQ(single.pixel(60, 10), kWhitePixel);
}

// Counts how often the painters of a style run.
struct PainterSpy {
    static inline int calls = 0;
    static void direct(FillStyle&, Rasterizer&, int, int) { ++calls; }
    static void composite(FillStyle&, Rasterizer&, int, int, Lanes*) { ++calls; }
    static Lanes evaluate(FillStyle&, Rasterizer&, int) {
        ++calls;
        return Lanes{};
    }
};

TEST(Rasterizer, HiddenLayersAreNeverPainted) {
    for (int factor : {1, 4}) {
        ShapeBuilder gradient;
        gradient.setFill0(
            static_cast<uint32_t>(gradient.addLinearGradient(Matrix{}, {{0, kRed}, {255, kBlue}})));
        gradient.rectangle(2, 2, 10, 10);
        RenderScene scene(16, 16, factor);
        std::vector<const Character*> c = scene.load({gradient, filledRectangle(0, 0, 16, 16, kBlue)});
        RenderPools pools;
        Rasterizer& raster = scene.renderer.rasterizer();
        raster.attachTarget(&scene.frame, PixelBox::ofSize(16, 16), factor);
        ShapeBuild builds[2];
        Matrix device{factor * kFixedOne, 0, 0, factor * kFixedOne, 0, 0};
        for (int i = 0; i < 2; ++i) {
            ShapeParser parser(pools, scene.dictionary(), device, ColorTransform::identity(), &raster,
                               factor);
            parser.buildShape(*c[i], matrixTransformRect(device, c[i]->bounds), builds[i]);
        }
        builds[0].styles->direct = PainterSpy::direct;
        builds[0].styles->composite = PainterSpy::composite;
        builds[0].styles->evaluate = PainterSpy::evaluate;
        PainterSpy::calls = 0;
        raster.resetEdges();
        raster.registerObject(builds[0].edges, builds[0].styles, nullptr);
        raster.registerObject(builds[1].edges, builds[1].styles, nullptr);
        raster.render();
        EXPECT_EQ(PainterSpy::calls, 0) << factor;
        EXPECT_EQ(scene.pixel(5, 5), kBluePixel);
        for (ShapeBuild& b : builds)
            releaseShapeBuild(pools, b);
    }
}

TEST(Rasterizer, BottomUpBuffersKeepScanlineZeroLast) {
    FrameBuffer frame;
    ASSERT_TRUE(createOffscreenFrameBuffer(frame, 32, nullptr, 8, 8, true));
    ShapeRenderer renderer(1);
    renderer.setTarget(&frame, 1);
    RenderScene loader(1, 1);
    std::vector<const Character*> c = loader.load({filledRectangle(0, 0, 8, 1, kRed)});
    renderer.add(*c[0], loader.dictionary(), Matrix::identity());
    renderer.render(kWhitePixel);
    const uint8_t* last = frame.pixels + 7 * frame.stride;
    const uint8_t* first = frame.pixels;
    EXPECT_EQ(last[2], 255);  // red
    EXPECT_EQ(last[0], 0);
    EXPECT_EQ(first[0], 255);  // white
    renderer.clear();
    releaseFrameBuffer(frame);
}

TEST(Rasterizer, ShapesFarOutsideTheRangeAreClippedNotWrapped) {
    // Bounds that understate the shape: its edges reach far beyond the 16-bit range.
    ShapeBuilder s;
    s.setFill0(static_cast<uint32_t>(s.addSolidFill(kRed)));
    s.moveTo(-2'000'000, 0)
        .lineTo(2'000'000, 0)
        .lineTo(2'000'000, 10)
        .lineTo(-2'000'000, 10)
        .lineTo(-2'000'000, 0);
    for (int factor : {1, 4}) {
        RenderScene scene(20, 20, factor);
        scene.draw({s});
        EXPECT_EQ(scene.pixel(0, 5), kRedPixel) << factor;
        EXPECT_EQ(scene.pixel(19, 5), kRedPixel) << factor;
        EXPECT_EQ(scene.pixel(10, 15), kWhitePixel) << factor;
    }
}

TEST(Rasterizer, UpdateRectanglesLimitWhatIsDrawn) {
    RenderScene scene(20, 20, 4);
    std::vector<const Character*> c = scene.load({filledRectangle(0, 0, 20, 20, kRed)});
    scene.renderer.add(*c[0], scene.dictionary(), Matrix::identity());
    scene.renderer.render(PixelBox{5, 5, 10, 10}, kWhitePixel);
    EXPECT_EQ(scene.pixel(5, 5), kRedPixel);
    EXPECT_EQ(scene.pixel(9, 9), kRedPixel);
    EXPECT_EQ(scene.pixel(10, 10), 0u);
    EXPECT_EQ(scene.pixel(4, 5), 0u);
    scene.renderer.render(PixelBox{30, 30, 40, 40}, kWhitePixel);  // outside the buffer: nothing
}

TEST(Rasterizer, TheUpdateBoxIsClippedToTheBufferInPixelsAndScaledToSubPixels) {
    FrameBuffer frame;
    ASSERT_TRUE(createOffscreenFrameBuffer(frame, 32, nullptr, 20, 20, false));
    struct Case {
        PixelBox update;
        int factor;
        PixelBox pixels, subpixels;
    };
    const Case cases[] = {
        {PixelBox{-3, 5, 10, 40}, 4, PixelBox{0, 5, 10, 20}, PixelBox{0, 20, 40, 80}},
        {PixelBox::ofSize(20, 20), 2, PixelBox::ofSize(20, 20), PixelBox::ofSize(40, 40)},
        {PixelBox{19, 19, 20, 20}, 1, PixelBox{19, 19, 20, 20}, PixelBox{19, 19, 20, 20}},
        {PixelBox{20, 0, 30, 5}, 4, PixelBox{}, PixelBox{}},  // right of the buffer, touching it
        {PixelBox{5, 5, 5, 9}, 4, PixelBox{}, PixelBox{}},
    };
    Rasterizer raster;
    for (const Case& c : cases) {
        raster.attachTarget(&frame, c.update, c.factor);
        EXPECT_EQ(raster.clip(), c.pixels) << c.update.left << "," << c.update.top;
        EXPECT_EQ(raster.subClip(), c.subpixels) << c.update.left << "," << c.update.top;
    }
    raster.attachTarget(nullptr, PixelBox::ofSize(20, 20), 4);
    EXPECT_TRUE(raster.clip().isEmpty() && raster.subClip().isEmpty());
    releaseFrameBuffer(frame);
}

TEST(Rasterizer, RectanglesUnderAMatrixFillWithWindingEdges) {
    // A rotated rectangle of edges, as text field backgrounds and focus frames are drawn.
    RenderScene scene(40, 40, 1);
    RenderPools pools;
    Rasterizer& raster = scene.renderer.rasterizer();
    raster.attachTarget(&scene.frame, PixelBox::ofSize(40, 40), 1);
    FillStyle fill;
    makeSolidStyle(fill, ColorChannels{0, 0, 255, 255});
    prepareFillStyle(fill, raster, Matrix::identity());
    Edge* edges = nullptr;
    EdgeBuilder builder(pools.edges, edges);
    // A quarter turn about the origin, then moved into view: x' = -y + 30, y' = x + 5.
    builder.emitRectangle(Rect{0, 20, 0, 10}, Matrix{0, kFixedOne, -kFixedOne, 0, 30, 5}, &fill);
    int count = 0;
    for (Edge* e = edges; e; e = e->next, ++count)
        EXPECT_EQ(e->rule, EdgeRule::Winding);
    EXPECT_EQ(count, 2);  // the two horizontal sides give no edges
    raster.resetEdges();
    raster.destinationRead = true;
    raster.registerObject(edges, &fill, nullptr);
    raster.render();
    EXPECT_EQ(scene.pixel(25, 15), kRedPixel);  // inside: x in [20, 30), y in [5, 25)
    EXPECT_EQ(scene.pixel(31, 15) >> 24, 0u);
    EXPECT_EQ(scene.pixel(25, 26) >> 24, 0u);
    releaseEdges(pools.edges, edges);
    releaseFillStyle(fill);
}

TEST(Rasterizer, RowsWithTheSameEdgesStillSampleTheirOwnRow) {
    // A rectangle's rows share their edges, so their coverage is worked out once; a gradient that
    // runs down the rectangle must still differ from row to row.
    ShapeBuilder s;
    // The gradient square (32768 units) turned a quarter and scaled to 64 pixels, centred on the
    // rectangle: red at the top, blue at the bottom.
    Matrix gradient{0, 128, -128, 0, 32, 32};
    s.setFill0(static_cast<uint32_t>(s.addLinearGradient(gradient, {{0, kRed}, {255, kBlue}})));
    s.rectangle(0, 0, 64, 64);
    for (int factor : {1, 4}) {
        RenderScene scene(64, 64, factor);
        scene.draw({s});
        for (int y = 1; y < 64; ++y) {
            EXPECT_GT(scene.pixel(10, y) & 0xFF, scene.pixel(10, y - 1) & 0xFF) << factor << " " << y;
            EXPECT_EQ(scene.pixel(10, y), scene.pixel(50, y)) << factor << " " << y;
        }
    }
}

TEST(Rasterizer, OpaqueRowsFromEdgeToEdgeAreFilledTogetherInBothRowOrders) {
    // Rows that repeat one opaque colour across the whole buffer are stored as one block; the rows
    // around the block, and a narrower update, must stay as they were.
    constexpr uint32_t kMarker = 0x12345678;
    for (bool bottomUp : {false, true}) {
        for (int factor : {2, 4}) {
            for (int updateRight : {16, 15}) {
                FrameBuffer frame;
                ASSERT_TRUE(createOffscreenFrameBuffer(frame, 32, nullptr, 16, 16, bottomUp));
                std::fill_n(reinterpret_cast<uint32_t*>(frame.pixels), 16 * 16, kMarker);
                ShapeRenderer renderer(factor);
                renderer.setTarget(&frame, factor);
                RenderScene loader(1, 1);
                std::vector<const Character*> c = loader.load({filledRectangle(0, 3, 16, 10, kRed)});
                renderer.add(*c[0], loader.dictionary(), Matrix::identity());
                renderer.render(PixelBox{0, 0, updateRight, 16}, 0);
                for (int y = 0; y < 16; ++y) {
                    const uint8_t* memory = frame.pixels + (bottomUp ? 15 - y : y) * frame.stride;
                    const auto* row = reinterpret_cast<const uint32_t*>(memory);
                    for (int x = 0; x < 16; ++x) {
                        uint32_t expected = y >= 3 && y < 13 && x < updateRight ? kRedPixel : kMarker;
                        EXPECT_EQ(row[x], expected)
                            << bottomUp << " " << factor << " " << updateRight << " " << x << "," << y;
                    }
                }
                renderer.clear();
                releaseFrameBuffer(frame);
            }
        }
    }
}

TEST(Rasterizer, DrawsIntoEveryDepth) {
    // A red square on a white background, read back through each format's own reader. Palettes of
    // greys dither the red, so there only the white must come back exactly.
    struct Case {
        int bits;
        bool exactRed;
    };
    const Case cases[] = {{32, true}, {24, true}, {16, true}, {8, true}, {4, false}, {1, false}};
    auto packed = [](Lanes l) {
        return (laneAlpha(l) << 24) | (laneRed(l) << 16) | (laneGreen(l) << 8) | laneBlue(l);
    };
    for (const Case& c : cases) {
        for (int factor : {1, 4}) {
            RenderScene scene(16, 8, factor, c.bits);
            scene.draw({filledRectangle(2, 2, 5, 5, kRed)});
            PixelTarget target = scene.frame.target();
            Lanes read[16];
            setTargetRow(target, 4);
            pixelFormatOps(scene.frame.format).read(target, 0, 16, read);
            if (c.exactRed) {
                EXPECT_EQ(packed(read[4]), kRedPixel) << c.bits << " " << factor;
            }
            bool marked = false;
            for (int x = 2; x < 7; ++x)
                marked |= packed(read[x]) != kWhitePixel;
            EXPECT_TRUE(marked) << c.bits << " " << factor;
            EXPECT_EQ(packed(read[12]), kWhitePixel) << c.bits << " " << factor;
        }
    }
}

}  // namespace
}  // namespace brainmark
