#include "format/dictionary.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/library_host.h"
#include "core/movie.h"
#include "tools/moviekit/movie_builder.h"

namespace brainmark {
namespace {

const Rect kBox{-20, 400, 0, 300};

// Loads a built movie whole and runs its definition tags.
struct LoadedMovie {
    explicit LoadedMovie(const MovieBuilder& builder, LibraryHost* libraries = nullptr, std::string url = {})
        : bytes(builder.build()), movie(libraries) {
        movie.url = std::move(url);
        movie.writeData(bytes.data(), bytes.size());
        movie.defineAll();
    }
    Dictionary& dictionary() { return movie.dictionary; }
    Character* find(uint16_t id) { return movie.dictionary.findCharacter(id); }
    // Offset of a pointer into the movie buffer.
    long offset(const uint8_t* p) const { return p - movie.data(); }

    std::vector<uint8_t> bytes;
    Movie movie;
};

TEST(Dictionary, DefinitionTagsRecordKindBoundsAndBody) {
    struct Case {
        int code;
        CharacterKind kind;
        bool hasBounds;
    };
    const Case cases[] = {
        {2, CharacterKind::Shape, true},       {22, CharacterKind::Shape, true},
        {32, CharacterKind::Shape, true},      {11, CharacterKind::StaticText, true},
        {33, CharacterKind::StaticText, true}, {6, CharacterKind::Bitmap, false},
        {21, CharacterKind::Bitmap, false},    {35, CharacterKind::Bitmap, false},
        {20, CharacterKind::Bitmap, false},    {36, CharacterKind::Bitmap, false},
    };
    for (const Case& c : cases) {
        MovieBuilder b;
        ByteWriter rest;
        rest.u8(0xA1).u8(0xA2).u8(0xA3);
        if (c.hasBounds) {
            b.defineShape(c.code, 7, kBox, rest);
        } else {
            b.tag(c.code, ByteWriter{}.u16(7).bytes(rest), TagList::Header::Short);  // not the long form
        }
        b.showFrame();
        LoadedMovie m(b);
        Character* ch = m.find(7);
        ASSERT_NE(ch, nullptr) << c.code;
        EXPECT_EQ(ch->kind, c.kind) << c.code;
        EXPECT_EQ(ch->tagCode, c.code);
        EXPECT_EQ(&ch->dictionary->owner(), &m.movie);
        EXPECT_EQ(ch->bounds, c.hasBounds ? kBox : Rect::empty()) << c.code;
        // The body is exactly what follows the recorded fields, up to the tag end.
        ASSERT_EQ(ch->data.size(), 3u) << c.code;
        EXPECT_EQ(ch->data.begin[0], 0xA1);
        EXPECT_EQ(m.offset(ch->data.end),
                  static_cast<long>(m.bytes.size()) - 4);  // show frame and End follow
        TagReader body = ch->reader();
        body.skip(3);
        EXPECT_EQ(body.readU8(), 0);
        EXPECT_TRUE(body.overrun);
    }
}

TEST(Dictionary, KindSpecificFields) {
    MovieBuilder b;
    b.defineMorphShape(1, kBox, Rect{1, 2, 3, 4}, ByteWriter{}.u8(9))
        .defineButton(2, ByteWriter{}.u8(0))
        .defineButton2(3, 0x01, ByteWriter{}.u16(0))
        .defineSound(4, 0x2E, 1152, std::vector<uint8_t>{1, 2, 3}, 0x1234)
        .defineSound(5, 0x3C, 10, std::vector<uint8_t>{1, 2})
        .defineSound(6, 0x40, 10, std::vector<uint8_t>{1, 2})
        .defineSprite(7, TagList{}.showFrame().showFrame().showFrame())
        .defineFont2(8, 0x0081 | 0x0500, "Sans", 2, ByteWriter{}.u16(6).u16(6).u16(6))
        .defineFont(9, ByteWriter{}.u16(2));
    LoadedMovie m(b);

    Character* morph = m.find(1);
    EXPECT_EQ(morph->bounds, kBox);
    EXPECT_EQ(morph->morph.endBounds, (Rect{1, 2, 3, 4}));
    EXPECT_EQ(morph->data.size(), 1u);

    EXPECT_EQ(m.find(2)->button.flags, 0);
    EXPECT_EQ(m.find(2)->data.size(), 1u);
    EXPECT_EQ(m.find(3)->button.flags, 1);
    EXPECT_EQ(m.find(3)->data.size(), 2u);

    Character* mpeg = m.find(4);
    EXPECT_EQ(mpeg->sound.format, 0x2E);
    EXPECT_EQ(mpeg->sound.sampleCount, 1152u);
    EXPECT_EQ(mpeg->sound.extra, 0x1234);
    EXPECT_EQ(mpeg->data.size(), 3u);
    EXPECT_EQ(m.find(5)->sound.extra, 0);
    EXPECT_EQ(m.find(5)->data.size(), 2u);
    EXPECT_EQ(m.find(6), nullptr);  // compression code 4 is not kept

    Character* sprite = m.find(7);
    EXPECT_EQ(sprite->sprite.frameCount, 3);
    EXPECT_EQ(sprite->sprite.bodyLength, 8u);  // three show frames and the End tag
    EXPECT_EQ(sprite->data.size(), 8u);

    Character* font2 = m.find(8);
    EXPECT_EQ(font2->font.flags, 0x0581);
    EXPECT_EQ(font2->font.glyphCount, 2);
    EXPECT_EQ(font2->font.nameToOffsetTable, 1 + 4 + 2);
    EXPECT_EQ(font2->data.size(), 6u);  // the offset table onwards
    EXPECT_EQ(m.dictionary().findFontByName(0x01, "SANS"), font2);
    EXPECT_EQ(m.find(9)->font.glyphCount, 0);
}

TEST(Dictionary, FirstDefinitionWins) {
    MovieBuilder b;
    b.defineShape(2, 5, kBox).defineShape(32, 5, Rect{0, 1, 0, 1}).showFrame();
    LoadedMovie m(b);
    EXPECT_EQ(m.find(5)->tagCode, 2);
    EXPECT_EQ(m.find(5)->bounds, kBox);
    EXPECT_EQ(m.dictionary().characterCount(), 1u);
    // Running the tags again (a backward seek) changes nothing.
    m.movie.reset();
    m.movie.writeData(m.bytes.data(), m.bytes.size());
    m.movie.defineAll();
    EXPECT_EQ(m.find(5)->tagCode, 2);
}

TEST(Dictionary, FreedIdsCanBeDefinedAgain) {
    MovieBuilder b;
    b.defineShape(2, 5, kBox)
        .exportNames({{5, "five"}})
        .freeCharacter(5)
        .defineShape(32, 5, Rect{0, 1, 0, 1});
    LoadedMovie m(b);
    EXPECT_EQ(m.find(5)->tagCode, 32);
    EXPECT_EQ(m.dictionary().findExport("five"), nullptr);
    EXPECT_EQ(m.dictionary().characterCount(), 1u);
}

TEST(Dictionary, ACharacterInUseOutlivesItsFreeing) {
    MovieBuilder b;
    b.defineShape(2, 5, kBox);
    LoadedMovie m(b);
    Character* shape = m.find(5);
    m.dictionary().retain(shape);
    m.dictionary().freeCharacter(5);
    EXPECT_EQ(m.find(5), nullptr);
    EXPECT_EQ(m.dictionary().characterCount(), 1u);
    EXPECT_EQ(shape->bounds, kBox);  // still readable by its user
    Character* replacement = m.dictionary().defineCharacter(5);
    ASSERT_NE(replacement, nullptr);
    m.dictionary().release(shape);
    EXPECT_EQ(m.dictionary().characterCount(), 1u);
    EXPECT_EQ(m.find(5), replacement);
}

TEST(Dictionary, ReferringTagsAttachToTheRightKindOnce) {
    MovieBuilder b;
    std::vector<uint8_t> tables1{1, 2}, tables2{3};
    b.defineButton(1)
        .defineShape(2, 2, kBox)
        .defineFont(3, ByteWriter{}.u16(2))
        .buttonSound(1, ByteWriter{}.u16(0xAAAA))
        .buttonSound(1, ByteWriter{}.u16(0xBBBB))
        .buttonSound(2, ByteWriter{}.u16(0xCCCC))
        .buttonColorTransform(1, ColorTransform{})
        .buttonColorTransform(9, ColorTransform{})
        .defineFontInfo(3, "Serif", 0x06, ByteWriter{}.u8('a'))
        .defineFontInfo(3, "Mono", 0x20, ByteWriter{}.u8('b'))
        .defineFontInfo(2, "Shape", 0, ByteWriter{})
        .jpegTables(tables1)
        .jpegTables(tables2);
    LoadedMovie m(b);
    Character* button = m.find(1);
    ASSERT_TRUE(button->button.sounds);
    EXPECT_EQ(button->button.sounds.begin[0], 0xAA);
    EXPECT_TRUE(button->button.colorTransform);
    EXPECT_EQ(m.find(2)->kind, CharacterKind::Shape);

    Character* font = m.find(3);
    ASSERT_TRUE(font->font.information);
    EXPECT_EQ(font->font.information.begin[0], 5);  // the first information: name length of "Serif"
    // Both names enter the name table, with styles from their flags (bold+italic, japanese).
    EXPECT_EQ(m.dictionary().findFontByName(0x03, "serif"), font);
    EXPECT_EQ(m.dictionary().findFontByName(0x40, "Mono"), font);
    EXPECT_EQ(m.dictionary().findFontByName(0x00, "Serif"), nullptr);
    EXPECT_EQ(m.dictionary().findFontByName(0x00, "Shape"), nullptr);

    ASSERT_TRUE(m.dictionary().jpegTables);
    EXPECT_EQ(m.dictionary().jpegTables.size(), 2u);
}

TEST(Dictionary, FirstFontUnderANameWins) {
    MovieBuilder b;
    b.defineFont2(1, 0x01, "Sans", 0).defineFont2(2, 0x01, "sans", 0).defineFont2(3, 0x00, "Sans", 0);
    LoadedMovie m(b);
    EXPECT_EQ(m.dictionary().findFontByName(0x01, "Sans"), m.find(1));
    EXPECT_EQ(m.dictionary().findFontByName(0x00, "SANS"), m.find(3));
}

TEST(Dictionary, EditTextWithoutOutlinesNeedsDeviceText) {
    for (uint16_t flags : {uint16_t{0x0100}, uint16_t{0x0001}}) {
        MovieBuilder b;
        b.defineEditText(1, kBox, flags, ByteWriter{}.u16(0).u16(240).string(""));
        LoadedMovie m(b);
        EXPECT_EQ(m.find(1)->kind, CharacterKind::EditText);
        EXPECT_EQ(m.find(1)->bounds, kBox);
        EXPECT_EQ(m.dictionary().usesDeviceText, flags != 0x0100) << flags;
    }
}

TEST(Dictionary, ExportNamesCompareWithoutCase) {
    MovieBuilder b;
    b.defineShape(2, 1, kBox).exportNames({{1, "Star"}, {99, "missing"}});
    LoadedMovie m(b);
    EXPECT_EQ(m.dictionary().findExport("sTAR"), m.find(1));
    EXPECT_EQ(m.find(1)->exportName, "Star");
    EXPECT_EQ(m.dictionary().findExport("missing"), nullptr);
}

TEST(Dictionary, TruncatedBodiesAreReadOnlyToTheirTagEnd) {
    MovieBuilder b;
    b.tag(2, ByteWriter{}.u16(1).u8(0xF8))  // a rectangle that needs 21 bytes, given 1
        .tag(48, ByteWriter{}.u16(2).u8(0).u8(0).u8(200).text("abc"))  // name runs past the tag
        .tag(56, ByteWriter{}.u16(3).u16(1).text("unterminated"))
        .tag(14, ByteWriter{}.u16(4).u8(0x2E))
        .tag(39, ByteWriter{}.u8(5))  // too short even for its id
        .showFrame();
    LoadedMovie m(b);
    ASSERT_NE(m.find(1), nullptr);
    EXPECT_EQ(m.find(1)->data.size(), 0u);
    EXPECT_EQ(m.dictionary().findFontByName(0, "abc"), nullptr);
    EXPECT_EQ(m.dictionary().findExport("unterminated"), nullptr);
    EXPECT_EQ(m.find(4)->sound.sampleCount, 0u);
    EXPECT_EQ(m.find(5), nullptr);
    EXPECT_EQ(m.movie.lastLoadedFrame, Movie::kAllFramesLoaded);
}

TEST(Dictionary, PrivateRecordsTakeNoIdsFromTheMovie) {
    MovieBuilder b;
    b.defineShape(2, 0xFFFE, kBox).defineShape(2, 0xFFFD, kBox).defineShape(2, 0xFFFC, kBox);
    LoadedMovie m(b);
    Character* root = m.dictionary().levelRoot();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->kind, CharacterKind::LevelRoot);
    EXPECT_TRUE(root->isPrivate);
    EXPECT_EQ(m.dictionary().levelRoot(), root);
    Character* temporary = m.dictionary().createPrivate(CharacterKind::LoadedMovie);
    EXPECT_EQ(m.find(0xFFFE)->kind, CharacterKind::Shape);
    EXPECT_EQ(m.find(0xFFFD)->kind, CharacterKind::Shape);
    EXPECT_EQ(m.find(0xFFFC)->kind, CharacterKind::Shape);
    m.dictionary().destroyPrivate(temporary);
    EXPECT_EQ(m.dictionary().characterCount(), 4u);
}

// Libraries by URL; a test decides when each has arrived.
class FakeLibraries : public LibraryHost {
  public:
    int findLibrary(std::string_view url) override {
        for (size_t i = 0; i < urls.size(); ++i) {
            if (equalsCaseless(urls[i], url)) return static_cast<int>(i);
        }
        return -1;
    }
    int loadLibrary(std::string_view url) override {
        urls.emplace_back(url);
        return static_cast<int>(urls.size() - 1);
    }
    Movie* library(int number) override {
        auto it = arrived.find(number);
        return it == arrived.end() ? nullptr : &it->second->movie;
    }
    // The library with this number arrives whole.
    void arrive(int number, const MovieBuilder& builder) {
        auto loaded = std::make_unique<LoadedMovie>(builder);
        loaded->movie.dictionary.definitionsOnly = true;
        loaded->movie.libraryComplete = true;
        arrived[number] = std::move(loaded);
    }

