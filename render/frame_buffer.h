#pragma once

#include <cstdint>

#include "render/pixel_format.h"

namespace brainmark {

// A palette of up to 256 entries (blue in the low byte, then green, red, flags) with its inverse
// table, shared by reference count between the frame buffers that use it.
struct ColorTable {
    ColorTable* nextCached = nullptr;
    int references = 0;
    uint32_t count = 0;
    uint32_t entries[256] = {};
    // (red >> 4) * 256 + (green >> 4) * 16 + (blue >> 4) -> nearest palette index
    uint8_t inverse[4096] = {};
};

// A shared table for these entries: a cached one with the same count and the same red, green and blue
// of every entry gains a reference, otherwise a new one is built and cached. nullptr when memory runs
// out or count is not 1 to 256. The cache is process-wide and may be used from any thread.
ColorTable* findOrCreateColorTable(const uint32_t* entries, uint32_t count);
// One more reference to a table (a frame buffer created with a caller's table takes one).
void retainColorTable(ColorTable* table);
// One reference less; the last one unlinks the table from the cache and frees it. nullptr is allowed.
void releaseColorTable(ColorTable* table);
// Builds the inverse table from the entries (nearest by the sum of channel distances).
void buildInverseTable(ColorTable& table);

// Pixel memory in one of the pixel formats, top-down or bottom-up.
struct FrameBuffer {
    bool bottomUp = false;
    PixelFormat format = PixelFormat::Bgra32;
    int bitsPerPixel = 32;
    int stride = 0;
    int width = 0;
    int height = 0;
    int xOffset = 0;
    ColorTable* colorTable = nullptr;
    uint8_t* pixels = nullptr;
    bool ownsPixels = true;

    // A target for painting into this buffer.
    PixelTarget target() const;
};

// Row stride in bytes: ((width * bits + 31) >> 3) rounded down to a multiple of 4.
int frameBufferStride(int width, int bitsPerPixel);

// An off-screen frame buffer of 1, 4, 8, 16, 24 or 32 bits (formats 0, 2, 3, 4, 6, 7) with zeroed
// pixels, replacing whatever the buffer held. Palette depths take a reference to the given table, or
// without one get black and white (1 bit), 16 greys (4 bits) or the 6x6x6 colour cube (8 bits) from
// the shared cache. False for other depths or sizes below 1, or when the pixels or the table cannot be
// had; the buffer is then empty.
bool createOffscreenFrameBuffer(FrameBuffer& buffer, int bitsPerPixel, ColorTable* table, int width,
                                int height, bool bottomUp);
// A frame buffer of a given format over memory the caller owns (the host's window image), replacing
// whatever the buffer held. It has no colour table; palette formats need one assigned (with a
// reference taken by retainColorTable).
void attachFrameBufferMemory(FrameBuffer& buffer, PixelFormat format, uint8_t* pixels, int width, int height,
                             int stride, bool bottomUp);
// Drops the colour table reference and the owned pixels; the buffer is empty afterwards.
void releaseFrameBuffer(FrameBuffer& buffer);

}  // namespace brainmark
