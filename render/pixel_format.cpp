#include "render/pixel_format.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <utility>

#include "render/frame_buffer.h"

namespace brainmark {

namespace {

// Ordered dither offsets for palette conversion, by (row & 7) * 8 + (x & 7).
constexpr uint8_t kOrderedDither[64] = {
    0, 8,  0,  8, 1, 9,  15, 7, 10, 6, 2,  14, 11, 7, 3, 13,  //
    4, 14, 10, 2, 5, 15, 11, 1, 12, 4, 12, 6,  13, 3, 5, 9,   //
    1, 9,  15, 7, 2, 10, 0,  6, 11, 7, 3,  13, 12, 8, 4, 12,  //
    5, 15, 9,  1, 6, 14, 10, 0, 13, 3, 11, 5,  14, 2, 4, 8,   //
};

// Noise added before quantising in error diffusion; it breaks up the worm patterns of plain
// diffusion on flat colours.
constexpr uint8_t kDiffusionNoise[64] = {
    7, 0, 0, 7, 0, 7, 7, 0, 0, 7, 0, 7, 0, 7, 0, 7,  //
    0, 7, 7, 0, 7, 0, 7, 7, 0, 7, 7, 0, 7, 0, 7, 7,  //
    7, 0, 7, 0, 0, 7, 0, 7, 0, 7, 0, 7, 7, 0, 7, 0,  //
    7, 7, 0, 7, 0, 7, 0, 0, 0, 7, 7, 0, 7, 0, 7, 7,  //
};

// Dither offsets of the 16-bit writers, by (row & 3) * 4 + (x & 3).
constexpr uint8_t kDither16[16] = {7, 0, 5, 1, 2, 6, 4, 3, 4, 3, 7, 2, 0, 6, 1, 5};

// Two-colour pattern masks: entry k has 16 - k bits of the first colour, spread evenly.
constexpr uint16_t kPatternMasks[17] = {0xFFFF, 0x7FFF, 0x7FDF, 0x5FDF, 0x5F5F, 0x5B5F,
                                        0x5B5E, 0x5A5E, 0x5A5A, 0x1A5A, 0x1A4A, 0x0A4A,
                                        0x0A0A, 0x020A, 0x0208, 0x0008, 0x0000};

// Solid patterns are drawn with both phases at 0; the rotation stays so that a moving phase only
// needs a value here.
constexpr int kColumnPhase = 0;
constexpr int kRowPhase = 0;

constexpr uint32_t clampLane(uint32_t lane) {
    return lane < 255 ? lane : 255;
}

uint32_t load32(const uint8_t* p) {
    uint32_t value;
    std::memcpy(&value, p, sizeof value);
    return value;
}
void store32(uint8_t* p, uint32_t value) {
    std::memcpy(p, &value, sizeof value);
}
uint16_t load16(const uint8_t* p) {
    uint16_t value;
    std::memcpy(&value, p, sizeof value);
    return value;
}
void store16(uint8_t* p, uint16_t value) {
    std::memcpy(p, &value, sizeof value);
}

// A word written with its first pixel in the highest bits, as the value that stores those bytes.
constexpr uint32_t memoryOrder(uint32_t highFirst) {
    if constexpr (std::endian::native == std::endian::little) return __builtin_bswap32(highFirst);
    return highFirst;
}

// Packed pixels of 1, 2, 4 or 8 bits, the leftmost in the highest bits of its byte.
void putPackedPixel(uint8_t* row, int column, int bits, uint32_t value) {
    const int bit = column * bits;
    const int shift = 8 - bits - (bit & 7);
    const uint32_t mask = ((1u << bits) - 1) << shift;
    uint8_t& byte = row[bit >> 3];
    byte = static_cast<uint8_t>((byte & ~mask) | ((value << shift) & mask));
}
uint32_t getPackedPixel(const uint8_t* row, int column, int bits) {
    const int bit = column * bits;
    return (row[bit >> 3] >> (8 - bits - (bit & 7))) & ((1u << bits) - 1);
}

constexpr int inverseCell(uint32_t red, uint32_t green, uint32_t blue) {
    return static_cast<int>((red << 8) | (green << 4) | blue);
}
constexpr int entryChannel(uint32_t entry, int channel) {
    return static_cast<int>((entry >> (8 * channel)) & 0xFF);
}

// ---- Palette conversion ----

void orderedIndices(const PixelTarget& target, const ColorTable& table, int x0, int x1, const Lanes* colors,
                    uint8_t* indices) {
    const uint8_t* dither = kOrderedDither + (target.row & 7) * 8;
    for (int x = x0; x < x1; ++x) {
        const Lanes c = colors[x - x0];
        const uint32_t d = dither[x & 7];
        const auto quantise = [d](uint32_t lane) { return std::min<uint32_t>(15, (lane + d) >> 4); };
        indices[x - x0] =
            table.inverse[inverseCell(quantise(laneRed(c)), quantise(laneGreen(c)), quantise(laneBlue(c)))];
    }
}

// Swaps the error rows when the target moved on to the next row; any other jump starts afresh.
bool prepareErrorRows(PixelTarget& target, int x0, int x1) {
    if (!target.errorRows[0] || !target.errorRows[1] || x0 < 0 || x1 + 2 > target.errorRowLength)
        return false;
    if (target.errorRow != target.row) {
        const size_t bytes = static_cast<size_t>(target.errorRowLength) * 3 * sizeof(int16_t);
        if (target.errorRow == target.row - 1) {
            std::swap(target.errorRows[0], target.errorRows[1]);
        } else {
            std::memset(target.errorRows[0], 0, bytes);
        }
        std::memset(target.errorRows[1], 0, bytes);
        target.errorRow = target.row;
    }
    return true;
}

void diffusedIndices(PixelTarget& target, const ColorTable& table, int x0, int x1, const Lanes* colors,
                     uint8_t* indices) {
    int16_t* upper = target.errorRows[0];
    int16_t* lower = target.errorRows[1];
    const uint8_t* noise = kDiffusionNoise + (target.row & 7) * 8;
    for (int x = x0; x < x1; ++x) {
        const Lanes c = colors[x - x0];
        const int n = noise[x & 7];
        int16_t* carried = upper + (x + 1) * 3;
        const int value[3] = {static_cast<int>(clampLane(laneBlue(c))) + carried[0],
                              static_cast<int>(clampLane(laneGreen(c))) + carried[1],
                              static_cast<int>(clampLane(laneRed(c))) + carried[2]};
        int q[3];
        for (int channel = 0; channel < 3; ++channel)
            q[channel] = std::clamp((value[channel] + n) >> 4, 0, 15);
        const uint8_t index = table.inverse[(q[2] << 8) | (q[1] << 4) | q[0]];
        indices[x - x0] = index;
        const uint32_t entry = table.entries[index];
        for (int channel = 0; channel < 3; ++channel) {
            // Bounded so that a colour the palette cannot approach (pure red on black and white)
            // does not pile up error without end.
            const int error = std::clamp(value[channel] - entryChannel(entry, channel), -255, 255);
            carried[3 + channel] = static_cast<int16_t>(carried[3 + channel] + (error >> 1));
            lower[x * 3 + channel] = static_cast<int16_t>(lower[x * 3 + channel] + (error >> 2));
            lower[(x + 1) * 3 + channel] = static_cast<int16_t>(lower[(x + 1) * 3 + channel] + (error >> 2));
        }
    }
}

void paletteIndices(PixelTarget& target, int x0, int x1, const Lanes* colors, uint8_t* indices) {
    const ColorTable& table = *target.colorTable;
    if (target.dither == DitherMode::ErrorDiffusion && prepareErrorRows(target, x0, x1)) {
        diffusedIndices(target, table, x0, x1, colors, indices);
    } else {
        orderedIndices(target, table, x0, x1, colors, indices);
    }
}

// ---- Writers ----

template <int Bits>
void writePacked(PixelTarget& target, int x0, int x1, const Lanes* colors) {
    if (x0 >= x1 || !target.rowAddress || !target.colorTable) return;
    constexpr int kChunk = 256;
    uint8_t indices[kChunk];
    for (int start = x0; start < x1; start += kChunk) {
        const int end = std::min(x1, start + kChunk);
        paletteIndices(target, start, end, colors + (start - x0), indices);
        for (int x = start; x < end; ++x)
            putPackedPixel(target.rowAddress, x + target.xOffset, Bits, indices[x - start]);
    }
}

void writePalette8(PixelTarget& target, int x0, int x1, const Lanes* colors) {
    if (x0 >= x1 || !target.rowAddress || !target.colorTable) return;
    paletteIndices(target, x0, x1, colors, target.rowAddress + x0 + target.xOffset);
}

void writeRgb555(PixelTarget& target, int x0, int x1, const Lanes* colors) {
    if (x0 >= x1 || !target.rowAddress) return;
    const uint8_t* dither = kDither16 + (target.row & 3) * 4;
    uint8_t* out = target.rowAddress + 2 * (x0 + target.xOffset);
    for (int x = x0; x < x1; ++x, out += 2) {
        const Lanes c = colors[x - x0];
        const uint32_t d = dither[x & 3];
        const auto quantise = [d](uint32_t lane) { return std::min<uint32_t>(31, (lane + d) >> 3); };
        store16(out, static_cast<uint16_t>((quantise(laneRed(c)) << 10) | (quantise(laneGreen(c)) << 5) |
                                           quantise(laneBlue(c))));
    }
}

void writeRgb565(PixelTarget& target, int x0, int x1, const Lanes* colors) {
    if (x0 >= x1 || !target.rowAddress) return;
    const uint8_t* dither = kDither16 + (target.row & 3) * 4;
    uint8_t* out = target.rowAddress + 2 * (x0 + target.xOffset);
    for (int x = x0; x < x1; ++x, out += 2) {
        const Lanes c = colors[x - x0];
        const uint32_t d = dither[x & 3];
        const uint32_t red = std::min<uint32_t>(31, (laneRed(c) + d) >> 3);
        const uint32_t green = std::min<uint32_t>(63, (laneGreen(c) + d / 2) >> 2);
        const uint32_t blue = std::min<uint32_t>(31, (laneBlue(c) + d) >> 3);
        store16(out, static_cast<uint16_t>((red << 11) | (green << 5) | blue));
    }
}

void writeBgr24(PixelTarget& target, int x0, int x1, const Lanes* colors) {
    if (x0 >= x1 || !target.rowAddress) return;
    uint8_t* out = target.rowAddress + 3 * (x0 + target.xOffset);
    for (int x = x0; x < x1; ++x, out += 3) {
        const Lanes c = colors[x - x0];
        out[0] = static_cast<uint8_t>(clampLane(laneBlue(c)));
        out[1] = static_cast<uint8_t>(clampLane(laneGreen(c)));
        out[2] = static_cast<uint8_t>(clampLane(laneRed(c)));
    }
}

void writeBgra32(PixelTarget& target, int x0, int x1, const Lanes* colors) {
    if (x0 >= x1 || !target.rowAddress) return;
    uint8_t* out = target.rowAddress + 4 * (x0 + target.xOffset);
    for (int x = x0; x < x1; ++x, out += 4) {
        const Lanes c = colors[x - x0];
        out[0] = static_cast<uint8_t>(clampLane(laneBlue(c)));
        out[1] = static_cast<uint8_t>(clampLane(laneGreen(c)));
        out[2] = static_cast<uint8_t>(clampLane(laneRed(c)));
        out[3] = static_cast<uint8_t>(clampLane(laneAlpha(c)));
    }
}

// ---- Readers ----

constexpr uint32_t expand5(uint32_t v) {
    return v == 0 ? 0 : v * 8 + 7;
}
constexpr uint32_t expand6(uint32_t v) {
    return v == 0 ? 0 : v * 4 + 3;
}

template <int Bits>
void readPalette(const PixelTarget& target, int x0, int x1, Lanes* colors) {
    if (x0 >= x1 || !target.rowAddress) return;
    if (!target.colorTable) {
        std::fill(colors, colors + (x1 - x0), makeLanes(0, 0, 0, 255));
        return;
    }
    const uint32_t* entries = target.colorTable->entries;
    for (int x = x0; x < x1; ++x) {
        const uint32_t entry = entries[getPackedPixel(target.rowAddress, x + target.xOffset, Bits)];
        colors[x - x0] = makeLanes(entry & 0xFF, (entry >> 8) & 0xFF, (entry >> 16) & 0xFF, 255);
    }
}

void readRgb555(const PixelTarget& target, int x0, int x1, Lanes* colors) {
    if (x0 >= x1 || !target.rowAddress) return;
    const uint8_t* in = target.rowAddress + 2 * (x0 + target.xOffset);
    for (int x = x0; x < x1; ++x, in += 2) {
        const uint32_t p = load16(in);
        colors[x - x0] = makeLanes(expand5(p & 31), expand5((p >> 5) & 31), expand5((p >> 10) & 31), 255);
    }
}

void readRgb565(const PixelTarget& target, int x0, int x1, Lanes* colors) {
    if (x0 >= x1 || !target.rowAddress) return;
    const uint8_t* in = target.rowAddress + 2 * (x0 + target.xOffset);
    for (int x = x0; x < x1; ++x, in += 2) {
        const uint32_t p = load16(in);
        colors[x - x0] = makeLanes(expand5(p & 31), expand6((p >> 5) & 63), expand5(p >> 11), 255);
    }
}

void readBgr24(const PixelTarget& target, int x0, int x1, Lanes* colors) {
    if (x0 >= x1 || !target.rowAddress) return;
    const uint8_t* in = target.rowAddress + 3 * (x0 + target.xOffset);
    for (int x = x0; x < x1; ++x, in += 3)
        colors[x - x0] = makeLanes(in[0], in[1], in[2], 255);
}

void readBgra32(const PixelTarget& target, int x0, int x1, Lanes* colors) {
    if (x0 >= x1 || !target.rowAddress) return;
    const uint8_t* in = target.rowAddress + 4 * (x0 + target.xOffset);
    for (int x = x0; x < x1; ++x, in += 4)
        colors[x - x0] = makeLanes(in[0], in[1], in[2], in[3]);
}

// ---- Solid patterns ----

constexpr uint32_t clampChannel(uint16_t channel) {
    return channel < 255 ? channel : 255;
}

// Pattern row r takes the mask's nibble r (most significant first); bit set: c1, clear: c2, the
// leftmost pixel in the nibble's highest bit.
void storePattern(const PixelTarget& target, uint32_t c1, uint32_t c2, uint16_t mask, SolidPattern& pattern) {
    const int bits = bitsPerPixel(target.format);
    for (int row = 0; row < 4; ++row) {
        uint32_t nibble = (mask >> (12 - 4 * row)) & 0xF;
        nibble = ((nibble << kColumnPhase) | (nibble >> (4 - kColumnPhase))) & 0xF;
        uint32_t pixels[4];
        for (int column = 0; column < 4; ++column)
            pixels[column] = ((nibble >> (3 - column)) & 1) ? c1 : c2;
        for (int k = 0; k < 4; ++k) {
            uint32_t cell = pixels[k];
            if (bits <= 8) {
                uint8_t bytes[4] = {};
                for (int i = 0; i < 32 / bits; ++i)
                    putPackedPixel(bytes, i, bits, pixels[(k + i) & 3]);
                cell = load32(bytes);
            } else if (bits == 16) {
                cell = pixels[k] | (pixels[k] << 16);
            }
            pattern.cells[row][k] = cell;
        }
    }
}

int colorError(uint32_t entry, const int wanted[3]) {
    int error = 0;
    for (int channel = 0; channel < 3; ++channel)
        error += std::abs(entryChannel(entry, channel) - wanted[channel]);
    return error;
}

int nearestIndex(const ColorTable& table, const int channels[3]) {
    return table
        .inverse[inverseCell(static_cast<uint32_t>(channels[2]) >> 4, static_cast<uint32_t>(channels[1]) >> 4,
                             static_cast<uint32_t>(channels[0]) >> 4)];
}

void buildPaletteSolid(const PixelTarget& target, ColorChannels color, SolidPattern& pattern) {
    const ColorTable* table = target.colorTable;
    if (!table) {
        pattern = SolidPattern{};
        return;
    }
    const int wanted[3] = {static_cast<int>(clampChannel(color.blue)),
                           static_cast<int>(clampChannel(color.green)),
                           static_cast<int>(clampChannel(color.red))};
    if (target.format == PixelFormat::Palette1) {
        // Grey patterns between the palette's black and white.
        const int grey = (wanted[0] + wanted[1] + wanted[2] + 3) / 48;
        storePattern(target, table->inverse[0], table->inverse[4095], kPatternMasks[grey], pattern);
        return;
    }
    const int c1 = nearestIndex(*table, wanted);
    const int error = colorError(table->entries[c1], wanted);
    if (error < 8) {
        storePattern(target, static_cast<uint32_t>(c1), static_cast<uint32_t>(c1), 0xFFFF, pattern);
        return;
    }
    // The second colour lies as far beyond the wanted one as the first falls short of it.
    int beyond[3];
    for (int channel = 0; channel < 3; ++channel)
        beyond[channel] = std::clamp(2 * wanted[channel] - entryChannel(table->entries[c1], channel), 0, 255);
    const int c2 = nearestIndex(*table, beyond);
    const int error2 = colorError(table->entries[c2], wanted);
    const int share = std::min(15, 16 * error / (error + error2));
    storePattern(target, static_cast<uint32_t>(c1), static_cast<uint32_t>(c2), kPatternMasks[share], pattern);
}

void buildRgb555Solid(const PixelTarget& target, ColorChannels color, SolidPattern& pattern) {
    const uint32_t pixel = ((clampChannel(color.red) >> 3) << 10) | ((clampChannel(color.green) >> 3) << 5) |
                           (clampChannel(color.blue) >> 3);
    storePattern(target, pixel, pixel, 0xFFFF, pattern);
}

void buildRgb565Solid(const PixelTarget& target, ColorChannels color, SolidPattern& pattern) {
    const uint32_t pixel = ((clampChannel(color.red) >> 3) << 11) | ((clampChannel(color.green) >> 2) << 5) |
                           (clampChannel(color.blue) >> 3);
    storePattern(target, pixel, pixel, 0xFFFF, pattern);
}

void buildBgr24Solid(const PixelTarget& target, ColorChannels color, SolidPattern& pattern) {
    const uint32_t pixel =
        clampChannel(color.blue) | (clampChannel(color.green) << 8) | (clampChannel(color.red) << 16);
    storePattern(target, pixel, pixel, 0xFFFF, pattern);
}

void buildBgra32Solid(const PixelTarget& target, ColorChannels color, SolidPattern& pattern) {
    const uint32_t pixel = clampChannel(color.blue) | (clampChannel(color.green) << 8) |
                           (clampChannel(color.red) << 16) | (clampChannel(color.alpha) << 24);
    storePattern(target, pixel, pixel, 0xFFFF, pattern);
}

// ---- Solid span fillers ----

const uint32_t* patternRow(const PixelTarget& target, const SolidPattern& pattern) {
    return pattern.cells[(target.row + kRowPhase) & 3];
}

void blendWord(uint8_t* p, uint32_t value, uint32_t mask) {
    store32(p, (load32(p) & ~mask) | (value & mask));
}

// Whole 32-bit words of the row, with masks for the partial words at both ends.
template <int Bits>
void fillPacked(PixelTarget& target, const SolidPattern& pattern, int x0, int x1) {
    if (x0 >= x1 || !target.rowAddress) return;
    constexpr int kPerWord = 32 / Bits;
    const uint32_t word = patternRow(target, pattern)[-target.xOffset & 3];
    const int m0 = x0 + target.xOffset;
    const int m1 = x1 + target.xOffset;
    const int first = m0 / kPerWord;
    const int last = (m1 - 1) / kPerWord;
    const int tailPixels = m1 - last * kPerWord;  // 1 to kPerWord
    const uint32_t head = memoryOrder(0xFFFFFFFFu >> ((m0 % kPerWord) * Bits));
    const uint32_t tail =
        tailPixels == kPerWord ? 0xFFFFFFFFu : memoryOrder(~(0xFFFFFFFFu >> (tailPixels * Bits)));
    uint8_t* out = target.rowAddress + 4 * first;
    if (first == last) {
        blendWord(out, word, head & tail);
        return;
    }
    blendWord(out, word, head);
    for (int w = first + 1; w < last; ++w)
        store32(target.rowAddress + 4 * w, word);
    blendWord(target.rowAddress + 4 * last, word, tail);
}

void fill16(PixelTarget& target, const SolidPattern& pattern, int x0, int x1) {
    if (x0 >= x1 || !target.rowAddress) return;
    const uint32_t* cells = patternRow(target, pattern);
    int x = x0;
    uint8_t* out = target.rowAddress + 2 * (x0 + target.xOffset);
    if (((x0 + target.xOffset) & 1) != 0) {
        store16(out, static_cast<uint16_t>(cells[x & 3]));
        ++x;
        out += 2;
    }
    for (; x + 2 <= x1; x += 2, out += 4)
        store32(out, cells[x & 3]);
    if (x < x1) store16(out, static_cast<uint16_t>(cells[x & 3]));
}

void fillBgr24(PixelTarget& target, const SolidPattern& pattern, int x0, int x1) {
    if (x0 >= x1 || !target.rowAddress) return;
    const uint32_t* cells = patternRow(target, pattern);
    uint8_t* out = target.rowAddress + 3 * (x0 + target.xOffset);
    for (int x = x0; x < x1; ++x, out += 3) {
        const uint32_t pixel = cells[x & 3];
        out[0] = static_cast<uint8_t>(pixel);
        out[1] = static_cast<uint8_t>(pixel >> 8);
        out[2] = static_cast<uint8_t>(pixel >> 16);
    }
}

void fillBgra32(PixelTarget& target, const SolidPattern& pattern, int x0, int x1) {
    if (x0 >= x1 || !target.rowAddress) return;
    const uint32_t* cells = patternRow(target, pattern);
    uint8_t* out = target.rowAddress + 4 * (x0 + target.xOffset);
    for (int x = x0; x < x1; ++x, out += 4)
        store32(out, cells[x & 3]);
}

constexpr PixelFormatOps kPortableOps[kPixelFormatCount] = {
    {writePacked<1>, readPalette<1>, buildPaletteSolid, fillPacked<1>},
    {writePacked<2>, readPalette<2>, buildPaletteSolid, fillPacked<2>},
    {writePacked<4>, readPalette<4>, buildPaletteSolid, fillPacked<4>},
    {writePalette8, readPalette<8>, buildPaletteSolid, fillPacked<8>},
    {writeRgb555, readRgb555, buildRgb555Solid, fill16},
    {writeRgb565, readRgb565, buildRgb565Solid, fill16},
    {writeBgr24, readBgr24, buildBgr24Solid, fillBgr24},
    {writeBgra32, readBgra32, buildBgra32Solid, fillBgra32},
    {writeBgra32, readBgra32, buildBgra32Solid, fillBgra32},
};

int formatIndex(PixelFormat format) {
    const int index = static_cast<int>(format);
    return index < kPixelFormatCount ? index : static_cast<int>(PixelFormat::Bgra32);
}

struct ChosenOps {
    PixelFormatOps ops[kPixelFormatCount];
    ChosenOps() {
        std::copy(std::begin(kPortableOps), std::end(kPortableOps), ops);
        installSimdPixelFormatOps(ops);
    }
};

}  // namespace

void setTargetRow(PixelTarget& target, int row) {
    target.row = row;
    if (!target.pixels) {
        target.rowAddress = nullptr;
        return;
    }
    const int memoryRow = target.bottomUp ? target.height - 1 - row : row;
    target.rowAddress = target.pixels + static_cast<ptrdiff_t>(memoryRow) * target.stride;
}

const PixelFormatOps& pixelFormatOps(PixelFormat format) {
    static const ChosenOps chosen;
    return chosen.ops[formatIndex(format)];
}

const PixelFormatOps& portablePixelFormatOps(PixelFormat format) {
    return kPortableOps[formatIndex(format)];
}

void readTransparentWhite(const PixelTarget&, int x0, int x1, Lanes* colors) {
    if (x0 >= x1) return;
    std::fill(colors, colors + (x1 - x0), makeLanes(255, 255, 255, 0));
}

}  // namespace brainmark
