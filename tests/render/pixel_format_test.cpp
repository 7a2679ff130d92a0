#include "render/pixel_format.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "render/frame_buffer.h"
#include "render/pixel_format_32.h"

namespace brainmark {
namespace {

using TableRef = std::unique_ptr<ColorTable, decltype(&releaseColorTable)>;

TableRef makeTable(const std::vector<uint32_t>& entries) {
    return TableRef(findOrCreateColorTable(entries.data(), static_cast<uint32_t>(entries.size())),
                    &releaseColorTable);
}

constexpr uint32_t grey(uint32_t level) {
    return level | (level << 8) | (level << 16);
}

std::vector<uint32_t> greys(int count) {
    std::vector<uint32_t> entries;
    for (int i = 0; i < count; ++i)
        entries.push_back(grey(static_cast<uint32_t>(i * 255 / (count - 1))));
    return entries;
}

std::vector<uint32_t> sixteenGreys() {
    std::vector<uint32_t> entries;
    for (uint32_t i = 0; i < 16; ++i)
        entries.push_back(grey(i == 15 ? 255 : i * 16));
    return entries;
}

std::vector<uint32_t> cube() {
    std::vector<uint32_t> entries;
    for (uint32_t b = 0; b < 6; ++b) {
        for (uint32_t g = 0; g < 6; ++g) {
            for (uint32_t r = 0; r < 6; ++r)
                entries.push_back(b * 51 | (g * 51) << 8 | (r * 51) << 16);
        }
    }
    return entries;
}

// A pixel target over its own memory, with a pixel-by-pixel reference reader and writer.
class Surface {
  public:
    Surface(PixelFormat format, int width, int height, const ColorTable* table = nullptr, int xOffset = 0,
            bool bottomUp = false) {
        const int stride = frameBufferStride(width + xOffset, bitsPerPixel(format));
        memory.assign(static_cast<size_t>(stride) * height, 0);
        target.format = format;
        target.pixels = memory.data();
        target.width = width;
        target.height = height;
        target.stride = stride;
        target.bottomUp = bottomUp;
        target.xOffset = xOffset;
        target.colorTable = table;
        setTargetRow(target, 0);
    }
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    const PixelFormatOps& ops() const { return portablePixelFormatOps(target.format); }

    uint8_t* rowOf(std::vector<uint8_t>& bytes, int row) const {
        const int memoryRow = target.bottomUp ? target.height - 1 - row : row;
        return bytes.data() + static_cast<size_t>(memoryRow) * target.stride;
    }

    uint32_t pixel(int row, int x) { return pixelIn(memory, row, x); }
    uint32_t pixelIn(std::vector<uint8_t>& bytes, int row, int x) const {
        const int bits = bitsPerPixel(target.format);
        const int m = x + target.xOffset;
        const uint8_t* r = rowOf(bytes, row);
        if (bits < 8) return (r[m * bits / 8] >> (8 - bits - m * bits % 8)) & ((1u << bits) - 1);
        uint32_t value = 0;
        for (int i = 0; i < bits / 8; ++i)
            value |= uint32_t{r[m * bits / 8 + i]} << (8 * i);
        return value;
    }
    void setPixelIn(std::vector<uint8_t>& bytes, int row, int x, uint32_t value) const {
        const int bits = bitsPerPixel(target.format);
        const int m = x + target.xOffset;
        uint8_t* r = rowOf(bytes, row);
        if (bits < 8) {
            const int shift = 8 - bits - m * bits % 8;
            const uint32_t mask = ((1u << bits) - 1) << shift;
            r[m * bits / 8] = static_cast<uint8_t>((r[m * bits / 8] & ~mask) | ((value << shift) & mask));
            return;
        }
        for (int i = 0; i < bits / 8; ++i)
            r[m * bits / 8 + i] = static_cast<uint8_t>(value >> (8 * i));
    }

    void write(int row, int x0, const std::vector<Lanes>& colors) {
        setTargetRow(target, row);
        ops().write(target, x0, x0 + static_cast<int>(colors.size()), colors.data());
    }
    Lanes read(int row, int x) {
        setTargetRow(target, row);
        Lanes c;
        ops().read(target, x, x + 1, &c);
        return c;
    }

