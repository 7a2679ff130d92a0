#pragma once

#include <cstdint>
#include <span>

namespace brainmark {

struct Character;

// The pixels of a bitmap character, decoded the first time a fill uses it and kept while its movie
// lives. Formats: 0 to 3 colour-mapped with 1, 2, 4 or 8 bits per pixel (indices into the colour
// table), 4 little-endian 16-bit words with red in bits 10-14, green 5-9 and blue 0-4, 5 bytes blue,
// green, red, alpha, premultiplied (JPEG images are format 5). Rows are `stride` bytes apart.
struct BitmapImage {
    static constexpr uint8_t kIndexed1 = 0;
    static constexpr uint8_t kIndexed2 = 1;
    static constexpr uint8_t kIndexed4 = 2;
    static constexpr uint8_t kIndexed8 = 3;
    static constexpr uint8_t kRgb15 = 4;
    static constexpr uint8_t kBgra32 = 5;
    static constexpr int kColorTableEntries = 256;
    // Larger images are left empty: the movie is malformed or hostile, and a short buffer would be worse.
    static constexpr uint64_t kMaxPixelBytes = uint64_t{1} << 26;

    uint8_t* pixels = nullptr;
    // The colour count, then kColorTableEntries colours (bytes blue, green, red, alpha, premultiplied);
    // formats 0 to 3 only.
    uint32_t* colorTable = nullptr;
    uint8_t format = kBgra32;
    int width = 0;
    int height = 0;
    int stride = 0;
    // Raised by every prepared fill that samples the pixels.
    uint32_t useCount = 0;
    bool hasAlpha = false;
    // Decoding produced an image (one of zero width or height has no pixels and paints nothing).
    bool decoded = false;
    // Its character is gone while fills still sample it: the last fill to let go frees it.
    bool orphaned = false;

    const uint32_t* colors() const { return colorTable + 1; }
};

// Decodes the body of a bitmap tag (tag 6, 20, 21, 35 or 36; the body after the character id) into an
// empty image. `jpegTables` is the movie's shared tables tag body, used by tag 6 only. False when
// nothing decodes: the image stays empty. JPEG errors keep the rows decoded before them.
bool decodeBitmap(int tagCode, std::span<const uint8_t> body, std::span<const uint8_t> jpegTables,
                  BitmapImage& image);
// Frees the pixels and the colour table; the image is empty afterwards.
void clearBitmapImage(BitmapImage& image);

// The decoded image of a bitmap character, decoding it on the first call; nullptr when it has
// nothing to draw (not a bitmap, undecodable, or out of memory), in which case fills show their
// placeholder. Decoding is tried once.
BitmapImage* bitmapImageFor(Character& character);
// Drops the character's image (the dictionary frees the character); an image still sampled by a fill
// lives on until releaseBitmapUse lets go of it.
void releaseBitmapImage(Character& character);

void retainBitmapUse(BitmapImage& image);
void releaseBitmapUse(BitmapImage& image);

}  // namespace brainmark
