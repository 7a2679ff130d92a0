#include "render/frame_buffer.h"

#include <algorithm>
#include <cstdlib>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/memory.h"

namespace brainmark {
namespace {

constexpr uint32_t grey(uint32_t level) {
    return level | (level << 8) | (level << 16);
}
constexpr uint32_t rgb(uint32_t r, uint32_t g, uint32_t b) {
    return b | (g << 8) | (r << 16);
}
constexpr int cell(int r, int g, int b) {
    return (r << 8) | (g << 4) | b;
}

TEST(FrameBuffer, StrideRoundsRowsToWholeWords) {
    struct Case {
        int width, bits, stride;
    };
    const Case cases[] = {
        {3, 24, 12}, {3, 8, 4},   {3, 1, 4},  {32, 1, 4},     {33, 1, 8}, {3, 2, 4},
        {9, 4, 8},   {5, 16, 12}, {1, 32, 4}, {100, 32, 400}, {0, 32, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(frameBufferStride(c.width, c.bits), c.stride) << c.width << " x " << c.bits;
}

TEST(FrameBuffer, OffscreenBuffersByDepth) {
    struct Case {
        int bits;
        PixelFormat format;
        uint32_t tableCount;
        std::vector<std::pair<int, uint32_t>> entries;  // (index, blue-green-red) samples
    };
    const Case cases[] = {
        {1, PixelFormat::Palette1, 2, {{0, 0}, {1, grey(255)}}},
        {4, PixelFormat::Palette4, 16, {{0, 0}, {1, grey(16)}, {14, grey(224)}, {15, grey(255)}}},
        {8,
         PixelFormat::Palette8,
         216,
         {{0, 0},
          {1, rgb(51, 0, 0)},
          {6, rgb(0, 51, 0)},
          {36, rgb(0, 0, 51)},
          {121, rgb(51, 102, 153)},
          {215, rgb(255, 255, 255)}}},
        {16, PixelFormat::Rgb555, 0, {}},
        {24, PixelFormat::Bgr24, 0, {}},
        {32, PixelFormat::Bgra32, 0, {}},
    };
    for (const Case& c : cases) {
        for (bool bottomUp : {false, true}) {
            FrameBuffer buffer;
            ASSERT_TRUE(createOffscreenFrameBuffer(buffer, c.bits, nullptr, 5, 3, bottomUp)) << c.bits;
            EXPECT_EQ(buffer.format, c.format);
            EXPECT_EQ(buffer.bitsPerPixel, c.bits);
            EXPECT_EQ(buffer.stride, frameBufferStride(5, c.bits));
            EXPECT_EQ(buffer.width, 5);
            EXPECT_EQ(buffer.height, 3);
            EXPECT_EQ(buffer.bottomUp, bottomUp);
            EXPECT_TRUE(buffer.ownsPixels);
            ASSERT_NE(buffer.pixels, nullptr);
            const size_t size = static_cast<size_t>(buffer.stride) * 3;
            EXPECT_TRUE(std::all_of(buffer.pixels, buffer.pixels + size, [](uint8_t b) { return b == 0; }));
            if (c.tableCount == 0) {
                EXPECT_EQ(buffer.colorTable, nullptr);
            } else {
                ASSERT_NE(buffer.colorTable, nullptr);
                EXPECT_EQ(buffer.colorTable->count, c.tableCount);
                for (const auto& [index, color] : c.entries)
                    EXPECT_EQ(buffer.colorTable->entries[index], color) << c.bits << " entry " << index;
            }

            const PixelTarget target = buffer.target();
            EXPECT_EQ(target.format, c.format);
            EXPECT_EQ(target.colorTable, buffer.colorTable);
            EXPECT_EQ(target.row, 0);
            EXPECT_EQ(target.rowAddress, buffer.pixels + (bottomUp ? 2 * buffer.stride : 0));
            releaseFrameBuffer(buffer);
            EXPECT_EQ(buffer.pixels, nullptr);
            EXPECT_EQ(buffer.colorTable, nullptr);
        }
    }
}

TEST(FrameBuffer, RejectsOtherDepthsAndEmptySizes) {
    struct Case {
        int bits, width, height;
    };
    for (const Case& c : {Case{2, 4, 4}, Case{0, 4, 4}, Case{12, 4, 4}, Case{64, 4, 4}, Case{32, 0, 4},
                          Case{8, 4, 0}, Case{32, -1, 4}}) {
        FrameBuffer buffer;
        EXPECT_FALSE(createOffscreenFrameBuffer(buffer, c.bits, nullptr, c.width, c.height, false)) << c.bits;
        EXPECT_EQ(buffer.pixels, nullptr);
        EXPECT_EQ(buffer.colorTable, nullptr);
    }
}

TEST(FrameBuffer, DefaultTablesAreSharedThroughTheCache) {
    FrameBuffer a, b, grey4;
    ASSERT_TRUE(createOffscreenFrameBuffer(a, 8, nullptr, 4, 4, false));
    ASSERT_TRUE(createOffscreenFrameBuffer(b, 8, nullptr, 7, 2, true));
    ASSERT_TRUE(createOffscreenFrameBuffer(grey4, 4, nullptr, 4, 4, false));
    EXPECT_EQ(a.colorTable, b.colorTable);
    EXPECT_EQ(a.colorTable->references, 2);
    EXPECT_NE(grey4.colorTable, a.colorTable);
    EXPECT_EQ(grey4.colorTable->references, 1);

    // A caller's table gains a reference per buffer.
    FrameBuffer withTable;
    ASSERT_TRUE(createOffscreenFrameBuffer(withTable, 8, a.colorTable, 2, 2, false));
    EXPECT_EQ(withTable.colorTable, a.colorTable);
    EXPECT_EQ(a.colorTable->references, 3);
    releaseFrameBuffer(withTable);

    // Creating into a used buffer lets go of what it held.
    ASSERT_TRUE(createOffscreenFrameBuffer(b, 32, nullptr, 2, 2, false));
    EXPECT_EQ(a.colorTable->references, 1);
    releaseFrameBuffer(a);
    releaseFrameBuffer(b);
    releaseFrameBuffer(grey4);

    // With every reference gone the cube left the cache: a new one starts afresh.
    ASSERT_TRUE(createOffscreenFrameBuffer(a, 8, nullptr, 4, 4, false));
    EXPECT_EQ(a.colorTable->references, 1);
    releaseFrameBuffer(a);
}

TEST(FrameBuffer, ColorTableCacheMatchesCountAndColoursOnly) {
    const uint32_t plain[3] = {rgb(1, 2, 3), rgb(4, 5, 6), rgb(7, 8, 9)};
    const uint32_t flagged[3] = {rgb(1, 2, 3) | 0x04000000, rgb(4, 5, 6), rgb(7, 8, 9) | 0xFF000000};
    const uint32_t otherBlue[3] = {rgb(1, 2, 3), rgb(4, 5, 7), rgb(7, 8, 9)};

    ColorTable* first = findOrCreateColorTable(plain, 3);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->references, 1);
    EXPECT_EQ(first->count, 3u);
    ColorTable* same = findOrCreateColorTable(flagged, 3);
    EXPECT_EQ(same, first);
    EXPECT_EQ(first->references, 2);
    EXPECT_EQ(first->entries[0], plain[0]);  // the first caller's flags stay

    ColorTable* shorter = findOrCreateColorTable(plain, 2);
    ColorTable* different = findOrCreateColorTable(otherBlue, 3);
    EXPECT_NE(shorter, first);
    EXPECT_NE(different, first);
    EXPECT_NE(different, shorter);
    EXPECT_EQ(findOrCreateColorTable(plain, 0), nullptr);
    EXPECT_EQ(findOrCreateColorTable(plain, 257), nullptr);

    for (ColorTable* table : {first, same, shorter, different})
        releaseColorTable(table);
    releaseColorTable(nullptr);
}

TEST(FrameBuffer, InverseTableOfBlackAndWhite) {
    ColorTable table;
    table.count = 2;
    table.entries[0] = grey(0);
    table.entries[1] = grey(255);
    buildInverseTable(table);
    const auto level = [](int index) { return index == 15 ? 255 : index * 16; };
    for (int r = 0; r < 16; ++r) {
        for (int g = 0; g < 16; ++g) {
            for (int b = 0; b < 16; ++b) {
                const int toBlack = level(r) + level(g) + level(b);
                const int toWhite = 765 - toBlack;
                // Distances are capped at 254, so only cells within that of one entry are sure to
                // find the nearer one.
                if (std::min(toBlack, toWhite) >= 254) continue;
                EXPECT_EQ(table.inverse[cell(r, g, b)], toBlack <= toWhite ? 0 : 1)
                    << r << "," << g << "," << b;
            }
        }
    }
    // Beyond the cap the entry whose growing box reaches a cell first keeps it: (224, 224, 0) is
    // 317 from white but black reaches it one radius earlier.
    EXPECT_EQ(table.inverse[cell(14, 14, 0)], 0);
    EXPECT_EQ(table.inverse[cell(8, 8, 8)], 1);
    EXPECT_EQ(table.inverse[cell(7, 7, 7)], 0);
    EXPECT_EQ(table.inverse[cell(15, 15, 15)], 1);
}

TEST(FrameBuffer, InverseTableTiesKeepTheEarlierEntry) {
    // Cell (1, 0, 0) is red 16, exactly between red 0 and red 32.
    for (bool reversed : {false, true}) {
        ColorTable table;
        table.count = 2;
        table.entries[reversed ? 1 : 0] = rgb(0, 0, 0);
        table.entries[reversed ? 0 : 1] = rgb(32, 0, 0);
        buildInverseTable(table);
        EXPECT_EQ(table.inverse[cell(1, 0, 0)], 0) << reversed;
        EXPECT_EQ(table.inverse[cell(2, 0, 0)], reversed ? 0 : 1);
        EXPECT_EQ(table.inverse[cell(0, 0, 0)], reversed ? 1 : 0);
    }

    // Duplicates: the first copy owns every cell.
    ColorTable duplicates;
    duplicates.count = 3;
    duplicates.entries[0] = duplicates.entries[1] = rgb(200, 10, 10);
    duplicates.entries[2] = rgb(0, 0, 255);
    buildInverseTable(duplicates);
    EXPECT_EQ(duplicates.inverse[cell(12, 0, 0)], 0);
    EXPECT_EQ(duplicates.inverse[cell(0, 0, 15)], 2);
    EXPECT_EQ(std::count(std::begin(duplicates.inverse), std::end(duplicates.inverse), 1), 0);
}

TEST(FrameBuffer, CubeColoursFindThemselves) {
    FrameBuffer buffer;
    ASSERT_TRUE(createOffscreenFrameBuffer(buffer, 8, nullptr, 1, 1, false));
    const ColorTable& table = *buffer.colorTable;
    for (int i = 0; i < 216; ++i) {
        const uint32_t e = table.entries[i];
        EXPECT_EQ(table.inverse[cell((e >> 20) & 15, (e >> 12) & 15, (e >> 4) & 15)], i) << i;
    }
    releaseFrameBuffer(buffer);
}

TEST(FrameBuffer, AttachedMemoryStaysTheCallers) {
    std::vector<uint8_t> memory(3 * 40, 0);
    FrameBuffer buffer;
    attachFrameBufferMemory(buffer, PixelFormat::Bgra32, memory.data(), 10, 3, 40, true);
    EXPECT_FALSE(buffer.ownsPixels);
    EXPECT_EQ(buffer.bitsPerPixel, 32);
    EXPECT_EQ(buffer.stride, 40);
    EXPECT_EQ(buffer.colorTable, nullptr);
    const PixelTarget target = buffer.target();
    EXPECT_EQ(target.rowAddress, memory.data() + 80);
    EXPECT_EQ(target.width, 10);
    EXPECT_TRUE(target.bottomUp);
    releaseFrameBuffer(buffer);  // must not free the vector's memory
    EXPECT_EQ(buffer.pixels, nullptr);
    memory[0] = 1;
}

bool failEverything(size_t) {
    return true;
}
bool failLarge(size_t size) {
    return size >= 100000;
}

TEST(FrameBuffer, AllocationFailureLeavesNothingBehind) {
    FrameBuffer buffer;
    setAllocationFailHook(failEverything);
    EXPECT_FALSE(createOffscreenFrameBuffer(buffer, 8, nullptr, 4, 4, false));
    const uint32_t entries[2] = {rgb(1, 1, 1), rgb(2, 2, 2)};
    EXPECT_EQ(findOrCreateColorTable(entries, 2), nullptr);

    // The table could be had, the pixels not: the table's reference goes back.
    setAllocationFailHook(failLarge);
    EXPECT_FALSE(createOffscreenFrameBuffer(buffer, 8, nullptr, 1000, 1000, false));
    EXPECT_FALSE(createOffscreenFrameBuffer(buffer, 32, nullptr, 1000, 1000, false));
    setAllocationFailHook(nullptr);
    EXPECT_EQ(buffer.pixels, nullptr);
    EXPECT_EQ(buffer.colorTable, nullptr);

    ASSERT_TRUE(createOffscreenFrameBuffer(buffer, 8, nullptr, 4, 4, false));
    EXPECT_EQ(buffer.colorTable->references, 1);
    releaseFrameBuffer(buffer);
}

TEST(FrameBuffer, CacheIsSafeAcrossThreads) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            const uint32_t own[1] = {rgb(static_cast<uint32_t>(t), 0, 0)};
            for (int i = 0; i < 300; ++i) {
                FrameBuffer buffer;
                if (!createOffscreenFrameBuffer(buffer, i % 2 ? 8 : 1, nullptr, 3, 3, false)) std::abort();
                ColorTable* table = findOrCreateColorTable(own, 1);
                releaseColorTable(table);
                releaseFrameBuffer(buffer);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    FrameBuffer buffer;
    ASSERT_TRUE(createOffscreenFrameBuffer(buffer, 8, nullptr, 4, 4, false));
    EXPECT_EQ(buffer.colorTable->references, 1);
    releaseFrameBuffer(buffer);
}

}  // namespace
}  // namespace brainmark
