#include "render/frame_buffer.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "support/memory.h"

namespace brainmark {

namespace {

// Colour tables are shared between every frame buffer of the process, whichever thread made it.
std::mutex cacheMutex;
ColorTable* cacheHead = nullptr;

bool sameColors(const ColorTable& table, const uint32_t* entries, uint32_t count) {
    if (table.count != count) return false;
    for (uint32_t i = 0; i < count; ++i) {
        if (((table.entries[i] ^ entries[i]) & 0xFFFFFF) != 0) return false;
    }
    return true;
}

ColorTable* defaultColorTable(int bitsPerPixel) {
    uint32_t entries[256];
    uint32_t count = 0;
    const auto grey = [](uint32_t level) { return level | (level << 8) | (level << 16); };
    if (bitsPerPixel == 1) {
        entries[count++] = grey(0);
        entries[count++] = grey(255);
    } else if (bitsPerPixel == 4) {
        for (uint32_t i = 0; i < 16; ++i)
            entries[count++] = grey(i == 15 ? 255 : i * 16);
    } else {
        // The 6x6x6 cube, red fastest: index b * 36 + g * 6 + r.
        for (uint32_t b = 0; b < 6; ++b) {
            for (uint32_t g = 0; g < 6; ++g) {
                for (uint32_t r = 0; r < 6; ++r)
                    entries[count++] = (b * 51) | ((g * 51) << 8) | ((r * 51) << 16);
            }
        }
    }
    return findOrCreateColorTable(entries, count);
}

}  // namespace

ColorTable* findOrCreateColorTable(const uint32_t* entries, uint32_t count) {
    if (!entries || count == 0 || count > 256) return nullptr;
    std::lock_guard<std::mutex> lock(cacheMutex);
    for (ColorTable* table = cacheHead; table; table = table->nextCached) {
        if (sameColors(*table, entries, count)) {
            ++table->references;
            return table;
        }
    }
    void* memory = systemAllocateZeroed(sizeof(ColorTable));
    if (!memory) return nullptr;
    ColorTable* table = new (memory) ColorTable;
    table->count = count;
    std::copy(entries, entries + count, table->entries);
    buildInverseTable(*table);
    table->references = 1;
    table->nextCached = cacheHead;
    cacheHead = table;
    return table;
}

void retainColorTable(ColorTable* table) {
    if (!table) return;
    std::lock_guard<std::mutex> lock(cacheMutex);
    ++table->references;
}

void releaseColorTable(ColorTable* table) {
    if (!table) return;
    std::lock_guard<std::mutex> lock(cacheMutex);
    if (--table->references > 0) return;
    for (ColorTable** link = &cacheHead; *link; link = &(*link)->nextCached) {
        if (*link == table) {
            *link = table->nextCached;
            break;
        }
    }
    table->~ColorTable();
    systemFree(table);
}

void buildInverseTable(ColorTable& table) {
    constexpr uint8_t kEmpty = 255;
    uint8_t distance[4096];
    std::memset(distance, kEmpty, sizeof distance);
    std::memset(table.inverse, 0, sizeof table.inverse);
    const auto cellLevel = [](int index) { return index == 15 ? 255 : index * 16; };
    int empty = 4096;
    const int count = static_cast<int>(std::min<uint32_t>(table.count, 256));
    // Growing boxes around each entry's own cell: most cells are settled by the nearby entries, and
    // the box only grows while some cell has no entry at all.
    for (int radius = 3; radius <= 15 && empty > 0; ++radius) {
        for (int j = 0; j < count; ++j) {
            const uint32_t entry = table.entries[j];
            const int blue = static_cast<int>(entry & 0xFF);
            const int green = static_cast<int>((entry >> 8) & 0xFF);
            const int red = static_cast<int>((entry >> 16) & 0xFF);
            const int r0 = std::max(0, (red >> 4) - radius), r1 = std::min(15, (red >> 4) + radius);
            const int g0 = std::max(0, (green >> 4) - radius), g1 = std::min(15, (green >> 4) + radius);
            const int b0 = std::max(0, (blue >> 4) - radius), b1 = std::min(15, (blue >> 4) + radius);
            for (int ri = r0; ri <= r1; ++ri) {
                const int dr = std::abs(cellLevel(ri) - red);
                for (int gi = g0; gi <= g1; ++gi) {
                    const int drg = dr + std::abs(cellLevel(gi) - green);
                    for (int bi = b0; bi <= b1; ++bi) {
                        const int d = std::min(254, drg + std::abs(cellLevel(bi) - blue));
                        const int cell = (ri << 8) | (gi << 4) | bi;
                        if (d < distance[cell]) {
                            if (distance[cell] == kEmpty) --empty;
                            distance[cell] = static_cast<uint8_t>(d);
                            table.inverse[cell] = static_cast<uint8_t>(j);
                        }
                    }
                }
            }
        }
    }
}

PixelTarget FrameBuffer::target() const {
    PixelTarget t;
    t.format = format;
    t.pixels = pixels;
    t.width = width;
    t.height = height;
    t.stride = stride;
    t.bottomUp = bottomUp;
    t.xOffset = xOffset;
    t.colorTable = colorTable;
    setTargetRow(t, 0);
    return t;
}

int frameBufferStride(int width, int bitsPerPixel) {
    return static_cast<int>(((static_cast<int64_t>(width) * bitsPerPixel + 31) >> 3) & ~int64_t{3});
}

bool createOffscreenFrameBuffer(FrameBuffer& buffer, int bitsPerPixel, ColorTable* table, int width,
                                int height, bool bottomUp) {
    releaseFrameBuffer(buffer);
    PixelFormat format;
    switch (bitsPerPixel) {
        case 1:
            format = PixelFormat::Palette1;
            break;
        case 4:
            format = PixelFormat::Palette4;
            break;
        case 8:
            format = PixelFormat::Palette8;
            break;
        case 16:
            format = PixelFormat::Rgb555;
            break;
        case 24:
            format = PixelFormat::Bgr24;
            break;
        case 32:
            format = PixelFormat::Bgra32;
            break;
        default:
            return false;
    }
    if (width <= 0 || height <= 0) return false;
    const int64_t stride = ((static_cast<int64_t>(width) * bitsPerPixel + 31) >> 3) & ~int64_t{3};
    if (stride > INT_MAX || static_cast<uint64_t>(stride) > SIZE_MAX / static_cast<uint64_t>(height))
        return false;

    ColorTable* colors = nullptr;
    if (isPaletteFormat(format)) {
        if (table) {
            retainColorTable(table);
            colors = table;
        } else {
            colors = defaultColorTable(bitsPerPixel);
        }
        if (!colors) return false;
    }
    void* pixels = systemAllocateZeroed(static_cast<size_t>(stride) * static_cast<size_t>(height));
    if (!pixels) {
        releaseColorTable(colors);
        return false;
    }
    buffer.bottomUp = bottomUp;
    buffer.format = format;
    buffer.bitsPerPixel = bitsPerPixel;
    buffer.stride = static_cast<int>(stride);
    buffer.width = width;
    buffer.height = height;
    buffer.xOffset = 0;
    buffer.colorTable = colors;
    buffer.pixels = static_cast<uint8_t*>(pixels);
    buffer.ownsPixels = true;
    return true;
}

void attachFrameBufferMemory(FrameBuffer& buffer, PixelFormat format, uint8_t* pixels, int width, int height,
                             int stride, bool bottomUp) {
    releaseFrameBuffer(buffer);
    buffer.bottomUp = bottomUp;
    buffer.format = format;
    buffer.bitsPerPixel = bitsPerPixel(format);
    buffer.stride = stride;
    buffer.width = width;
    buffer.height = height;
    buffer.pixels = pixels;
    buffer.ownsPixels = false;
}

void releaseFrameBuffer(FrameBuffer& buffer) {
    releaseColorTable(buffer.colorTable);
    if (buffer.ownsPixels) systemFree(buffer.pixels);
    buffer = FrameBuffer{};
}

}  // namespace brainmark
