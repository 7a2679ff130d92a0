// Decoding bitmap characters: the lossless formats with their strides, colour tables and alpha, the
// JPEG forms against djpeg, and the lazy decode and release through the dictionary.

#include "render/bitmap_image.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "tests/render/bitmap_fixture.h"
#include "tools/moviekit/bitmap_builder.h"

namespace brainmark {
namespace {

constexpr int kLossless = 20;
constexpr int kLosslessAlpha = 36;

// An image decoded from a tag body; frees itself.
struct Decoded {
    BitmapImage image;
    bool ok = false;
    Decoded(int code, const std::vector<uint8_t>& body, const std::vector<uint8_t>& tables = {}) {
        ok = decodeBitmap(code, body, tables, image);
    }
    ~Decoded() { clearBitmapImage(image); }

    // The colour of a pixel as bytes blue, green, red, alpha from the low byte (16-bit pixels expanded).
    uint32_t at(int x, int y) const {
        const uint8_t* row = image.pixels + static_cast<size_t>(y) * image.stride;
        switch (image.format) {
            case BitmapImage::kBgra32: {
                uint32_t v;
                std::memcpy(&v, row + 4 * x, 4);
                return v;
            }
            case BitmapImage::kRgb15: {
                uint16_t w;
                std::memcpy(&w, row + 2 * x, 2);
                const auto e = [](uint32_t v) { return v ? v * 8 + 7 : 0; };
                return e(w & 31) | (e((w >> 5) & 31) << 8) | (e((w >> 10) & 31) << 16) | 0xFF000000;
            }
            default: {
                const int bits = 1 << image.format;
                const int bit = x * bits;
                const uint32_t index = (row[bit >> 3] >> (8 - bits - (bit & 7))) & ((1u << bits) - 1);
                return image.colors()[index];
            }
        }
    }
};

std::vector<uint8_t> body(const ByteWriter& w) {
    return w.data();
}

constexpr uint32_t bgra(uint32_t b, uint32_t g, uint32_t r, uint32_t a) {
    return b | (g << 8) | (r << 16) | (a << 24);
}

TEST(BitmapLossless, EveryFormatDecodesWithItsPaddedStride) {
    // Three pixels wide, so that every format pads its rows; two rows, so that the padding shows.
    const std::vector<RGBA> pixels = {packRGBA(255, 0, 0, 255),     packRGBA(0, 255, 0, 255),
                                      packRGBA(0, 0, 255, 255),     packRGBA(0, 0, 255, 255),
                                      packRGBA(255, 255, 255, 255), packRGBA(255, 0, 0, 255)};
    const uint32_t expected[6] = {bgra(0, 0, 255, 255), bgra(0, 255, 0, 255),     bgra(255, 0, 0, 255),
                                  bgra(255, 0, 0, 255), bgra(255, 255, 255, 255), bgra(0, 0, 255, 255)};
    struct Case {
        LosslessFormat format;
        int stride;
    };
    for (const Case& c : {Case{LosslessFormat::Indexed2, 4}, Case{LosslessFormat::Indexed4, 4},
                          Case{LosslessFormat::Indexed8, 4}, Case{LosslessFormat::Rgb15, 8},
                          Case{LosslessFormat::Rgb32, 12}}) {
        for (bool alpha : {false, true}) {
            SCOPED_TRACE(testing::Message() << "format " << int(c.format) << (alpha ? " with alpha" : ""));
            Decoded d(alpha ? kLosslessAlpha : kLossless,
                      body(losslessBitmapBody(c.format, 3, 2, pixels, alpha)));
            ASSERT_TRUE(d.ok);
            EXPECT_EQ(d.image.format, static_cast<uint8_t>(c.format));
            EXPECT_EQ(d.image.stride, c.stride);
            EXPECT_EQ(d.image.width, 3);
            EXPECT_EQ(d.image.height, 2);
            EXPECT_EQ(d.image.hasAlpha, alpha);
            for (int i = 0; i < 6; ++i)
                EXPECT_EQ(d.at(i % 3, i / 3), expected[i]) << "pixel " << i;
        }
    }
}

TEST(BitmapLossless, OneBitRowsPadToFourBytes) {
    std::vector<RGBA> pixels(40 * 2, packRGBA(0, 0, 0, 255));
    pixels[39] = pixels[40] = packRGBA(255, 255, 255, 255);
    Decoded d(kLossless, body(losslessBitmapBody(LosslessFormat::Indexed1, 40, 2, pixels, false)));
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.image.stride, 8);
    EXPECT_EQ(d.at(38, 0), bgra(0, 0, 0, 255));
    EXPECT_EQ(d.at(39, 0), bgra(255, 255, 255, 255));
    EXPECT_EQ(d.at(0, 1), bgra(255, 255, 255, 255));
}

TEST(BitmapLossless, SixteenBitWordsAreSwappedToLittleEndian) {
    // The file's big-endian 0x7C00 is pure red.
    Decoded d(kLossless,
              body(losslessBitmapBodyRaw(4, 1, 1, {}, zlibCompress(std::vector<uint8_t>{0x7C, 0x00, 0, 0}))));
    ASSERT_TRUE(d.ok);
    uint16_t word;
    std::memcpy(&word, d.image.pixels, 2);
    EXPECT_EQ(word, 0x7C00);
    EXPECT_EQ(d.at(0, 0), bgra(0, 0, 255, 255));
}

TEST(BitmapLossless, ThirtyTwoBitAlphaIsPremultipliedAndTheReservedByteIgnored) {
    struct Case {
        int code;
        std::vector<uint8_t> argb;
        uint32_t expected;
    };
    for (const Case& c : {
             Case{kLosslessAlpha, {0x80, 0x80, 0x00, 0x00}, bgra(0, 0, 0x80, 0x80)},
             // Colours above their alpha are not premultiplied data; they are held to the alpha.
             Case{kLosslessAlpha, {0x40, 0xFF, 0x20, 0x50}, bgra(0x40, 0x20, 0x40, 0x40)},
             // Without alpha the first byte is reserved: zero there is not transparency.
             Case{kLossless, {0x00, 0x10, 0x20, 0x30}, bgra(0x30, 0x20, 0x10, 0xFF)},
         }) {
        Decoded d(c.code, body(losslessBitmapBodyRaw(5, 1, 1, {}, zlibCompress(c.argb))));
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.at(0, 0), c.expected) << "tag " << c.code;
    }
}

