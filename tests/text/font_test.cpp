#include "text/font.h"

#include <cstring>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "format/dictionary.h"
#include "tests/text/text_fixture.h"

namespace brainmark {
namespace {

// Whether the glyph's reader starts at exactly the bytes the builder wrote for it.
bool shapeStartsWith(const Font& font, uint32_t glyph, const ShapeBuilder& outline) {
    ByteWriter expected = outline.glyphBody();
    TagReader shape = font.glyphShape(glyph);
    return !shape.overrun && shape.remaining() >= expected.size() &&
           std::memcmp(shape.here(), expected.data().data(), expected.size()) == 0;
}

TEST(Font, SecondFormTablesReadBack) {
    struct Case {
        const char* name;
        bool wideOffsets;
        uint16_t lastCode;  // above 255 makes the codes wide
    };
    for (const Case& c :
         {Case{"narrow", false, 'z'}, Case{"wide offsets", true, 'z'}, Case{"wide codes", false, 0x3042}}) {
        SCOPED_TRACE(c.name);
        const ShapeBuilder outlines[] = {glyphRectangle(0, -700, 300, 700),
                                         glyphRectangle(10, -500, 600, 500),
                                         glyphRectangle(0, -900, 100, 1000)};
        FontBuilder f;
        f.name = "Arial";
        f.bold = true;
        f.wideOffsets = c.wideOffsets;
        f.ascent = 900;
        f.descent = 200;
        f.addGlyph(outlines[0], 'a', 300);
        f.addGlyph(outlines[1], 'm', 600);
        f.addGlyph(outlines[2], c.lastCode, 500);
        MovieBuilder b;
        f.defineFont2(b, 1);
        LoadedMovie m(b);
        Font font(m.find(1));
        ASSERT_TRUE(font.isFont());
        EXPECT_EQ(font.glyphCount(), 3u);
        EXPECT_EQ(font.name(), "Arial");
        EXPECT_EQ(font.styleBits(), FontStyle::kBold);
        for (uint32_t i = 0; i < 3; ++i)
            EXPECT_TRUE(shapeStartsWith(font, i, outlines[i])) << i;
        EXPECT_TRUE(font.glyphShape(3).overrun);
        EXPECT_EQ(font.glyphIndexForCode('a'), 0);
        EXPECT_EQ(font.glyphIndexForCode('m'), 1);
        EXPECT_EQ(font.glyphIndexForCode(c.lastCode), 2);
        EXPECT_EQ(font.glyphIndexForCode('b'), Font::kNoGlyph);
        EXPECT_EQ(font.glyphIndexForCode(0), Font::kNoGlyph);
        ASSERT_TRUE(font.hasLayout());
        EXPECT_EQ(font.fontAscent(), 900);
        EXPECT_EQ(font.fontDescent(), 200);
        EXPECT_EQ(font.glyphAdvance(0), 300);
        EXPECT_EQ(font.glyphAdvance(1), 600);
        EXPECT_EQ(font.glyphAdvance(2), 500);
        EXPECT_EQ(font.glyphAdvance(3), 0);
    }
}

TEST(Font, FirstFormTakesNameStyleAndCodesFromTheFirstInformation) {
    for (bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "wide codes" : "byte codes");
        FontBuilder f;
        f.name = "Serif";
        f.italic = true;
        f.japanese = true;
        const ShapeBuilder first = glyphRectangle(0, -1024, 1024, 1024);
        f.addGlyph(first, wide ? 0x8140 : 'A');
        f.addGlyph(glyphRectangle(0, -10, 10, 10), 'B');
        FontBuilder later;
        later.name = "Later";
        later.bold = true;
        MovieBuilder b;
        f.defineFont(b, 1);
        f.defineFontInfo(b, 1);
        later.defineFontInfo(b, 1);
        LoadedMovie m(b);
        Font font(m.find(1));
        EXPECT_EQ(font.glyphCount(), 2u);
        EXPECT_TRUE(shapeStartsWith(font, 0, first));
        EXPECT_EQ(font.name(), "Serif");
        EXPECT_EQ(font.styleBits(), FontStyle::kItalic | FontStyle::kJapanese);
        ASSERT_EQ(font.codeCount(), 2u);
        EXPECT_EQ(font.glyphCode(0), wide ? 0x8140 : 'A');
        EXPECT_EQ(font.glyphCode(1), 'B');
        // The first form has no layout: metrics read as zero.
        EXPECT_FALSE(font.hasLayout());
        EXPECT_EQ(font.glyphAdvance(0), 0);
        EXPECT_EQ(font.fontAscent(), 0);
        // The later information still names the font.
        EXPECT_EQ(m.movie.dictionary.findFontByName(FontStyle::kBold, "later"), m.find(1));
    }
}

TEST(Font, AnythingButAFontOpensWithoutGlyphs) {
    MovieBuilder b;
    b.defineShape(2, 1, Rect{0, 10, 0, 10}, ByteWriter{}.u8(0).u8(0).u8(0).u8(0));
    LoadedMovie m(b);
    for (const Character* c : {m.find(1), static_cast<const Character*>(nullptr)}) {
        Font font(c);
        EXPECT_FALSE(font.isFont());
        EXPECT_EQ(font.glyphCount(), 0u);
        EXPECT_TRUE(font.glyphShape(0).overrun);
        EXPECT_EQ(font.glyphIndexForCode('A'), Font::kNoGlyph);
    }
}

struct TableCase {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> change;
    int glyphs;  // -1: any number the offset table can hold
    bool codes;
    bool layout;
};

void patchU16(std::vector<uint8_t>& bytes, size_t at, uint16_t value) {
    bytes[at] = static_cast<uint8_t>(value);
    bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

TEST(Font, SecondFormTablesAreCheckedAgainstTheTag) {
    const FontBuilder f = squareFont();
    const size_t whole = f.font2Body().size();
    const size_t codes = whole - 12;  // two byte codes, then 6 bytes of metrics and two advances
    const TableCase cases[] = {
        {"whole", [](auto&) {}, 2, true, true},
        {"last advance cut", [&](auto& b) { b.resize(whole - 1); }, 2, true, false},
        {"code table cut", [&](auto& b) { b.resize(codes + 1); }, 2, false, false},
        {"only the glyph offsets", [](auto& b) { b.resize(4); }, 0, false, false},
        {"second glyph outside", [](auto& b) { patchU16(b, 2, 0xFFFF); }, 1, true, true},
        {"first glyph outside", [](auto& b) { patchU16(b, 0, 0x8000); }, 0, true, true},
        {"code table outside", [](auto& b) { patchU16(b, 4, 0xFFF0); }, 2, false, false},
        {"nothing after the count", [](auto& b) { b.clear(); }, 0, false, false},
    };
    for (const TableCase& c : cases) {
        SCOPED_TRACE(c.name);
        ByteWriter body = f.font2Body();
        c.change(body.data());
        MovieBuilder b;
        b.defineFont2(1, f.font2Flags(), f.name, 2, body);
        LoadedMovie m(b);
        Font font(m.find(1));
        ASSERT_TRUE(font.isFont());
        EXPECT_EQ(font.glyphCount(), static_cast<uint32_t>(c.glyphs));
        EXPECT_EQ(font.hasCodes(), c.codes);
        EXPECT_EQ(font.hasLayout(), c.layout);
        EXPECT_EQ(font.glyphAdvance(0), c.layout ? 1024 : 0);
        EXPECT_EQ(font.glyphIndexForCode('B'), c.codes ? 1 : Font::kNoGlyph);
    }
}

TEST(Font, SecondFormCountsAndFlagsThatTheTablesDoNotBear) {
    FontBuilder f = squareFont();
    // A glyph count beyond what the tag holds: no code table or layout can follow the offsets.
    {
        MovieBuilder b;
        b.defineFont2(1, f.font2Flags(), f.name, 1000, f.font2Body());
        LoadedMovie m(b);
        Font font(m.find(1));
        EXPECT_LE(font.glyphCount(), f.font2Body().size() / 2);
        EXPECT_FALSE(font.hasCodes());
        EXPECT_FALSE(font.hasLayout());
    }
    // The layout flag without layout tables.
    {
        f.layout = false;
        MovieBuilder b;
        b.defineFont2(1, f.font2Flags() | FontFlags::kHasLayout, f.name, 2, f.font2Body());
        LoadedMovie m(b);
        Font font(m.find(1));
        EXPECT_EQ(font.glyphCount(), 2u);
        EXPECT_TRUE(font.hasCodes());
        EXPECT_FALSE(font.hasLayout());
        EXPECT_FALSE(findFieldFont(m.movie.dictionary, "Squares", 0).isFont());
    }
    // No glyphs at all: an empty code table finds nothing, and the metrics are still there.
    {
        FontBuilder empty;
        empty.ascent = 5;
        MovieBuilder b;
        empty.defineFont2(b, 1);
        LoadedMovie m(b);
        Font font(m.find(1));
        EXPECT_EQ(font.glyphCount(), 0u);
        EXPECT_EQ(font.glyphIndexForCode(0), Font::kNoGlyph);
        EXPECT_TRUE(font.hasLayout());
        EXPECT_EQ(font.fontAscent(), 5);
    }
}

TEST(Font, FirstFormTablesAreCheckedAgainstTheTag) {
    const FontBuilder f = squareFont();
    const TableCase cases[] = {
        {"whole", [](auto&) {}, 2, true, false},
        {"second glyph outside", [](auto& b) { patchU16(b, 2, 0x7FFF); }, 1, true, false},
        // The count is the first offset over two; the table cannot be longer than the tag.
        {"first offset beyond the tag", [](auto& b) { patchU16(b, 0, 0xFFFE); }, 0, false, false},
        {"empty", [](auto& b) { b.clear(); }, 0, true, false},
    };
    for (const TableCase& c : cases) {
        SCOPED_TRACE(c.name);
        ByteWriter body = f.font1Body();
        c.change(body.data());
        MovieBuilder b;
        b.defineFont(1, body);
        f.defineFontInfo(b, 1);
        LoadedMovie m(b);
        Font font(m.find(1));
        EXPECT_EQ(font.glyphCount(), static_cast<uint32_t>(c.glyphs));
        // The codes need an entry for every glyph the offsets announce.
        EXPECT_EQ(font.hasCodes(), c.codes);
        EXPECT_EQ(font.name(), "Squares");
    }
    // Information whose code table is short of the glyph count keeps its name but gives no codes; one
    // whose name runs past its tag is not taken at all.
    MovieBuilder b;
    f.defineFont(b, 1);
    b.defineFontInfo(1, "Short", 0, ByteWriter{}.u8('A'));
    f.defineFont(b, 2);
    b.tag(13, ByteWriter{}.u16(2).u8(40).text("Cut"));
    LoadedMovie m(b);
    Font shortCodes(m.find(1));
    EXPECT_EQ(shortCodes.name(), "Short");
    EXPECT_FALSE(shortCodes.hasCodes());
    Font cutName(m.find(2));
    EXPECT_EQ(cutName.name(), "");
    EXPECT_EQ(cutName.glyphCount(), 2u);
}

TEST(Font, FieldFontsAreFoundByExportOrNameAndNeedLayout) {
    FontBuilder plain = squareFont();
    plain.name = "Arial";
    FontBuilder bold = plain;
    bold.bold = true;
    FontBuilder noLayout = squareFont();
    noLayout.name = "Plain";
    noLayout.layout = false;
    FontBuilder firstForm = squareFont();
    firstForm.name = "Times";
    FontBuilder clash = squareFont();
    clash.name = "Clash";

    MovieBuilder b;
    plain.defineFont2(b, 1);
    bold.defineFont2(b, 2);
    plain.defineFont2(b, 3);  // the same name and style again
    firstForm.defineFont(b, 4);
    firstForm.defineFontInfo(b, 4);
    noLayout.defineFont2(b, 5);
    b.defineShape(2, 6, Rect{0, 1, 0, 1}, ByteWriter{}.u8(0).u8(0).u8(0).u8(0));
    clash.defineFont2(b, 7);
    b.exportNames({{2, "exported"}, {6, "Clash"}});
    LoadedMovie m(b);

    struct Case {
        const char* face;
        uint32_t style;
        int id;  // 0: no field font
    };
    const Case cases[] = {
        {"Arial", 0, 1},
        {"arial", 0, 1},                   // names compare without case
        {"ARIAL", FontStyle::kBold, 2},    // bold is a key of its own
        {"Arial", 0x08, 1},                // style bits outside the key are ignored
        {"Arial", FontStyle::kItalic, 0},  // no italic Arial
        {"exported", 0, 2},                // export names come first
        {"Times", 0, 0},                   // the first form never qualifies
        {"Plain", 0, 0},                   // nor a font without layout
        {"Clash", 0, 0},                   // the export names a shape, which ends the search
        {"Missing", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.face << " " << c.style);
        Font font = findFieldFont(m.movie.dictionary, c.face, c.style);
        if (c.id == 0) {
            EXPECT_FALSE(font.isFont());
        } else {
            EXPECT_EQ(font.character(), m.find(static_cast<uint16_t>(c.id)));
            EXPECT_EQ(font.glyphIndexForCode('B'), 1);
        }
    }
}

}  // namespace
}  // namespace brainmark