    std::vector<uint8_t> memory;
    PixelTarget target;
};

Lanes greyLanes(uint32_t level) {
    return makeLanes(level, level, level, 255);
}

TEST(PixelFormat, WritersStoreExactValues) {
    struct Case {
        PixelFormat format;
        Lanes color;
        int row, x;
        uint32_t expected;
    };
    const Lanes c100 = makeLanes(100, 101, 102, 255);
    const Case cases[] = {
        // 5-5-5: d = 7 at (0, 0) lifts 100 to 13, d = 0 at (0, 1) leaves 12.
        {PixelFormat::Rgb555, c100, 0, 0, 13u << 10 | 13u << 5 | 13},
        {PixelFormat::Rgb555, c100, 0, 1, 12u << 10 | 12u << 5 | 12},
        {PixelFormat::Rgb555, c100, 5, 10, 13u << 10 | 13u << 5 | 13},  // (1, 2): d = 4
        // 5-6-5 green takes half the offset: (101 + 3) >> 2 = 26, (101 + 0) >> 2 = 25.
        {PixelFormat::Rgb565, c100, 0, 0, 13u << 11 | 26u << 5 | 13},
        {PixelFormat::Rgb565, c100, 3, 0, 12u << 11 | 25u << 5 | 12},
        {PixelFormat::Rgb565, makeLanes(0, 255, 0, 255), 1, 1, 63u << 5},
        {PixelFormat::Bgr24, makeLanes(1, 2, 3, 7), 0, 0, 0x030201},
        {PixelFormat::Bgra32, makeLanes(1, 2, 3, 4), 0, 0, 0x04030201},
        {PixelFormat::Bgra32Alt, makeLanes(1, 2, 3, 4), 0, 0, 0x04030201},
        // Lanes beyond 255 saturate rather than wrap.
        {PixelFormat::Bgra32, makeLanes(256, 300, 0xFFFF, 0x8000), 0, 0, 0xFFFFFFFF},
        {PixelFormat::Bgr24, makeLanes(256, 0x7FFF, 255, 0), 0, 0, 0xFFFFFF},
    };
    for (const Case& c : cases) {
        Surface surface(c.format, 16, 8);
        surface.write(c.row, c.x, {c.color});
        EXPECT_EQ(surface.pixel(c.row, c.x), c.expected)
            << static_cast<int>(c.format) << " at " << c.row << "," << c.x;
    }
}

TEST(PixelFormat, SixteenBitWhiteAndBlackSurviveEveryDitherOffset) {
    struct Case {
        PixelFormat format;
        uint32_t white;
    };
    for (const Case& c : {Case{PixelFormat::Rgb565, 0xFFFF}, Case{PixelFormat::Rgb555, 0x7FFF}}) {
        Surface surface(c.format, 4, 4);
        for (int row = 0; row < 4; ++row) {
            surface.write(row, 0, std::vector<Lanes>(4, greyLanes(255)));
            for (int x = 0; x < 4; ++x)
                EXPECT_EQ(surface.pixel(row, x), c.white)
                    << static_cast<int>(c.format) << " " << row << "," << x;
            surface.write(row, 0, std::vector<Lanes>(4, greyLanes(0)));
            for (int x = 0; x < 4; ++x)
                EXPECT_EQ(surface.pixel(row, x), 0u);
        }
    }
}

TEST(PixelFormat, ReadersExpandChannels) {
    struct Case {
        PixelFormat format;
        uint32_t pixel;
        Lanes expected;
    };
    const Case cases[] = {
        {PixelFormat::Rgb555, 0, makeLanes(0, 0, 0, 255)},
        {PixelFormat::Rgb555, 1u << 10 | 2u << 5 | 31, makeLanes(255, 23, 15, 255)},
        {PixelFormat::Rgb555, 0x7FFF, makeLanes(255, 255, 255, 255)},
        {PixelFormat::Rgb555, 0x8000, makeLanes(0, 0, 0, 255)},  // the unused top bit
        {PixelFormat::Rgb565, 1u << 11 | 1u << 5 | 0, makeLanes(0, 7, 15, 255)},
        {PixelFormat::Rgb565, 31u << 11 | 63u << 5 | 2, makeLanes(23, 255, 255, 255)},
        {PixelFormat::Rgb565, 32u << 5, makeLanes(0, 131, 0, 255)},
        {PixelFormat::Bgr24, 0x030201, makeLanes(1, 2, 3, 255)},
        {PixelFormat::Bgra32, 0x04030201, makeLanes(1, 2, 3, 4)},
        {PixelFormat::Bgra32Alt, 0x00FFFFFF, makeLanes(255, 255, 255, 0)},
    };
    for (const Case& c : cases) {
        Surface surface(c.format, 4, 2);
        surface.setPixelIn(surface.memory, 1, 3, c.pixel);
        EXPECT_EQ(surface.read(1, 3), c.expected) << static_cast<int>(c.format) << " " << c.pixel;
    }

    Surface surface(PixelFormat::Bgra32, 4, 1);
    Lanes colors[3];
    readTransparentWhite(surface.target, 1, 4, colors);
    for (const Lanes& c : colors)
        EXPECT_EQ(c, makeLanes(255, 255, 255, 0));
}

// Colours every format holds exactly come back from every dither position and x offset.
TEST(PixelFormat, RoundTripsThroughEveryFormat) {
    const TableRef blackWhite = makeTable({grey(0), grey(255)});
    const TableRef fourGreys = makeTable(greys(4));
    const TableRef sixteen = makeTable(sixteenGreys());
    const TableRef colourCube = makeTable(cube());
    struct Case {
        PixelFormat format;
        const ColorTable* table;
        Lanes written, expected;
    };
    const Lanes cubeColour = makeLanes(153, 102, 51, 255);
    const Case cases[] = {
        {PixelFormat::Palette1, blackWhite.get(), greyLanes(255), greyLanes(255)},
        {PixelFormat::Palette1, blackWhite.get(), greyLanes(0), greyLanes(0)},
        {PixelFormat::Palette2, fourGreys.get(), greyLanes(85), greyLanes(85)},
        {PixelFormat::Palette2, fourGreys.get(), greyLanes(170), greyLanes(170)},
        {PixelFormat::Palette4, sixteen.get(), greyLanes(128), greyLanes(128)},
        {PixelFormat::Palette4, sixteen.get(), greyLanes(255), greyLanes(255)},
        {PixelFormat::Palette8, colourCube.get(), cubeColour, cubeColour},
        {PixelFormat::Palette8, colourCube.get(), makeLanes(0, 0, 255, 200), makeLanes(0, 0, 255, 255)},
        {PixelFormat::Rgb555, nullptr, greyLanes(255), greyLanes(255)},
        {PixelFormat::Rgb555, nullptr, greyLanes(0), greyLanes(0)},
        {PixelFormat::Rgb565, nullptr, greyLanes(255), greyLanes(255)},
        {PixelFormat::Rgb565, nullptr, makeLanes(8, 4, 8, 255), makeLanes(15, 7, 15, 255)},
        {PixelFormat::Bgr24, nullptr, makeLanes(1, 2, 3, 9), makeLanes(1, 2, 3, 255)},
        {PixelFormat::Bgra32, nullptr, makeLanes(1, 2, 3, 9), makeLanes(1, 2, 3, 9)},
        {PixelFormat::Bgra32Alt, nullptr, makeLanes(250, 0, 7, 255), makeLanes(250, 0, 7, 255)},
    };
    for (const Case& c : cases) {
        for (int xOffset : {0, 3}) {
            Surface surface(c.format, 8, 8, c.table, xOffset);
            for (int row = 0; row < 8; ++row) {
                surface.write(row, 0, std::vector<Lanes>(8, c.written));
                for (int x = 0; x < 8; ++x) {
                    ASSERT_EQ(surface.read(row, x), c.expected)
                        << static_cast<int>(c.format) << " offset " << xOffset << " at " << row << "," << x;
                }
            }
        }
    }
}

// An inverse table that shows the quantised channels: blue-only cells map to the blue level, red-only
// cells to 100 + the red level (black stays 0).
ColorTable quantisationProbe() {
    ColorTable table;
    table.count = 256;
    for (int level = 0; level < 16; ++level)
        table.inverse[level] = static_cast<uint8_t>(level);
    for (int level = 1; level < 16; ++level)
        table.inverse[level << 8] = static_cast<uint8_t>(100 + level);
    return table;
}

TEST(PixelFormat, OrderedDitherQuantisesThroughInverseTable) {
    const ColorTable table = quantisationProbe();
    struct Case {
        int row, x;
        uint32_t blue, red;
        uint32_t expected;
    };
    const Case cases[] = {
        {0, 0, 15, 0, 0},    // d = 0
        {0, 0, 16, 0, 1},    //
        {0, 1, 7, 0, 0},     // d = 8
        {0, 1, 8, 0, 1},     //
        {0, 6, 1, 0, 1},     // d = 15
        {0, 6, 250, 0, 15},  // 265 >> 4 = 16 is capped
        {0, 9, 8, 0, 1},     // columns repeat every 8
        {1, 0, 6, 0, 1},     // d = 10
        {7, 7, 8, 0, 1},     // d = 8
        {15, 7, 7, 0, 0},    // rows repeat every 8
        {2, 5, 0, 33, 103},  // d = 15: red (33 + 15) >> 4 = 3
        {0, 0, 0, 255, 115},
    };
    for (int xOffset : {0, 1}) {
        for (const Case& c : cases) {
            Surface surface(PixelFormat::Palette8, 16, 16, &table, xOffset);
            surface.write(c.row, c.x, {makeLanes(c.blue, 0, c.red, 255)});
            EXPECT_EQ(surface.pixel(c.row, c.x), c.expected) << c.row << "," << c.x << " offset " << xOffset;
        }
    }
}

TEST(PixelFormat, PackedWritersPlaceLeftmostPixelHighAndKeepNeighbours) {
    const ColorTable table = quantisationProbe();  // blue 255 -> index 15, black -> 0
    struct Case {
        PixelFormat format;
        int xOffset, x;
        uint8_t before, after;  // the byte that holds the pixel
    };
    const Case cases[] = {
        {PixelFormat::Palette1, 0, 0, 0x00, 0x80}, {PixelFormat::Palette1, 0, 7, 0x00, 0x01},
        {PixelFormat::Palette1, 3, 4, 0x00, 0x01}, {PixelFormat::Palette2, 0, 1, 0x00, 0x30},
        {PixelFormat::Palette2, 1, 2, 0x00, 0x03}, {PixelFormat::Palette4, 1, 1, 0x00, 0xF0},
        {PixelFormat::Palette4, 0, 0, 0xAB, 0xFB}, {PixelFormat::Palette1, 0, 2, 0xFF, 0xFF},
    };
    for (const Case& c : cases) {
        Surface surface(c.format, 8, 1, &table, c.xOffset);
        const int byte = (c.x + c.xOffset) * bitsPerPixel(c.format) / 8;
        std::fill(surface.memory.begin(), surface.memory.end(), c.before);
        surface.write(0, c.x, {makeLanes(255, 0, 0, 255)});
        for (size_t i = 0; i < surface.memory.size(); ++i) {
            EXPECT_EQ(surface.memory[i], static_cast<int>(i) == byte ? c.after : c.before)
                << static_cast<int>(c.format) << " x " << c.x << " byte " << i;
        }
    }
}

TEST(PixelFormat, ErrorDiffusionCarriesErrorRightAndDown) {
    // Grey 110 on black and white: alone it is black at the top-left corner (ordered: also black at
    // (0, 1) and (1, 0)); a pixel it follows or lies under turns white only through the carried error.
    const TableRef blackWhite = makeTable({grey(0), grey(255)});
    struct Write {
        int row, x0, x1;
    };
    struct Case {
        const char* name;
        std::vector<Write> writes;
        std::vector<uint32_t> lastIndices;  // of the last write
    };
    const Case cases[] = {
        {"alone", {{0, 0, 1}}, {0}},
        {"right", {{0, 0, 2}}, {0, 1}},
        {"right across spans", {{0, 0, 1}, {0, 1, 2}}, {1}},
        {"down", {{0, 0, 1}, {1, 0, 1}}, {1}},
        {"below-left", {{0, 1, 2}, {1, 0, 1}}, {1}},
        // Row 0's carry to the right must not come back two rows later.
        {"rows swap and clear", {{0, 0, 2}, {1, 5, 6}, {2, 1, 2}}, {0}},
        {"skipped row starts afresh", {{0, 0, 1}, {2, 0, 1}}, {0}},
    };
    for (const Case& c : cases) {
        Surface surface(PixelFormat::Palette8, 8, 4, blackWhite.get());
        std::vector<int16_t> rows(2 * 10 * 3, 0);
        surface.target.dither = DitherMode::ErrorDiffusion;
        surface.target.errorRows[0] = rows.data();
        surface.target.errorRows[1] = rows.data() + 30;
        surface.target.errorRowLength = 10;
        for (const Write& w : c.writes)
            surface.write(w.row, w.x0, std::vector<Lanes>(static_cast<size_t>(w.x1 - w.x0), greyLanes(110)));
        const Write& last = c.writes.back();
        for (int x = last.x0; x < last.x1; ++x)
            EXPECT_EQ(surface.pixel(last.row, x), c.lastIndices[static_cast<size_t>(x - last.x0)]) << c.name;
    }

    // Without error rows the writer dithers in order.
    Surface plain(PixelFormat::Palette8, 8, 4, blackWhite.get());
    plain.target.dither = DitherMode::ErrorDiffusion;
    plain.write(0, 0, std::vector<Lanes>(2, greyLanes(110)));
    EXPECT_EQ(plain.pixel(0, 1), 0u);
}

TEST(PixelFormat, ErrorDiffusionAveragesFlatGrey) {
    const TableRef blackWhite = makeTable({grey(0), grey(255)});
    constexpr int kWidth = 64;
    Surface surface(PixelFormat::Palette1, kWidth, 64, blackWhite.get());
    std::vector<int16_t> rows(2 * (kWidth + 2) * 3, 0);
    surface.target.dither = DitherMode::ErrorDiffusion;
    surface.target.errorRows[0] = rows.data();
    surface.target.errorRows[1] = rows.data() + (kWidth + 2) * 3;
    surface.target.errorRowLength = kWidth + 2;
    int white = 0;
    for (int row = 0; row < 64; ++row) {
        surface.write(row, 0, std::vector<Lanes>(kWidth, greyLanes(64)));
        for (int x = 0; x < kWidth; ++x)
            white += static_cast<int>(surface.pixel(row, x));
    }
    // A quarter of the pixels, give or take the error still held in the last row.
    EXPECT_NEAR(white, 64 * kWidth / 4, 64);
}

struct PaletteSolid {
    const char* name;
    PixelFormat format;
    std::vector<uint32_t> palette;
    ColorChannels color;
    uint32_t c1, c2;
    uint16_t mask;  // bit 15 - 4 * row - column set: c1
};

std::vector<PaletteSolid> paletteSolids() {
    const auto rgb = [](uint16_t r, uint16_t g, uint16_t b) { return ColorChannels{b, g, r, 255}; };
    return {
        {"1-bit mid grey", PixelFormat::Palette1, {grey(0), grey(255)}, rgb(128, 128, 128), 0, 1, 0x5A5A},
        {"1-bit black", PixelFormat::Palette1, {grey(0), grey(255)}, rgb(0, 0, 0), 0, 1, 0xFFFF},
        {"1-bit white", PixelFormat::Palette1, {grey(0), grey(255)}, rgb(255, 255, 255), 0, 1, 0x0000},
        {"1-bit red", PixelFormat::Palette1, {grey(0), grey(255)}, rgb(255, 0, 0), 0, 1, 0x5B5F},
        {"1-bit white first", PixelFormat::Palette1, {grey(255), grey(0)}, rgb(128, 128, 128), 1, 0, 0x5A5A},
        // 170 is 126 off, the reflected 86 finds 85, 129 off: entry 16 * 126 / 255 = 7.
        {"2-bit grey", PixelFormat::Palette2, greys(4), rgb(128, 128, 128), 2, 1, 0x5A5E},
        {"4-bit grey", PixelFormat::Palette4, sixteenGreys(), rgb(104, 104, 104), 6, 7, 0x5A5A},
        {"4-bit near grey", PixelFormat::Palette4, sixteenGreys(), rgb(98, 98, 98), 6, 6, 0xFFFF},
        {"8-bit dark red", PixelFormat::Palette8, cube(), rgb(25, 0, 0), 0, 1, 0x5A5E},
        {"8-bit cube colour", PixelFormat::Palette8, cube(), rgb(51, 102, 153), 121, 121, 0xFFFF},
    };
}

uint32_t expectedPatternPixel(const PaletteSolid& s, int row, int x) {
    return ((s.mask >> (15 - 4 * (row & 3) - (x & 3))) & 1) ? s.c1 : s.c2;
}

TEST(PixelFormat, SolidPatternsOfPaletteTargets) {
    for (const PaletteSolid& s : paletteSolids()) {
        const TableRef table = makeTable(s.palette);
        Surface surface(s.format, 8, 8, table.get());
        SolidPattern pattern;
        surface.ops().buildSolid(surface.target, s.color, pattern);
        for (int row = 0; row < 8; ++row) {
            setTargetRow(surface.target, row);
            surface.ops().fillSolid(surface.target, pattern, 0, 8);
            for (int x = 0; x < 8; ++x)
                EXPECT_EQ(surface.pixel(row, x), expectedPatternPixel(s, row, x))
                    << s.name << " " << row << "," << x;
        }
    }
}

// Every span, including partial words at both ends and spans inside one word, at several x offsets:
// the filler must change exactly the pixels the reference writer changes.
TEST(PixelFormat, SolidFillOfPackedFormatsMatchesPixelReference) {
    constexpr int kWidth = 70;
    std::mt19937 random(7);
    for (const PaletteSolid& s : paletteSolids()) {
        if (s.mask == 0xFFFF || s.mask == 0) continue;
        const TableRef table = makeTable(s.palette);
        for (int xOffset : {0, 1, 3, 5, 8}) {
            Surface surface(s.format, kWidth, 4, table.get(), xOffset);
            SolidPattern pattern;
            surface.ops().buildSolid(surface.target, s.color, pattern);
            for (int row = 0; row < 4; ++row) {
                setTargetRow(surface.target, row);
                for (int x0 = 0; x0 < 40; ++x0) {
                    for (int x1 = x0; x1 <= kWidth; x1 += 1 + x1 % 3) {
                        for (uint8_t& byte : surface.memory)
                            byte = static_cast<uint8_t>(random());
                        std::vector<uint8_t> expected = surface.memory;
                        for (int x = x0; x < x1; ++x)
                            surface.setPixelIn(expected, row, x, expectedPatternPixel(s, row, x));
                        surface.ops().fillSolid(surface.target, pattern, x0, x1);
                        ASSERT_EQ(surface.memory, expected) << s.name << " offset " << xOffset << " row "
                                                            << row << " [" << x0 << "," << x1 << ")";
                    }
                }
            }
        }
    }
}

TEST(PixelFormat, SolidFillOfDirectFormats) {
    struct Case {
        PixelFormat format;
        uint32_t pixel;
    };
    const ColorChannels color{50, 100, 200, 255};
    const Case cases[] = {
        {PixelFormat::Rgb555, 25u << 10 | 12u << 5 | 6},
        {PixelFormat::Rgb565, 25u << 11 | 25u << 5 | 6},
        {PixelFormat::Bgr24, 50u | 100u << 8 | 200u << 16},
        {PixelFormat::Bgra32, 50u | 100u << 8 | 200u << 16 | 255u << 24},
        {PixelFormat::Bgra32Alt, 50u | 100u << 8 | 200u << 16 | 255u << 24},
    };
    constexpr int kWidth = 12;
    for (const Case& c : cases) {
        for (int xOffset : {0, 1}) {
            Surface surface(c.format, kWidth, 4, nullptr, xOffset);
            SolidPattern pattern;
            surface.ops().buildSolid(surface.target, color, pattern);
            for (int x0 = 0; x0 < kWidth; ++x0) {
                for (int x1 = x0; x1 <= kWidth; ++x1) {
                    std::fill(surface.memory.begin(), surface.memory.end(), 0x5C);
                    std::vector<uint8_t> expected = surface.memory;
                    for (int x = x0; x < x1; ++x)
                        surface.setPixelIn(expected, 2, x, c.pixel);
                    setTargetRow(surface.target, 2);
                    surface.ops().fillSolid(surface.target, pattern, x0, x1);
                    ASSERT_EQ(surface.memory, expected) << static_cast<int>(c.format) << " offset " << xOffset
                                                        << " [" << x0 << "," << x1 << ")";
                }
            }
        }
    }
}

TEST(PixelFormat, BottomUpTargetsKeepScanlineZeroLast) {
    for (bool bottomUp : {false, true}) {
        Surface surface(PixelFormat::Bgra32, 2, 3, nullptr, 0, bottomUp);
        setTargetRow(surface.target, 0);
        EXPECT_EQ(surface.target.rowAddress, surface.memory.data() + (bottomUp ? 2 * 8 : 0));
        surface.write(0, 1, {makeLanes(1, 2, 3, 4)});
        SolidPattern pattern;
        surface.ops().buildSolid(surface.target, ColorChannels{9, 9, 9, 255}, pattern);
        setTargetRow(surface.target, 2);
        surface.ops().fillSolid(surface.target, pattern, 0, 1);

        const int first = bottomUp ? 2 : 0;
        const int last = bottomUp ? 0 : 2;
        uint32_t value;
        std::memcpy(&value, surface.memory.data() + first * 8 + 4, 4);
        EXPECT_EQ(value, 0x04030201u) << bottomUp;
        std::memcpy(&value, surface.memory.data() + last * 8, 4);
        EXPECT_EQ(value, 0xFF090909u) << bottomUp;
    }
}

TEST(PixelFormat, SimdRoutinesMatchPortable) {
#if defined(__SSE2__)
    EXPECT_NE(pixelFormatOps(PixelFormat::Bgra32).write, portablePixelFormatOps(PixelFormat::Bgra32).write);
#endif
    constexpr int kWidth = 80;
    std::mt19937 random(3);
    for (PixelFormat format : {PixelFormat::Bgra32, PixelFormat::Bgra32Alt}) {
        const PixelFormatOps& simd = pixelFormatOps(format);
        const PixelFormatOps& portable = portablePixelFormatOps(format);
        for (int trial = 0; trial < 2000; ++trial) {
            const int xOffset = static_cast<int>(random() % 4);
            Surface a(format, kWidth, 2, nullptr, xOffset);
            Surface b(format, kWidth, 2, nullptr, xOffset);
            const int x0 = static_cast<int>(random() % 30);
            const int x1 = x0 + static_cast<int>(random() % (kWidth - x0 + 1));
            // Mostly in-range lanes, now and then one beyond 255.
            std::vector<Lanes> colors(kWidth);
            const auto lane = [&random] {
                const uint32_t value = random();
                return (value >> 16) % 16 == 0 ? value & 0xFFFF : value & 0xFF;
            };
            for (Lanes& c : colors)
                c = makeLanes(lane(), lane(), lane(), lane());
            for (uint8_t& byte : a.memory)
                byte = static_cast<uint8_t>(random());
            b.memory = a.memory;
            const int row = static_cast<int>(random() % 2);
            setTargetRow(a.target, row);
            setTargetRow(b.target, row);

            simd.write(a.target, x0, x1, colors.data());
            portable.write(b.target, x0, x1, colors.data());
            ASSERT_EQ(a.memory, b.memory) << "write [" << x0 << "," << x1 << ") offset " << xOffset;

            for (uint8_t& byte : a.memory)
                byte = static_cast<uint8_t>(random());
            b.memory = a.memory;
            std::vector<Lanes> readA(kWidth, makeLanes(1, 1, 1, 1));
            std::vector<Lanes> readB = readA;
            simd.read(a.target, x0, x1, readA.data());
            portable.read(b.target, x0, x1, readB.data());
            ASSERT_EQ(readA, readB) << "read [" << x0 << "," << x1 << ") offset " << xOffset;

            SolidPattern pattern;
            for (auto& cells : pattern.cells) {
                for (uint32_t& cell : cells)
                    cell = static_cast<uint32_t>(random());
            }
            simd.fillSolid(a.target, pattern, x0, x1);
            portable.fillSolid(b.target, pattern, x0, x1);
            ASSERT_EQ(a.memory, b.memory) << "fill [" << x0 << "," << x1 << ") offset " << xOffset;
        }
    }
}

TEST(PixelFormat, SummedBgra32RowsWriteWhatEachPixelWouldAlone) {
    // Rows of running sums, each pixel a step from the pixel before plus a partial sum, mixing opaque
    // pairs (stored as they are) with partly covered and empty pixels: every pixel must come out as
    // writing it alone from its total gives, and every sum read must be left zero, row or no row.
    constexpr int kWidth = 48;
    std::mt19937 random(7);
    for (int trial = 0; trial < 3000; ++trial) {
        const int sampleShift = trial % 2 ? 4 : 2;
        const uint32_t samples = 1u << sampleShift;
        const bool destinationRead = trial % 3 != 0;
        const int xOffset = static_cast<int>(random() % 3);
        Surface a(PixelFormat::Bgra32, kWidth, 1, nullptr, xOffset);
        for (uint8_t& byte : a.memory)
            byte = static_cast<uint8_t>(random());
        Surface b(PixelFormat::Bgra32, kWidth, 1, nullptr, xOffset);
        b.memory = a.memory;
        const int column = static_cast<int>(random() % 8);
        const int count = static_cast<int>(random() % (kWidth - column + 1));
        std::vector<PixelSum> sums(static_cast<size_t>(count));
        std::vector<Lanes> totals;
        Lanes whole{0, 0};
        for (PixelSum& cell : sums) {
            // Each lane at most the alpha, which is at most 255 a sample: empty, opaque or between.
            const uint32_t pick = random() % 4;
            const uint32_t alpha = pick == 0 ? 0 : pick == 1 ? random() % (255 * samples) : 255 * samples;
            const auto lane = [&] { return random() % (alpha + 1); };
            const Lanes total = makeLanes(lane(), lane(), lane(), alpha);
            const uint32_t part = random() % 5;  // quarters of the total that cover the pixel partly
            const Lanes partial{
                ((total.blueGreen & 0xFFFF) * part / 4) | ((total.blueGreen >> 16) * part / 4 << 16),
                ((total.redAlpha & 0xFFFF) * part / 4) | ((total.redAlpha >> 16) * part / 4 << 16)};
            const Lanes covered{total.blueGreen - partial.blueGreen, total.redAlpha - partial.redAlpha};
            cell.step = Lanes{covered.blueGreen - whole.blueGreen, covered.redAlpha - whole.redAlpha};
            cell.partial = partial;
            whole = covered;
            totals.push_back(total);
        }
        std::vector<PixelSum> again = sums;
        writeSummedBgra32(a.target, column, sums.data(), count, sampleShift, destinationRead);
        for (int i = 0; i < count; ++i) {
            writeSampledBgra32(b.target, column + i, totals[static_cast<size_t>(i)], sampleShift,
                               destinationRead);
        }
        ASSERT_EQ(a.memory, b.memory) << "trial " << trial << " [" << column << ", +" << count << ")";
        for (const PixelSum& cell : sums)
            ASSERT_TRUE(cell.partial == Lanes{} && cell.step == Lanes{}) << trial;
        a.target.rowAddress = nullptr;
        writeSummedBgra32(a.target, column, again.data(), count, sampleShift, destinationRead);
        ASSERT_EQ(a.memory, b.memory) << trial;
        for (const PixelSum& cell : again)
            ASSERT_TRUE(cell.partial == Lanes{} && cell.step == Lanes{}) << trial;
    }
}

}  // namespace
}  // namespace brainmark