TEST(BitmapLossless, ColourTablesKeepTheirAlphaAndTheirTagsFlag) {
    // An opaque table in the alpha form still makes an image with alpha.
    const std::vector<RGBA> opaque = {packRGBA(10, 20, 30, 255)};
    Decoded withAlpha(kLosslessAlpha, body(losslessBitmapBody(LosslessFormat::Indexed8, 1, 1, opaque, true)));
    ASSERT_TRUE(withAlpha.ok);
    EXPECT_TRUE(withAlpha.image.hasAlpha);
    EXPECT_EQ(withAlpha.image.colorTable[0], 1u);

    // Table: two RGBA entries, the second not premultiplied; then one row of indices 0, 1, 2. Index 2
    // lies beyond the table.
    const std::vector<uint8_t> content = {0x80, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0xFF, 0x10, 0, 1, 2, 0};
    Decoded mapped(kLosslessAlpha, body(losslessBitmapBodyRaw(3, 3, 1, uint8_t{1}, zlibCompress(content))));
    ASSERT_TRUE(mapped.ok);
    EXPECT_EQ(mapped.at(0, 0), bgra(0, 0, 0x80, 0x80));
    EXPECT_EQ(mapped.at(1, 0), bgra(0x10, 0x10, 0x10, 0x10));
    EXPECT_EQ(mapped.at(2, 0), 0u);

    // Without alpha, indices beyond the table stay opaque.
    const std::vector<uint8_t> rgb = {0x00, 0x00, 0xFF, 0, 1, 0, 0};
    Decoded opaqueMapped(kLossless, body(losslessBitmapBodyRaw(3, 2, 1, uint8_t{0}, zlibCompress(rgb))));
    ASSERT_TRUE(opaqueMapped.ok);
    EXPECT_FALSE(opaqueMapped.image.hasAlpha);
    EXPECT_EQ(opaqueMapped.at(0, 0), bgra(0xFF, 0, 0, 0xFF));
    EXPECT_EQ(opaqueMapped.at(1, 0), bgra(0, 0, 0, 0xFF));
}

TEST(BitmapLossless, TruncatedStreamsLeaveTheRestZeroed) {
    // Opaque pixels of noise, which compresses poorly, so that half the stream is half the pixels.
    std::vector<uint8_t> content;
    uint32_t seed = 12345;
    for (int i = 0; i < 16 * 16; ++i) {
        content.push_back(0xFF);
        for (int k = 0; k < 3; ++k)
            content.push_back(static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 24));
    }
    std::vector<uint8_t> zlib = zlibCompress(content);
    zlib.resize(zlib.size() / 2);
    Decoded d(kLosslessAlpha, body(losslessBitmapBodyRaw(5, 16, 16, {}, zlib)));
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.at(0, 0), bgra(content[3], content[2], content[1], 0xFF));
    EXPECT_EQ(d.at(15, 15), 0u);

    // Data that is not zlib at all inflates to nothing: all pixels zero.
    Decoded garbage(kLosslessAlpha, body(losslessBitmapBodyRaw(5, 2, 2, {}, std::vector<uint8_t>{1, 2, 3})));
    ASSERT_TRUE(garbage.ok);
    EXPECT_EQ(garbage.at(1, 1), 0u);
}

