#pragma once

#include <cstdint>

#include "geometry/color.h"
#include "render/lanes.h"

namespace brainmark {

struct ColorTable;

// Pixel formats of a frame buffer, by index.
enum class PixelFormat : uint8_t {
    Palette1 = 0,   // 8 pixels per byte, leftmost in bit 7
    Palette2 = 1,   // 4 per byte, leftmost in bits 7-6
    Palette4 = 2,   // 2 per byte, leftmost in the high nibble
    Palette8 = 3,   // 1 byte
    Rgb555 = 4,     // red bits 10-14, green 5-9, blue 0-4
    Rgb565 = 5,     // red 11-15, green 5-10, blue 0-4
    Bgr24 = 6,      // bytes blue, green, red
    Bgra32 = 7,     // bytes blue, green, red, alpha
    Bgra32Alt = 8,  // as 7
};

constexpr int kPixelFormatCount = 9;
constexpr int bitsPerPixel(PixelFormat format) {
    constexpr int bits[kPixelFormatCount] = {1, 2, 4, 8, 16, 16, 24, 32, 32};
    return bits[static_cast<int>(format)];
}
constexpr bool isPaletteFormat(PixelFormat format) {
    return static_cast<int>(format) <= 3;
}

enum class DitherMode : uint8_t { Ordered = 1, ErrorDiffusion = 2 };

// Where painters write: the frame buffer's memory and format, the row being drawn and the state of
// the dithering. Pixel columns are frame-buffer columns; the x offset of the first pixel (0 or more)
// is added by the format's routines when they address memory. Dither matrices and solid patterns are
// indexed by frame-buffer column, so a pattern stays put whatever the offset.
struct PixelTarget {
    PixelFormat format = PixelFormat::Bgra32;
    uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
    bool bottomUp = false;
    int xOffset = 0;
    const ColorTable* colorTable = nullptr;
    DitherMode dither = DitherMode::Ordered;

    // The row being drawn (scanline index from the top) and its first byte.
    int row = 0;
    uint8_t* rowAddress = nullptr;

    // Error-diffusion state for palette targets: two rows of (width + |x offset| + 2) pixels of three
    // channels (blue, green, red), the upper one for the row being written; column x is entry x + 1.
    // Owned by whoever owns the target. Without them (or when too short for the span) palette writers
    // fall back to ordered dithering.
    int16_t* errorRows[2] = {nullptr, nullptr};
    int errorRowLength = 0;
    int errorRow = -1;  // the row the upper error row belongs to
};

// Points the target at a scanline (bottom-up buffers keep scanline 0 in their last memory row).
void setTargetRow(PixelTarget& target, int row);

// A 4 by 4 pattern of one solid colour in the target's format. For the packed formats (1 to 8 bits) a
// pattern row is one 32-bit word (in memory byte order) holding the row's four pixels repeated, and
// cells[row][k] is that word when its first pixel takes pattern column k (k = -x offset & 3 keeps
// column x on pattern column x & 3); for 16-bit formats each cell is a word of two pixels (the pattern
// is uniform); for 24- and 32-bit formats one pixel value per column.
struct SolidPattern {
    uint32_t cells[4][4] = {};  // [pattern row][column]
};

// Composed colours of [x0, x1) of the current row to pixels, and back.
using RowWriter = void (*)(PixelTarget& target, int x0, int x1, const Lanes* colors);
using RowReader = void (*)(const PixelTarget& target, int x0, int x1, Lanes* colors);
// The pattern of a premultiplied opaque colour, and painting [x0, x1) of the current row with it.
using SolidPatternBuilder = void (*)(const PixelTarget& target, ColorChannels color, SolidPattern& pattern);
using SolidSpanFiller = void (*)(PixelTarget& target, const SolidPattern& pattern, int x0, int x1);

struct PixelFormatOps {
    RowWriter write;
    RowReader read;
    SolidPatternBuilder buildSolid;
    SolidSpanFiller fillSolid;
};

// The routines of a format; chosen once per target (the SIMD variants where the processor has them).
const PixelFormatOps& pixelFormatOps(PixelFormat format);
// The portable routines, the reference the SIMD variants must match pixel for pixel.
const PixelFormatOps& portablePixelFormatOps(PixelFormat format);
// Replaces entries of a table of portable routines by the SIMD variants this processor runs (defined
// with the SIMD sources; leaves the table alone where there are none).
void installSimdPixelFormatOps(PixelFormatOps (&ops)[kPixelFormatCount]);

// Reading with destination reads off: white with alpha 0.
void readTransparentWhite(const PixelTarget& target, int x0, int x1, Lanes* colors);

}  // namespace brainmark
