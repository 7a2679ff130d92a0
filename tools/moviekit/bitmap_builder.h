#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "geometry/color.h"
#include "tools/moviekit/byte_writer.h"
#include "tools/moviekit/movie_builder.h"

namespace brainmark {

// The pixel formats of the lossless bitmap tags, by their format byte.
enum class LosslessFormat : uint8_t {
    Indexed1 = 0,
    Indexed2 = 1,
    Indexed4 = 2,
    Indexed8 = 3,
    Rgb15 = 4,
    Rgb32 = 5
};

// zlib data of the bytes, at the best compression.
std::vector<uint8_t> zlibCompress(std::span<const uint8_t> bytes);

// What a lossless bitmap inflates to, from pixels given row by row as packed RGBA (not premultiplied):
// for the colour-mapped formats the table of the distinct colours in order of first use (the caller
// keeps to 2^bits of them), then the rows, each padded to a multiple of 4 bytes. With alpha, colours are
// written premultiplied: table entries red, green, blue, alpha and pixels alpha, red, green, blue;
// without, entries red, green, blue and pixels with a reserved byte of 0 before the colour.
// `colorCount` receives the table's size.
std::vector<uint8_t> losslessContent(LosslessFormat format, int width, int height,
                                     std::span<const RGBA> pixels, bool alpha, int* colorCount = nullptr);

// A lossless tag body after the id: format, width, height, for formats 0 to 3 the colour count less
// one, then the zlib data. The raw form takes any fields and compressed data, for malformed bitmaps.
ByteWriter losslessBitmapBody(LosslessFormat format, int width, int height, std::span<const RGBA> pixels,
                              bool alpha);
ByteWriter losslessBitmapBodyRaw(uint8_t format, uint16_t width, uint16_t height,
                                 std::optional<uint8_t> tableSize, std::span<const uint8_t> zlibData);

// Tag 36 with alpha, tag 20 without.
TagList& defineLosslessBitmap(TagList& tags, uint16_t id, LosslessFormat format, int width, int height,
                              std::span<const RGBA> pixels, bool alpha);

// JPEG bitmaps from JPEG files (an encoder's output): tag 21 holds a complete file; tag 35 a file and an
// alpha plane of one byte per pixel, compressed here.
TagList& defineJpegBitmap(TagList& tags, uint16_t id, std::span<const uint8_t> jpeg);
TagList& defineJpegBitmapWithAlpha(TagList& tags, uint16_t id, std::span<const uint8_t> jpeg,
                                   std::span<const uint8_t> alphaPlane);

// A JPEG file split into a tables-only stream (its quantisation and Huffman tables between a start and
// an end of image) and the abbreviated image that needs them: the movie's tag 8 and a tag 6.
struct JpegParts {
    std::vector<uint8_t> tables;
    std::vector<uint8_t> image;
};
JpegParts splitJpegTables(std::span<const uint8_t> jpeg);
TagList& defineAbbreviatedJpegBitmap(TagList& tags, uint16_t id, std::span<const uint8_t> image);

}  // namespace brainmark
