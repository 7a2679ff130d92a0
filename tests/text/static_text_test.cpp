#include "text/static_text.h"

#include <functional>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "render/shape_parser.h"
#include "tests/text/text_fixture.h"

namespace brainmark {
namespace {

constexpr uint16_t kFontId = 1;
constexpr uint16_t kTextId = 2;
constexpr uint16_t kShapeId = 3;
const Rect kTextBounds{0, 2000, 0, 2000};

// The square font as font 1, a shape as character 3, and the text as character 2.
void loadText(TextScene& scene, const TextBuilder& text) {
    MovieBuilder b;
    squareFont().defineFont2(b, kFontId);
    b.defineShape(2, kShapeId, Rect{0, 1, 0, 1}, ByteWriter{}.u8(0).u8(0).u8(0).u8(0));
    defineText(b, kTextId, kTextBounds, text);
    scene.load(b);
}

// The runs of one colour along a row, as "x0-x1" with x1 exclusive.
std::string runs(const TextScene& scene, int y, uint32_t color) {
    std::string out;
    int x = 0;
    while (x < scene.frame.width) {
        if (scene.pixel(x, y) != color) {
            ++x;
            continue;
        }
        int start = x;
        while (x < scene.frame.width && scene.pixel(x, y) == color)
            ++x;
        out += (out.empty() ? "" : " ") + std::to_string(start) + "-" + std::to_string(x);
    }
    return out;
}

TEST(StaticText, GlyphsStandOnTheBaselineAtThePenAndAdvanceIt) {
    TextScene scene(100, 40);
    TextBuilder t;
    t.font(kFontId, 20).color(kRed).x(10).y(30).glyphs({{0, 30}, {1, 30}, {0, 0}});
    loadText(scene, t);
    scene.add(kTextId);
    scene.render();
    // Glyph 0 is a full square of the height, glyph 1 its left half; the baseline is at y = 30.
    for (int y : {10, 20, 29})
        EXPECT_EQ(runs(scene, y, kRedPixel), "10-30 40-50 70-90") << y;
    EXPECT_EQ(runs(scene, 9, kRedPixel), "");
    EXPECT_EQ(runs(scene, 30, kRedPixel), "");
}

TEST(StaticText, RecordsKeepFontHeightColourAndPenUntilTheyChangeThem) {
    TextScene scene(100, 80);
    TextBuilder t;
    t.font(kFontId, 20).color(kRed).x(0).y(20).glyphs({{0, 25}});
    t.x(50).glyphs({{0, 0}});                    // only x: font, height, colour and y stay
    t.color(kBlue).y(60).glyphs({{0, 0}});       // x stays at 50
    t.font(kFontId, 10).x(80).glyphs({{0, 0}});  // a new height
    t.x(60).glyphs({{1, -40}, {1, 0}});          // negative advances move left
    loadText(scene, t);
    scene.add(kTextId);
    scene.render();
    EXPECT_EQ(runs(scene, 10, kRedPixel), "0-20 50-70");
    EXPECT_EQ(runs(scene, 45, kBluePixel), "50-70");
    EXPECT_EQ(runs(scene, 55, kBluePixel), "20-25 50-70 80-90");
}

TEST(StaticText, TextMatrixInstanceMatrixAndSupersamplingCompose) {
    for (int factor : {1, 2, 4}) {
        SCOPED_TRACE(factor);
        TextScene scene(80, 60, factor);
        TextBuilder t;
        t.matrix = Matrix{2 * kFixedOne, 0, 0, 2 * kFixedOne, 10, 0};
        t.font(kFontId, 10).color(kRed).x(0).y(10).glyphs({{0, 15}, {0, 0}});
        loadText(scene, t);
        Matrix instance;
        instance.ty = 10;
        scene.add(kTextId, instance);
        scene.render();
        // Text space (0..10, 0..10) and (15..25, 0..10), doubled, moved 10 right and 10 down.
        EXPECT_EQ(runs(scene, 15, kRedPixel), "10-30 40-60");
        EXPECT_EQ(runs(scene, 29, kRedPixel), "10-30 40-60");
        EXPECT_EQ(runs(scene, 9, kRedPixel), "");
        EXPECT_EQ(runs(scene, 30, kRedPixel), "");
    }
}

TEST(StaticText, ColoursPassTheTransformAndArePremultiplied) {
    struct Case {
        const char* name;
        int code;
        RGBA color;
        ColorTransform transform;
        ColorChannels expected;  // blue, green, red, alpha
        bool transparent;
    };
    ColorTransform halfRedAndAlpha;
    halfRedAndAlpha.flags = ColorTransform::kHasMultiply;
    halfRedAndAlpha.redMul = 128;
    halfRedAndAlpha.alphaMul = 128;
    const Case cases[] = {
        {"translucent", 33, packRGBA(10, 20, 30, 128), {}, {15, 10, 5, 128}, true},
        {"opaque", 33, packRGBA(10, 20, 30, 255), {}, {30, 20, 10, 255}, false},
        {"RGB form is opaque", 11, packRGBA(10, 20, 30, 0), {}, {30, 20, 10, 255}, false},
        {"transformed first", 33, packRGBA(200, 100, 50, 255), halfRedAndAlpha, {25, 50, 50, 127}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextScene scene(40, 40);
        TextBuilder t(c.code);
        t.font(kFontId, 20).color(c.color).y(20).glyphs({{0, 0}});
        loadText(scene, t);
        ShapeBuild& build = scene.add(kTextId, Matrix::identity(), c.transform);
        ASSERT_NE(build.styles, nullptr);
        EXPECT_EQ(build.styles->next, nullptr);
        EXPECT_EQ(build.styles->color, c.expected);
        EXPECT_EQ(build.styles->transparent, c.transparent);
    }
}

TEST(StaticText, FillsAreNumberedInOrderSoLaterColoursPaintOnTop) {
    TextScene scene(60, 40);
    TextBuilder t;
    t.font(kFontId, 20).color(kRed).y(20).glyphs({{0, 0}});
    t.color(kBlue).x(10).glyphs({{0, 0}});
    loadText(scene, t);
    ShapeBuild& build = scene.add(kTextId);
    scene.render();
    EXPECT_EQ(runs(scene, 10, kRedPixel), "0-10");
    EXPECT_EQ(runs(scene, 10, kBluePixel), "10-30");
    // Styles are listed newest first.
    ASSERT_NE(build.styles, nullptr);
    ASSERT_NE(build.styles->next, nullptr);
    EXPECT_EQ(build.styles->orderKey & 0xFFFF, 2u);
    EXPECT_EQ(build.styles->next->orderKey & 0xFFFF, 1u);
}

TEST(StaticText, WhatCannotBeDrawnStillMovesThePen) {
    struct Case {
        const char* name;
        std::function<void(TextBuilder&)> write;
        const char* red;  // the red runs of a row through the glyphs
    };
    const Case cases[] = {
        {"glyph index beyond the count",
         [](TextBuilder& t) {
             t.font(kFontId, 20).color(kRed).y(20).glyphs({{0, 30}, {7, 30}, {0, 0}});
         },
         "0-20 60-80"},
        {"unknown font",
         [](TextBuilder& t) {
             t.font(9, 20).color(kRed).y(20).glyphs({{0, 30}});
             t.font(kFontId, 20).glyphs({{0, 0}});
         },
         "30-50"},
        {"font id of a shape",
         [](TextBuilder& t) {
             t.font(kShapeId, 20).color(kRed).y(20).glyphs({{0, 30}});
             t.font(kFontId, 20).glyphs({{0, 0}});
         },
         "30-50"},
        {"glyphs before any colour",
         [](TextBuilder& t) {
             t.font(kFontId, 20).y(20).glyphs({{0, 30}});
             t.color(kRed).glyphs({{0, 0}});
         },
         "30-50"},
        {"glyph bits 0 give glyph 0",
         [](TextBuilder& t) {
             t.glyphBits = 0;
             t.font(kFontId, 20).color(kRed).y(20).glyphs({{1, 30}, {1, 0}});
         },
         "0-20 30-50"},
        {"advance bits 0 give no advance",
         [](TextBuilder& t) {
             t.advanceBits = 0;
             t.font(kFontId, 20).color(kRed).y(20).x(5).glyphs({{1, 30}, {1, 30}});
         },
         "5-15"},
        {"fields wider than 32 bits keep their low bits",
         [](TextBuilder& t) {
             t.glyphBits = 40;
             t.advanceBits = 40;
             t.font(kFontId, 20).color(kRed).y(20).x(60).glyphs({{1, -30}, {0, 0}});
         },
         "30-50 60-70"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextScene scene(100, 40);
        TextBuilder t;
        c.write(t);
        loadText(scene, t);
        scene.add(kTextId);
        scene.render();
        EXPECT_EQ(runs(scene, 10, kRedPixel), c.red);
    }
}

TEST(StaticText, AMaskClipsToTheGlyphsWhateverTheColours) {
    TextScene scene(60, 40);
    TextBuilder t;
    t.font(kFontId, 20).color(packRGBA(0, 0, 255, 0)).y(20).glyphs({{0, 30}});
    t.color(kBlue).glyphs({{1, 0}});
    loadText(scene, t);
    ShapeBuild& mask = scene.add(kTextId, Matrix::identity(), ColorTransform::identity(), true);
    // One clip layer and no colour fills.
    ASSERT_NE(mask.styles, nullptr);
    EXPECT_EQ(mask.styles->kind, FillKind::Clip);
    EXPECT_EQ(mask.styles->next, nullptr);
    scene.addRectangle(Rect{0, 60, 0, 40}, kRed);
    scene.render();
    EXPECT_EQ(runs(scene, 10, kRedPixel), "0-20 30-40");
    EXPECT_EQ(runs(scene, 30, kRedPixel), "");
    EXPECT_EQ(scene.pixel(25, 10), kWhitePixel);
}

TEST(StaticText, HitTestsFollowTheGlyphs) {
    TextScene scene(60, 40);
    TextBuilder t;
    t.font(kFontId, 20).color(kRed).y(20).glyphs({{0, 30}, {1, 0}});
    loadText(scene, t);
    const ShapeBuild& build = scene.add(kTextId);
    EXPECT_TRUE(hitTestShapeBuild(build, Point{5, 10}));
    EXPECT_FALSE(hitTestShapeBuild(build, Point{25, 10}));  // between the glyphs
    EXPECT_TRUE(hitTestShapeBuild(build, Point{35, 10}));
    EXPECT_FALSE(hitTestShapeBuild(build, Point{45, 10}));  // right of the half glyph
    EXPECT_FALSE(hitTestShapeBuild(build, Point{5, 25}));   // below the baseline
}

// Every cut of the text body and of the font body builds and renders without reading past its tag
// (the sanitizer build checks the reads). A cut text still draws whole glyphs only; a cut glyph
// outline may be left open, so only the text cuts are checked by their pixels.
TEST(StaticText, CutTextsAndFontsStayInsideTheirTags) {
    TextBuilder t(33);
    t.font(kFontId, 20).color(kRed).x(5).y(20).glyphs({{0, 30}, {1, 30}});
    t.color(kBlue).y(40).glyphs({{1, 12}, {0, 0}});
    const std::vector<uint8_t> text = t.body().data();
    const FontBuilder f = squareFont();
    const std::vector<uint8_t> font = f.font2Body().data();
    for (size_t cut = 0; cut <= text.size() + font.size(); ++cut) {
        bool textCut = cut < text.size();
        ByteWriter textBody, fontBody;
        textBody.bytes(std::span(text.data(), textCut ? cut : text.size()));
        fontBody.bytes(std::span(font.data(), textCut ? font.size() : cut - text.size()));
        MovieBuilder b;
        b.defineFont2(kFontId, f.font2Flags(), f.name, 2, fontBody);
        b.defineText(33, kTextId, kTextBounds, textBody);
        TextScene scene(60, 50);
        scene.load(b);
        scene.add(kTextId);
        scene.render();
        if (!textCut) continue;
        for (int y : {0, 10, 19, 20, 30, 45}) {
            EXPECT_EQ(scene.countInRow(y, 0, 60, kRedPixel) + scene.countInRow(y, 0, 60, kBluePixel) +
                          scene.countInRow(y, 0, 60, kWhitePixel),
                      60)
                << cut;
        }
    }
}

}  // namespace
}  // namespace brainmark