TEST(BitmapLossless, MalformedHeadersAndSizes) {
    const std::vector<uint8_t> zlib = zlibCompress(std::vector<uint8_t>(64, 0));
    struct Case {
        const char* what;
        std::vector<uint8_t> body;
        bool decoded;
    };
    for (const Case& c : {
             Case{"no header", {5, 1, 0}, false},
             Case{"mapped without table size", {3, 1, 0, 1, 0}, false},
             Case{"unknown format", body(losslessBitmapBodyRaw(6, 1, 1, {}, zlib)), false},
             // 65535 x 65535 x 4 bytes would not fit; no allocation is tried, short or not.
             Case{"too large", body(losslessBitmapBodyRaw(5, 65535, 65535, {}, zlib)), false},
             Case{"zero width", body(losslessBitmapBodyRaw(5, 0, 7, {}, zlib)), true},
         }) {
        Decoded d(kLosslessAlpha, c.body);
        EXPECT_EQ(d.ok, c.decoded) << c.what;
        EXPECT_EQ(d.image.decoded, c.decoded) << c.what;
        EXPECT_EQ(d.image.pixels, nullptr) << c.what;
    }
}

// ---- JPEG ----

class BitmapJpeg : public testing::Test {
  protected:
    void SetUp() override {
        picture = testPicture(40, 24);
        jpeg = cjpeg(picture);
        ASSERT_FALSE(jpeg.empty()) << "cjpeg (libjpeg-turbo-progs) is needed";
        reference = djpeg(jpeg);
        ASSERT_EQ(reference.rgb.size(), size_t{40 * 24 * 3});
    }

    // Every pixel as djpeg decodes it, opaque.
    void expectReference(const Decoded& d, const RgbImage& expected) {
        ASSERT_TRUE(d.ok);
        ASSERT_EQ(d.image.width, expected.width);
        ASSERT_EQ(d.image.height, expected.height);
        EXPECT_EQ(d.image.format, BitmapImage::kBgra32);
        int wrong = 0;
        for (int y = 0; y < expected.height; ++y) {
            for (int x = 0; x < expected.width; ++x) {
                const uint8_t* p = &expected.rgb[(static_cast<size_t>(y) * expected.width + x) * 3];
                wrong += d.at(x, y) != bgra(p[2], p[1], p[0], 255);
            }
        }
        EXPECT_EQ(wrong, 0);
    }

    RgbImage picture;
    std::vector<uint8_t> jpeg;
    RgbImage reference;
};

TEST_F(BitmapJpeg, CompleteDataDecodesAsDjpegDoes) {
    Decoded d(21, jpeg);
    expectReference(d, reference);
    EXPECT_FALSE(d.image.hasAlpha);
}

TEST_F(BitmapJpeg, GreyscaleExpandsToEqualChannels) {
    const std::vector<uint8_t> grey = cjpeg(picture, "-grayscale");
    Decoded d(21, grey);
    ASSERT_TRUE(d.ok);
    const uint32_t c = d.at(7, 5);
    EXPECT_EQ(c & 0xFF, (c >> 8) & 0xFF);
    EXPECT_EQ(c & 0xFF, (c >> 16) & 0xFF);
    EXPECT_EQ(c >> 24, 255u);
    expectReference(d, djpeg(grey));
}

TEST_F(BitmapJpeg, AbbreviatedDataDecodesWithTheMoviesTables) {
    const JpegParts parts = splitJpegTables(jpeg);
    Decoded withTables(6, parts.image, parts.tables);
    expectReference(withTables, reference);

    Decoded withoutTables(6, parts.image);
    EXPECT_FALSE(withoutTables.ok);
    EXPECT_EQ(withoutTables.image.pixels, nullptr);
}

TEST_F(BitmapJpeg, EmptyStartEndPairsBeforeTheImageAreSkipped) {
    const std::vector<std::vector<uint8_t>> prefixes = {{0xFF, 0xD9}, {0xFF, 0xD8, 0xFF, 0xD9}};
    for (const auto& prefix : prefixes) {
        std::vector<uint8_t> data = prefix;
        data.insert(data.end(), jpeg.begin(), jpeg.end());
        SCOPED_TRACE(testing::Message() << "prefix of " << prefix.size() << " bytes");
        expectReference(Decoded(21, data), reference);
        // The tables and abbreviated forms take them too.
        const JpegParts parts = splitJpegTables(jpeg);
        std::vector<uint8_t> tables = prefix, image = prefix;
        tables.insert(tables.end(), parts.tables.begin(), parts.tables.end());
        image.insert(image.end(), parts.image.begin(), parts.image.end());
        expectReference(Decoded(6, image, tables), reference);
    }
}

