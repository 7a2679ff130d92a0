#include "render/bitmap_image.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

#include <jpeglib.h>
#include <zlib.h>

#include "format/dictionary.h"
#include "format/tag_table.h"
#include "support/memory.h"

namespace brainmark {

namespace {

// The bitmap tag codes, from the tag table.
constexpr int kLosslessForm = static_cast<int>(TagCode::DefineBitsLossless);
constexpr int kLosslessAlphaForm = static_cast<int>(TagCode::DefineBitsLossless2);
constexpr int kJpegAbbreviatedForm = static_cast<int>(TagCode::DefineBits);
constexpr int kJpegForm = static_cast<int>(TagCode::DefineBitsJpeg2);
constexpr int kJpegAlphaForm = static_cast<int>(TagCode::DefineBitsJpeg3);
constexpr uint32_t kOpaqueBlack = 0xFF000000;

// ---- Inflating ----

// A zlib stream over a byte range, read in pieces into the caller's buffers.
class Inflater {
  public:
    explicit Inflater(std::span<const uint8_t> input) {
        stream_.next_in = const_cast<Bytef*>(input.data());
        stream_.avail_in = static_cast<uInt>(std::min<size_t>(input.size(), UINT32_MAX));
        open_ = inflateInit(&stream_) == Z_OK;
    }
    ~Inflater() {
        if (open_) inflateEnd(&stream_);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    bool open() const { return open_; }

    // Fills up to `size` bytes; returns how many arrived before the stream ended or failed.
    size_t read(uint8_t* out, size_t size) {
        size_t produced = 0;
        while (open_ && !finished_ && produced < size) {
            const size_t want = std::min<size_t>(size - produced, UINT32_MAX);
            stream_.next_out = out + produced;
            stream_.avail_out = static_cast<uInt>(want);
            const int status = inflate(&stream_, Z_NO_FLUSH);
            produced += want - stream_.avail_out;
            if (status != Z_OK) finished_ = true;  // the end, an error, or no progress (truncated)
        }
        return produced;
    }

  private:
    z_stream stream_{};
    bool open_ = false;
    bool finished_ = false;
};

// ---- Lossless forms ----

uint64_t losslessStride(uint8_t format, uint64_t width) {
    switch (format) {
        case BitmapImage::kIndexed1:
            return ((width + 31) >> 3) & ~uint64_t{3};
        case BitmapImage::kIndexed2:
            return ((width + 15) >> 2) & ~uint64_t{3};
        case BitmapImage::kIndexed4:
            return ((width + 7) >> 1) & ~uint64_t{3};
        case BitmapImage::kIndexed8:
            return (width + 3) & ~uint64_t{3};
        case BitmapImage::kRgb15:
            return (2 * width + 3) & ~uint64_t{3};
        default:
            return 4 * width;
    }
}

// Premultiplied colours never exceed their alpha; a file that breaks this would overflow the
// composition lanes, so its colours are held to their alpha.
uint32_t heldToAlpha(uint32_t blue, uint32_t green, uint32_t red, uint32_t alpha) {
    return std::min(blue, alpha) | (std::min(green, alpha) << 8) | (std::min(red, alpha) << 16) |
           (alpha << 24);
}

bool decodeLossless(int tagCode, std::span<const uint8_t> body, BitmapImage& image) {
    const bool alpha = tagCode == kLosslessAlphaForm;
    if (body.size() < 5) return false;
    const uint8_t format = body[0];
    const int width = body[1] | (body[2] << 8);
    const int height = body[3] | (body[4] << 8);
    if (format > BitmapImage::kBgra32) return false;
    const bool mapped = format <= BitmapImage::kIndexed8;
    size_t header = 5;
    uint32_t colorCount = 0;
    if (mapped) {
        if (body.size() < 6) return false;
        colorCount = body[5] + 1u;
        header = 6;
    }
    const uint64_t stride = losslessStride(format, static_cast<uint64_t>(width));
    const uint64_t bytes = stride * static_cast<uint64_t>(height);
    if (bytes > BitmapImage::kMaxPixelBytes) return false;

    Inflater inflater(body.subspan(header));
    if (!inflater.open()) return false;
    if (mapped) {
        image.colorTable = static_cast<uint32_t*>(
            systemAllocateZeroed(sizeof(uint32_t) * (1 + BitmapImage::kColorTableEntries)));
        if (!image.colorTable) return false;
        const size_t entrySize = alpha ? 4 : 3;
        uint8_t entries[BitmapImage::kColorTableEntries * 4] = {};
        const size_t read = inflater.read(entries, colorCount * entrySize);
        uint32_t* colors = image.colorTable + 1;
        // Entries the stream did not deliver, and indices beyond the table, are black: opaque in an
        // opaque image, so that its samples keep the alpha the painters count on.
        std::fill(colors, colors + BitmapImage::kColorTableEntries, alpha ? 0 : kOpaqueBlack);
        for (uint32_t i = 0; i < colorCount && (i + 1) * entrySize <= read; ++i) {
            const uint8_t* e = entries + i * entrySize;
            colors[i] = alpha ? heldToAlpha(e[2], e[1], e[0], e[3])
                              : (e[2] | (e[1] << 8) | (e[0] << 16) | kOpaqueBlack);
        }
        image.colorTable[0] = colorCount;
    }
    image.format = format;
    image.width = width;
    image.height = height;
    image.stride = static_cast<int>(stride);
    image.hasAlpha = alpha;
    if (bytes > 0) {
        // Zeroed, so that a stream cut short leaves defined pixels.
        image.pixels = static_cast<uint8_t*>(systemAllocateZeroed(bytes));
        if (!image.pixels) {
            clearBitmapImage(image);
            return false;
        }
        ++image.useCount;
        inflater.read(image.pixels, bytes);
        if (format == BitmapImage::kBgra32) {
            // (alpha or reserved, red, green, blue) to (blue, green, red, alpha).
            for (uint8_t* p = image.pixels; p < image.pixels + bytes; p += 4) {
                const uint32_t value = alpha ? heldToAlpha(p[3], p[2], p[1], p[0])
                                             : (p[3] | (p[2] << 8) | (p[1] << 16) | kOpaqueBlack);
                std::memcpy(p, &value, 4);
            }
        } else if (format == BitmapImage::kRgb15) {
            for (uint8_t* p = image.pixels; p + 1 < image.pixels + bytes; p += 2)
                std::swap(p[0], p[1]);
        }
        --image.useCount;
    }
    image.decoded = true;
    return true;
}

// ---- JPEG forms ----

constexpr uint8_t kEndOfImage[2] = {0xFF, 0xD9};
// Progressive data can ask for any number of scans over the whole image; real images use a dozen.
constexpr int kMaxScans = 256;

struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// Errors return to the decode through longjmp; warnings and messages are dropped: no JPEG input
// stops the player.
[[noreturn]] void jpegErrorExit(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->jump, 1);
}
void jpegOutputMessage(j_common_ptr) {}
void jpegEmitMessage(j_common_ptr, int) {}
void jpegFormatMessage(j_common_ptr, char* buffer) {
    buffer[0] = '\0';
}
void jpegResetErrors(j_common_ptr) {}

void jpegProgress(j_common_ptr info) {
    if (info->is_decompressor && reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > kMaxScans) {
        jpegErrorExit(info);
    }
}

// The source hands the library the whole range at once; once it is used up it supplies an end-of-image
// marker, so that data cut short decodes what it has.
void jpegSourceNop(j_decompress_ptr) {}
boolean jpegFill(j_decompress_ptr info) {
    info->src->next_input_byte = kEndOfImage;
    info->src->bytes_in_buffer = sizeof kEndOfImage;
    return TRUE;
}
void jpegSkip(j_decompress_ptr info, long count) {
    if (count <= 0) return;
    if (static_cast<unsigned long>(count) > info->src->bytes_in_buffer) {
        jpegFill(info);
        return;
    }
    info->src->next_input_byte += count;
    info->src->bytes_in_buffer -= static_cast<size_t>(count);
}

// An end-of-image marker before the first start-of-image carries nothing; some writers put one there.
std::span<const uint8_t> withoutLeadingEnd(std::span<const uint8_t> data) {
    while (data.size() >= 2 && data[0] == 0xFF && data[1] == 0xD9)
        data = data.subspan(2);
    return data;
}

void pointSource(jpeg_source_mgr& source, std::span<const uint8_t> data) {
    source.next_input_byte = data.data();
    source.bytes_in_buffer = data.size();
}

bool startsImage(const jpeg_source_mgr& source) {
    return source.bytes_in_buffer >= 2 && source.next_input_byte != kEndOfImage &&
           source.next_input_byte[0] == 0xFF && source.next_input_byte[1] == 0xD8;
}

// Everything a decode touches after setjmp lives here, in memory, so that it survives the longjmp.
struct JpegDecode {
    jpeg_decompress_struct info;
    JpegErrors errors;
    jpeg_source_mgr source;
    jpeg_progress_mgr progress;
    std::span<const uint8_t> tables;
    std::span<const uint8_t> data;
    BitmapImage* image;
};

bool allocateJpegImage(BitmapImage& image, uint32_t width, uint32_t height) {
    const uint64_t bytes = uint64_t{width} * height * 4;
    if (width == 0 || height == 0 || bytes > BitmapImage::kMaxPixelBytes) return false;
    image.pixels = static_cast<uint8_t*>(systemAllocate(bytes));
    if (!image.pixels) return false;
    // Rows an error leaves undecoded stay opaque black.
    for (uint64_t i = 0; i < bytes; i += 4)
        std::memcpy(image.pixels + i, &kOpaqueBlack, 4);
    image.format = BitmapImage::kBgra32;
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    image.stride = static_cast<int>(width * 4);
    image.hasAlpha = false;
    image.decoded = true;
    return true;
}

// Returns whether an image was made (possibly with only some of its rows decoded).
bool runJpegDecode(JpegDecode& d) {
    d.info.err = jpeg_std_error(&d.errors.manager);
    d.errors.manager.error_exit = jpegErrorExit;
    d.errors.manager.output_message = jpegOutputMessage;
    d.errors.manager.emit_message = jpegEmitMessage;
    d.errors.manager.format_message = jpegFormatMessage;
    d.errors.manager.reset_error_mgr = jpegResetErrors;
    if (setjmp(d.errors.jump)) {
        if (d.image->pixels) --d.image->useCount;
        jpeg_destroy_decompress(&d.info);
        return d.image->pixels != nullptr;
    }
    jpeg_create_decompress(&d.info);
    d.source.init_source = jpegSourceNop;
    d.source.fill_input_buffer = jpegFill;
    d.source.skip_input_data = jpegSkip;
    d.source.resync_to_restart = jpeg_resync_to_restart;
    d.source.term_source = jpegSourceNop;
    d.info.src = &d.source;
    d.progress.progress_monitor = jpegProgress;
    d.info.progress = &d.progress;
    d.info.mem->max_memory_to_use = static_cast<long>(4 * BitmapImage::kMaxPixelBytes);

    if (!d.tables.empty()) {
        // The shared tables stay with the decompressor for the image that follows. They may come as
        // several tables-only streams (an empty start/end pair among them).
        pointSource(d.source, withoutLeadingEnd(d.tables));
        int read;
        do {
            read = jpeg_read_header(&d.info, FALSE);
        } while (read == JPEG_HEADER_TABLES_ONLY && startsImage(d.source));
        if (read != JPEG_HEADER_TABLES_ONLY) jpeg_abort_decompress(&d.info);
    }
    pointSource(d.source, withoutLeadingEnd(d.data));
    // Tables-only streams may come first; each takes real bytes, and once the data is used up the
    // source's end marker is no start, so this ends.
    while (jpeg_read_header(&d.info, FALSE) == JPEG_HEADER_TABLES_ONLY) {
    }
    if (uint64_t{d.info.image_width} * d.info.image_height * 4 > BitmapImage::kMaxPixelBytes) {
        jpeg_destroy_decompress(&d.info);
        return false;
    }
    d.info.out_color_space = JCS_EXT_BGRA;
    d.info.scale_num = 1;
    d.info.scale_denom = 1;
    jpeg_start_decompress(&d.info);
    if (d.info.output_components != 4 ||
        !allocateJpegImage(*d.image, d.info.output_width, d.info.output_height)) {
        jpeg_destroy_decompress(&d.info);
        return false;
    }
    ++d.image->useCount;
    while (d.info.output_scanline < d.info.output_height) {
        JSAMPROW row = d.image->pixels + static_cast<size_t>(d.info.output_scanline) * d.image->stride;
        if (jpeg_read_scanlines(&d.info, &row, 1) != 1) break;
    }
    --d.image->useCount;
    jpeg_destroy_decompress(&d.info);
    return true;
}

bool decodeJpeg(std::span<const uint8_t> tables, std::span<const uint8_t> data, BitmapImage& image) {
    JpegDecode d{};
    d.tables = tables;
    d.data = data;
    d.image = &image;
    return runJpegDecode(d);
}

// The alpha plane of tag 35, one byte per pixel in pixel order, applied to the decoded colours.
void applyAlphaPlane(std::span<const uint8_t> plane, BitmapImage& image) {
    image.hasAlpha = true;
    Inflater inflater(plane);
    if (!inflater.open() || !image.pixels) return;
    ++image.useCount;
    const size_t total = static_cast<size_t>(image.width) * image.height;
    uint8_t chunk[2048];
    uint8_t* pixel = image.pixels;
    for (size_t done = 0; done < total;) {
        const size_t got = inflater.read(chunk, std::min(sizeof chunk, total - done));
        if (got == 0) break;
        for (size_t i = 0; i < got; ++i, pixel += 4) {
            const uint8_t c = chunk[i];
            pixel[0] = std::min(pixel[0], c);
            pixel[1] = std::min(pixel[1], c);
            pixel[2] = std::min(pixel[2], c);
            pixel[3] = c;
        }
        done += got;
    }
    --image.useCount;
}

bool decodeJpegWithAlpha(std::span<const uint8_t> body, BitmapImage& image) {
    if (body.size() < 4) return false;
    const uint32_t offset = body[0] | (body[1] << 8) | (body[2] << 16) | (uint32_t{body[3]} << 24);
    const std::span<const uint8_t> rest = body.subspan(4);
    const size_t jpegSize = std::min<size_t>(offset, rest.size());
    if (!decodeJpeg({}, rest.first(jpegSize), image)) return false;
    applyAlphaPlane(rest.subspan(jpegSize), image);
    return true;
}

}  // namespace

bool decodeBitmap(int tagCode, std::span<const uint8_t> body, std::span<const uint8_t> jpegTables,
                  BitmapImage& image) {
    switch (tagCode) {
        case kLosslessForm:
        case kLosslessAlphaForm:
            return decodeLossless(tagCode, body, image);
        case kJpegForm:
            return decodeJpeg({}, body, image);
        case kJpegAlphaForm:
            return decodeJpegWithAlpha(body, image);
        case kJpegAbbreviatedForm:
            // Without the movie's tables there is nothing to decode with.
            return !jpegTables.empty() && decodeJpeg(jpegTables, body, image);
        default:
            return false;
    }
}

void clearBitmapImage(BitmapImage& image) {
    systemFree(image.pixels);
    systemFree(image.colorTable);
    image.pixels = nullptr;
    image.colorTable = nullptr;
    image.width = image.height = image.stride = 0;
    image.decoded = false;
}

BitmapImage* bitmapImageFor(Character& character) {
    if (character.kind != CharacterKind::Bitmap) return nullptr;
    BitmapImage* image = character.bitmap.image;
    if (!image) {
        void* memory = systemAllocate(sizeof(BitmapImage));
        if (!memory) return nullptr;
        image = new (memory) BitmapImage;
        character.bitmap.image = image;
        std::span<const uint8_t> tables;
        character.bitmap.releaseImage = releaseBitmapImage;
        if (character.dictionary && character.dictionary->jpegTables) {
            const ByteRange& range = character.dictionary->jpegTables;
            tables = {range.begin, range.end};
        }
        const std::span<const uint8_t> body =
            character.data ? std::span<const uint8_t>(character.data.begin, character.data.end)
                           : std::span<const uint8_t>();
        if (!decodeBitmap(character.tagCode, body, tables, *image)) clearBitmapImage(*image);
    }
    return image->decoded ? image : nullptr;
}

namespace {
void destroyImage(BitmapImage* image) {
    clearBitmapImage(*image);
    image->~BitmapImage();
    systemFree(image);
}
}  // namespace

void releaseBitmapImage(Character& character) {
    if (character.kind != CharacterKind::Bitmap) return;
    BitmapImage* image = character.bitmap.image;
    character.bitmap.image = nullptr;
    if (!image) return;
    if (image->useCount) {
        image->orphaned = true;
    } else {
        destroyImage(image);
    }
}

void retainBitmapUse(BitmapImage& image) {
    ++image.useCount;
}

void releaseBitmapUse(BitmapImage& image) {
    if (--image.useCount == 0 && image.orphaned) destroyImage(&image);
}

}  // namespace brainmark
