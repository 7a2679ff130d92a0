#include "format/tag_reader.h"

#include <vector>

#include <gtest/gtest.h>

#include "tools/moviekit/byte_writer.h"

namespace brainmark {
namespace {

TagReader readerOver(const std::vector<uint8_t>& bytes) {
    return TagReader(bytes.data(), 0, static_cast<uint32_t>(bytes.size()));
}

TEST(TagReader, ReadsLittleEndianAndBitsMostSignificantFirst) {
    std::vector<uint8_t> bytes{0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0b1011'0011, 0b0100'0000};
    TagReader r = readerOver(bytes);
    EXPECT_EQ(r.readU16(), 0x1234);
    EXPECT_EQ(r.readU32(), 0x12345678u);
    EXPECT_EQ(r.readUBits(3), 0b101u);
    EXPECT_EQ(r.readSBits(4), -7);  // 1001 sign-extended
    EXPECT_EQ(r.readUBits(0), 0u);
    EXPECT_EQ(r.readUBits(2), 0b10u);  // spans into the next byte
    EXPECT_EQ(r.position, 8u);
    r.alignBits();
    EXPECT_FALSE(r.overrun);
}

TEST(TagReader, ReadsPastTheEndYieldZeroAndMarkTheOverrun) {
    std::vector<uint8_t> bytes{0xFF, 0xFF, 0xFF};
    TagReader r(bytes.data(), 0, 2);
    EXPECT_EQ(r.readU8(), 0xFF);
    EXPECT_EQ(r.readU16(), 0);  // would take the byte beyond the end
    EXPECT_TRUE(r.overrun);
    EXPECT_EQ(r.position, 2u);
    EXPECT_EQ(r.readU32(), 0u);
    EXPECT_EQ(r.readSBits(12), 0);
    uint8_t copy[4] = {};
    EXPECT_EQ(r.readBytes(copy, 4), 0u);
}

TEST(TagReader, ReadsStringsInsideTheirTagOnly) {
    std::vector<uint8_t> bytes{'a', 'b', 0, 'c', 'd', 'e', 0};
    TagReader r(bytes.data(), 0, 5);
    EXPECT_EQ(r.readString(), "ab");
    EXPECT_EQ(r.position, 3u);
    EXPECT_FALSE(r.overrun);
    // Its NUL lies beyond the end: the string stops at the end and the record is overrun.
    EXPECT_EQ(r.readString(), "cd");
    EXPECT_TRUE(r.overrun);
    EXPECT_EQ(r.readString(), "");
}

TEST(TagReader, ReadsEveryRecordAsWritten) {
    const Rect rects[] = {
        {0, 0, 0, 0}, {-1, 1, -20, 20}, {-65536, 65535, 0, 1}, {-(1 << 30), (1 << 30) - 1, 0, 0}};
    const Matrix matrices[] = {
        Matrix{},
        {kFixedOne, 0, 0, kFixedOne, 200, -200},
        {0x18000, 0, 0, -0x8000, 0, 0},
        {0, kFixedOne, -kFixedOne, 0, 1, 1},
        {0x3FFFFFFF, -0x40000000, 3, -3, (1 << 30) - 1, -(1 << 30)},  // widest fields: 31 bits
    };
    const ColorTransform transforms[] = {
        ColorTransform{},
        {3, 128, -20, 256, 255, -256, 0, 0, -255},
        {1, 256, 0, 512, 0, 256, 0, 100, 0},
        {2, 256, 10, 256, 0, 256, 0, 256, 0},
    };
    ByteWriter w;
    for (const Rect& rect : rects)
        w.rect(rect);
    for (const Matrix& m : matrices)
        w.matrix(m);
    for (const ColorTransform& cx : transforms)
        w.colorTransform(cx, true);
    w.color(0x80402010, true).color(0x00302010, false).string("text");
    TagReader r = readerOver(w.data());
    for (const Rect& rect : rects)
        EXPECT_EQ(r.readRect(), rect);
    for (const Matrix& m : matrices)
        EXPECT_EQ(r.readMatrix(), m);
    for (const ColorTransform& cx : transforms)
        EXPECT_EQ(r.readColorTransform(true), cx);
    EXPECT_EQ(r.readColor(true), 0x80402010u);
    EXPECT_EQ(r.readColorChannels(false), (ColorChannels{0x30, 0x20, 0x10, 255}));
    EXPECT_EQ(r.readString(), "text");
    EXPECT_EQ(r.remaining(), 0u);
    EXPECT_FALSE(r.overrun);
}

TEST(TagReader, ShortRecordsHaveTheirDefaults) {
    // A rectangle with bit count 0 is one byte.
    std::vector<uint8_t> rect{0x00, 0xAA};
    TagReader r = readerOver(rect);
    EXPECT_EQ(r.readRect(), (Rect{0, 0, 0, 0}));
    EXPECT_EQ(r.position, 1u);

    // A matrix with neither scale nor rotation: identity plus translation (tx 5, ty -3 in 4 bits).
    ByteWriter m;
    m.ubits(0, 1).ubits(0, 1).ubits(4, 5).sbits(5, 4).sbits(-3, 4);
    r = readerOver(m.alignBits().data());
    EXPECT_EQ(r.readMatrix(), (Matrix{kFixedOne, 0, 0, kFixedOne, 5, -3}));

    // Without alpha, the alpha terms stay at their identity even when the others are present.
    ByteWriter cx;
    cx.colorTransform(ColorTransform{3, 999, 99, 128, 1, 128, 2, 128, 3}, false);
    r = readerOver(cx.data());
    EXPECT_EQ(r.readColorTransform(false), (ColorTransform{3, 256, 0, 128, 1, 128, 2, 128, 3}));
}

struct HeaderCase {
    const char* name;
    std::vector<uint8_t> bytes;
    uint32_t limit;
    int code;  // or kNotAvailable
    uint32_t bodyStart;
    uint32_t tagEnd;
};

TEST(TagReader, TagHeadersAreAvailableOnlyWhenTheirBodyIs) {
    const HeaderCase cases[] = {
        {"short form", {0x83, 0x00, 1, 2, 3}, 5, 2, 2, 5},
        {"short form, body not arrived", {0x83, 0x00, 1, 2}, 4, TagReader::kNotAvailable, 0, 0},
        {"one byte", {0x83}, 1, TagReader::kNotAvailable, 0, 0},
        {"end tag", {0x00, 0x00}, 2, 0, 2, 2},
        {"long form", {0xBF, 0x00, 2, 0, 0, 0, 9, 9}, 8, 2, 6, 8},
        {"long form for a short body", {0x7F, 0x00, 0, 0, 0, 0}, 6, 1, 6, 6},
        {"long length not arrived", {0xBF, 0x00, 2, 0, 0}, 5, TagReader::kNotAvailable, 0, 0},
        {"long body not arrived", {0xBF, 0x00, 2, 0, 0, 0, 9}, 7, TagReader::kNotAvailable, 0, 0},
        {"length 2^31", {0xBF, 0x00, 0, 0, 0, 0x80}, 6, TagReader::kNotAvailable, 0, 0},
        {"length 2^32 - 1", {0xBF, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}, 6, TagReader::kNotAvailable, 0, 0},
        {"highest code", {0xC0, 0xFF}, 2, 1023, 2, 2},
    };
    for (const HeaderCase& c : cases) {
        TagReader r(c.bytes.data(), 0, static_cast<uint32_t>(c.bytes.size()));
        EXPECT_EQ(r.readTagHeader(c.limit), c.code) << c.name;
        if (c.code == TagReader::kNotAvailable) {
            EXPECT_EQ(r.position, 0u) << c.name;
        } else {
            EXPECT_EQ(r.position, c.bodyStart) << c.name;
            EXPECT_EQ(r.tagEnd, c.tagEnd) << c.name;
            EXPECT_EQ(r.end, c.tagEnd) << c.name;
        }
    }
}

TEST(TagReader, SkipRecordListStopsAtItsEndOrTheLimit) {
    ByteWriter list;
    list.u16((5 << 6) | 2).u16(0xFFFF).u16((9 << 6) | 0x3F).u32(1).u8(7).u16(0).u8(0xEE);
    uint32_t size = static_cast<uint32_t>(list.size());
    EXPECT_EQ(TagReader::skipRecordList(list.data().data(), 0, size), size - 1);
    // Cut before its terminator: the list ends at the limit.
    EXPECT_EQ(TagReader::skipRecordList(list.data().data(), 0, size - 3), size - 3);
    EXPECT_EQ(TagReader::skipRecordList(list.data().data(), 0, 0), 0u);
}

}  // namespace
}  // namespace brainmark
