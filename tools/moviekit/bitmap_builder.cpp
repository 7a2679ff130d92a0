#include "tools/moviekit/bitmap_builder.h"

#include <algorithm>

#include <zlib.h>

#include "format/tag_table.h"

namespace brainmark {

namespace {

// The bitmap tag codes, from the tag table.
constexpr int kLosslessTag = static_cast<int>(TagCode::DefineBitsLossless);
constexpr int kLosslessAlphaTag = static_cast<int>(TagCode::DefineBitsLossless2);
constexpr int kJpegAbbreviatedTag = static_cast<int>(TagCode::DefineBits);
constexpr int kJpegTag = static_cast<int>(TagCode::DefineBitsJpeg2);
constexpr int kJpegAlphaTag = static_cast<int>(TagCode::DefineBitsJpeg3);

constexpr uint32_t channel(RGBA color, int shift) {
    return (color >> shift) & 0xFF;
}

// Colours premultiplied as the file stores them.
RGBA premultiplied(RGBA color) {
    const uint32_t a = channel(color, 24);
    const auto times = [a](uint32_t c) { return (c * a + 127) / 255; };
    return packRGBA(times(channel(color, 0)), times(channel(color, 8)), times(channel(color, 16)), a);
}

int bitsOf(LosslessFormat format) {
    switch (format) {
        case LosslessFormat::Indexed1:
            return 1;
        case LosslessFormat::Indexed2:
            return 2;
        case LosslessFormat::Indexed4:
            return 4;
        case LosslessFormat::Indexed8:
            return 8;
        case LosslessFormat::Rgb15:
            return 16;
        case LosslessFormat::Rgb32:
            return 32;
    }
    return 32;
}

bool isMapped(LosslessFormat format) {
    return format <= LosslessFormat::Indexed8;
}

}  // namespace

std::vector<uint8_t> zlibCompress(std::span<const uint8_t> bytes) {
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    std::vector<uint8_t> out(size);
    if (compress2(out.data(), &size, bytes.data(), static_cast<uLong>(bytes.size()), Z_BEST_COMPRESSION) !=
        Z_OK) {
        return {};
    }
    out.resize(size);
    return out;
}

std::vector<uint8_t> losslessContent(LosslessFormat format, int width, int height,
                                     std::span<const RGBA> pixels, bool alpha, int* colorCount) {
    std::vector<uint8_t> out;
    std::vector<RGBA> table;
    const int bits = bitsOf(format);
    const size_t stride = (static_cast<size_t>(width) * bits + 31) / 32 * 4;
    std::vector<uint8_t> rows(stride * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) {
        uint8_t* row = rows.data() + stride * static_cast<size_t>(y);
        for (int x = 0; x < width; ++x) {
            const RGBA original = pixels[static_cast<size_t>(y) * width + x];
            const RGBA c = alpha ? premultiplied(original) : original;
            const uint32_t r = channel(c, 0), g = channel(c, 8), b = channel(c, 16), a = channel(c, 24);
            if (isMapped(format)) {
                auto found = std::find(table.begin(), table.end(), c);
                const auto index = static_cast<uint32_t>(found - table.begin());
                if (found == table.end()) table.push_back(c);
                const int bit = x * bits;
                row[bit >> 3] = static_cast<uint8_t>(row[bit >> 3] | (index << (8 - bits - (bit & 7))));
            } else if (format == LosslessFormat::Rgb15) {
                const uint32_t word = ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
                row[2 * x] = static_cast<uint8_t>(word >> 8);
                row[2 * x + 1] = static_cast<uint8_t>(word);
            } else {
                uint8_t* p = row + 4 * x;
                p[0] = static_cast<uint8_t>(alpha ? a : 0);
                p[1] = static_cast<uint8_t>(r);
                p[2] = static_cast<uint8_t>(g);
                p[3] = static_cast<uint8_t>(b);
            }
        }
    }
    for (RGBA c : table) {
        out.push_back(static_cast<uint8_t>(channel(c, 0)));
        out.push_back(static_cast<uint8_t>(channel(c, 8)));
        out.push_back(static_cast<uint8_t>(channel(c, 16)));
        if (alpha) out.push_back(static_cast<uint8_t>(channel(c, 24)));
    }
    if (colorCount) *colorCount = static_cast<int>(table.size());
    out.insert(out.end(), rows.begin(), rows.end());
    return out;
}

ByteWriter losslessBitmapBodyRaw(uint8_t format, uint16_t width, uint16_t height,
                                 std::optional<uint8_t> tableSize, std::span<const uint8_t> zlibData) {
    ByteWriter body;
    body.u8(format).u16(width).u16(height);
    if (tableSize) body.u8(*tableSize);
    body.bytes(zlibData);
    return body;
}

ByteWriter losslessBitmapBody(LosslessFormat format, int width, int height, std::span<const RGBA> pixels,
                              bool alpha) {
    int colors = 0;
    const std::vector<uint8_t> content = losslessContent(format, width, height, pixels, alpha, &colors);
    std::optional<uint8_t> tableSize;
    if (isMapped(format)) tableSize = static_cast<uint8_t>(std::max(colors, 1) - 1);
    return losslessBitmapBodyRaw(static_cast<uint8_t>(format), static_cast<uint16_t>(width),
                                 static_cast<uint16_t>(height), tableSize, zlibCompress(content));
}

TagList& defineLosslessBitmap(TagList& tags, uint16_t id, LosslessFormat format, int width, int height,
                              std::span<const RGBA> pixels, bool alpha) {
    return tags.defineBitmap(alpha ? kLosslessAlphaTag : kLosslessTag, id,
                             losslessBitmapBody(format, width, height, pixels, alpha));
}

TagList& defineJpegBitmap(TagList& tags, uint16_t id, std::span<const uint8_t> jpeg) {
    return tags.defineBitmap(kJpegTag, id, ByteWriter{}.bytes(jpeg));
}

TagList& defineJpegBitmapWithAlpha(TagList& tags, uint16_t id, std::span<const uint8_t> jpeg,
                                   std::span<const uint8_t> alphaPlane) {
    ByteWriter body;
    body.u32(static_cast<uint32_t>(jpeg.size())).bytes(jpeg).bytes(zlibCompress(alphaPlane));
    return tags.defineBitmap(kJpegAlphaTag, id, body);
}

JpegParts splitJpegTables(std::span<const uint8_t> jpeg) {
    constexpr uint8_t kQuantisation = 0xDB, kHuffman = 0xC4, kStartOfScan = 0xDA, kStart = 0xD8;
    JpegParts parts;
    parts.tables = {0xFF, kStart};
    size_t i = 0;
    // Marker segments up to the first scan: the tables go to one stream, the rest to the other.
    while (i + 4 <= jpeg.size() && jpeg[i] == 0xFF) {
        const uint8_t marker = jpeg[i + 1];
        if (marker == kStart) {
            parts.image.insert(parts.image.end(), jpeg.begin() + static_cast<ptrdiff_t>(i),
                               jpeg.begin() + static_cast<ptrdiff_t>(i + 2));
            i += 2;
            continue;
        }
        if (marker == kStartOfScan) break;
        const size_t length = (size_t{jpeg[i + 2]} << 8) | jpeg[i + 3];
        const size_t end = std::min(jpeg.size(), i + 2 + length);
        std::vector<uint8_t>& to = marker == kQuantisation || marker == kHuffman ? parts.tables : parts.image;
        to.insert(to.end(), jpeg.begin() + static_cast<ptrdiff_t>(i),
                  jpeg.begin() + static_cast<ptrdiff_t>(end));
        i = end;
    }
    parts.image.insert(parts.image.end(), jpeg.begin() + static_cast<ptrdiff_t>(i), jpeg.end());
    parts.tables.push_back(0xFF);
    parts.tables.push_back(0xD9);
    return parts;
}

TagList& defineAbbreviatedJpegBitmap(TagList& tags, uint16_t id, std::span<const uint8_t> image) {
    return tags.defineBitmap(kJpegAbbreviatedTag, id, ByteWriter{}.bytes(image));
}

}  // namespace brainmark