    std::vector<std::string> urls;
    std::map<int, std::unique_ptr<LoadedMovie>> arrived;
};

MovieBuilder libraryMovie() {
    MovieBuilder lib;
    lib.defineShape(2, 1, kBox).defineShape(32, 2, Rect{0, 5, 0, 5}).exportNames({{1, "Star"}, {2, "dot"}});
    return lib;
}

TEST(Import, WaitsForItsLibraryThenAliasesTheExportedCharacters) {
    FakeLibraries libraries;
    MovieBuilder b;
    b.defineShape(2, 12, kBox)
        .importNames("lib/shapes.qzv", {{10, "star"}, {11, "nothing"}, {12, "dot"}, {13, "DOT"}})
        .defineShape(2, 20, kBox)
        .showFrame();
    LoadedMovie m(b, &libraries, "http://host/movies/main.qzv");
    ASSERT_EQ(libraries.urls.size(), 1u);
    EXPECT_EQ(libraries.urls[0], "http://host/movies/lib/shapes.qzv");
    EXPECT_TRUE(m.movie.importPending());
    EXPECT_EQ(m.find(20), nullptr);  // the tags after the import wait too
    EXPECT_EQ(m.find(10), nullptr);

    libraries.arrive(0, libraryMovie());
    EXPECT_FALSE(m.movie.importPending());
    Movie& library = libraries.arrived[0]->movie;
    EXPECT_EQ(m.find(10), library.dictionary.findCharacter(1));
    EXPECT_EQ(m.dictionary().findDefined(10)->kind, CharacterKind::ImportAlias);
    EXPECT_EQ(m.find(11), nullptr);                         // not exported by the library
    EXPECT_EQ(&m.find(12)->dictionary->owner(), &m.movie);  // already defined here: kept
    EXPECT_EQ(m.find(13), library.dictionary.findCharacter(2));
    EXPECT_EQ(library.dictionary.findCharacter(1)->useCount, 1u);
    EXPECT_TRUE(m.movie.defineAll());
    EXPECT_NE(m.find(20), nullptr);
}

TEST(Import, ResolvesAtOnceFromALibraryThatHasArrived) {
    FakeLibraries libraries;
    libraries.loadLibrary("http://host/lib.qzv");
    libraries.arrive(0, libraryMovie());
    MovieBuilder b;
    b.importNames("HTTP://HOST/LIB.QZV", {{5, "Star"}});
    LoadedMovie m(b, &libraries, "http://host/main.qzv");
    EXPECT_EQ(libraries.urls.size(), 1u);
    EXPECT_FALSE(m.movie.importPending());
    EXPECT_EQ(m.find(5), libraries.library(0)->dictionary.findCharacter(1));
}

TEST(Import, AliasesOfAliasesLeadToTheRealCharacter) {
    FakeLibraries libraries;
    libraries.loadLibrary("http://host/base.qzv");
    libraries.arrive(0, libraryMovie());
    // The middle library imports from the base library and exports the alias again.
    MovieBuilder middle;
    middle.importNames("base.qzv", {{7, "Star"}}).exportNames({{7, "relayed"}});
    auto relay = std::make_unique<LoadedMovie>(middle, &libraries, "http://host/middle.qzv");
    relay->movie.libraryComplete = true;
    libraries.urls.emplace_back("http://host/middle.qzv");
    libraries.arrived[1] = std::move(relay);

    MovieBuilder b;
    b.importNames("middle.qzv", {{3, "relayed"}});
    LoadedMovie m(b, &libraries, "http://host/main.qzv");
    Character* star = libraries.library(0)->dictionary.findCharacter(1);
    EXPECT_EQ(m.find(3), star);
    EXPECT_EQ(m.find(3)->kind, CharacterKind::Shape);
}

TEST(Import, WithoutAPlayerIsIgnored) {
    MovieBuilder b;
    b.importNames("lib.qzv", {{1, "a"}}).defineShape(2, 2, kBox);
    LoadedMovie m(b);
    EXPECT_FALSE(m.movie.importPending());
    EXPECT_NE(m.find(2), nullptr);
}

}  // namespace
}  // namespace brainmark