TEST_F(BitmapJpeg, DataCutShortDecodesWhatItHas) {
    // Without the end marker the source supplies one.
    std::vector<uint8_t> noEnd(jpeg.begin(), jpeg.end() - 2);
    expectReference(Decoded(21, noEnd), reference);

    // Cut in the middle of the scan: the image exists, its first rows as djpeg gives them.
    std::vector<uint8_t> half(jpeg.begin(), jpeg.begin() + static_cast<ptrdiff_t>(jpeg.size() * 3 / 4));
    Decoded d(21, half);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.image.width, 40);
    const uint8_t* p = &reference.rgb[0];
    EXPECT_EQ(d.at(0, 0), bgra(p[2], p[1], p[0], 255));

    // Cut before the frame header: nothing to show.
    std::vector<uint8_t> headerOnly(jpeg.begin(), jpeg.begin() + 20);
    EXPECT_FALSE(Decoded(21, headerOnly).ok);
    EXPECT_FALSE(Decoded(21, std::vector<uint8_t>{1, 2, 3, 4, 5}).ok);
}

TEST_F(BitmapJpeg, AlphaPlaneLimitsTheColoursItCovers) {
    RgbImage white{8, 8, std::vector<uint8_t>(8 * 8 * 3, 255)};
    const std::vector<uint8_t> whiteJpeg = cjpeg(white, "-quality 100");
    std::vector<uint8_t> alpha(64, 0x40);
    alpha[1] = 0xFF;
    MovieBuilder m;
    defineJpegBitmapWithAlpha(m, 1, whiteJpeg, alpha);
    LoadedMovie loaded(m);
    Character* c = loaded.character(1);
    ASSERT_NE(c, nullptr);
    Decoded d(35, std::vector<uint8_t>(c->data.begin, c->data.end));
    ASSERT_TRUE(d.ok);
    EXPECT_TRUE(d.image.hasAlpha);
    EXPECT_EQ(d.at(0, 0), 0x40404040u);
    EXPECT_EQ(d.at(1, 0), 0xFFFFFFFFu);
    EXPECT_EQ(d.at(7, 7), 0x40404040u);
}

TEST_F(BitmapJpeg, AlphaOffsetBeyondTheTagIsHeldToIt) {
    ByteWriter w;
    w.u32(0xFFFFFFF0).bytes(jpeg);
    Decoded d(35, w.data());
    expectReference(d, reference);
    EXPECT_TRUE(d.image.hasAlpha);
}

// ---- Through the dictionary ----

TEST(BitmapCharacter, DecodesOnceOnFirstUseAndFailsQuietly) {
    const std::vector<RGBA> pixels(4, packRGBA(1, 2, 3, 255));
    MovieBuilder m;
    defineLosslessBitmap(m, 1, LosslessFormat::Rgb32, 2, 2, pixels, false);
    defineAbbreviatedJpegBitmap(m, 2, std::vector<uint8_t>{0xFF, 0xD8, 0xFF, 0xD9});
    LoadedMovie loaded(m);
    Character* good = loaded.character(1);
    ASSERT_NE(good, nullptr);
    EXPECT_EQ(good->bitmap.image, nullptr);
    BitmapImage* image = bitmapImageFor(*good);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 2);
    EXPECT_EQ(bitmapImageFor(*good), image);

    // A tag 6 without tables has nothing to draw, and is not tried again.
    Character* bad = loaded.character(2);
    EXPECT_EQ(bitmapImageFor(*bad), nullptr);
    EXPECT_NE(bad->bitmap.image, nullptr);
    EXPECT_EQ(bitmapImageFor(*bad), nullptr);
}

TEST(BitmapCharacter, AnImageInUseOutlivesItsCharacter) {
    const std::vector<RGBA> pixels(4, packRGBA(1, 2, 3, 255));
    MovieBuilder m;
    defineLosslessBitmap(m, 1, LosslessFormat::Rgb32, 2, 2, pixels, false);
    LoadedMovie loaded(m);
    BitmapImage* image = bitmapImageFor(*loaded.character(1));
    ASSERT_NE(image, nullptr);
    retainBitmapUse(*image);
    loaded.dictionary().freeCharacter(1);
    EXPECT_EQ(loaded.character(1), nullptr);
    // Still readable: the sanitizer build would flag it otherwise. The last use frees it.
    EXPECT_EQ(image->width, 2);
    EXPECT_TRUE(image->orphaned);
    releaseBitmapUse(*image);
}

}  // namespace
}  // namespace brainmark
