#include "tools/headless/headless_host.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string_view>

#include <png.h>

#include "core/local_loader.h"

namespace brainmark {

HeadlessHost::~HeadlessHost() {
    releaseFrameBuffer(buffer_);
}

void HeadlessHost::setClientSize(int width, int height) {
    if (width == width_ && height == height_) return;
    width_ = width;
    height_ = height;
    releaseFrameBuffer(buffer_);
    bufferMade_ = false;
}

FrameBuffer* HeadlessHost::frameBuffer() {
    if (width_ <= 0 || height_ <= 0) return nullptr;
    if (!bufferMade_) {
        bufferMade_ = createOffscreenFrameBuffer(buffer_, 32, nullptr, width_, height_, false);
        if (!bufferMade_) return nullptr;
    }
    return &buffer_;
}

void HeadlessHost::present(const PixelBox& pixels) {
    presentedPixels += static_cast<uint64_t>(pixels.area());
}

std::vector<Host::Request> HeadlessHost::takeRequests() {
    std::vector<Request> taken;
    taken.swap(requests_);
    return taken;
}

bool loadMovieFile(Player& player, Movie& movie, const std::string& path, std::string& error,
                   HeadlessHost* sizeFromMovie) {
    std::function<void(Movie&)> sizeToFrame;
    if (sizeFromMovie) {
        sizeToFrame = [sizeFromMovie](Movie& arrived) {
            const Rect& r = arrived.frameRect;
            int width = static_cast<int>((int64_t{r.xmax} - r.xmin + 19) / 20);
            int height = static_cast<int>((int64_t{r.ymax} - r.ymin + 19) / 20);
            // A frame beyond what a window could show gets the largest size --size accepts.
            sizeFromMovie->setClientSize(std::clamp(width, 1, HeadlessHost::kLargestClientSide),
                                         std::clamp(height, 1, HeadlessHost::kLargestClientSide));
        };
    }
    return loadLocalMovie(player, movie, path, error, sizeToFrame);
}

bool writePng(const FrameBuffer& buffer, const std::string& path, bool alpha, std::string& error) {
    if (!buffer.pixels || buffer.bitsPerPixel != 32) {
        error = "no frame to write";
        return false;
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    std::vector<uint8_t> row(static_cast<size_t>(buffer.width) * 4);
    bool ok = png && info;
    if (ok && setjmp(png_jmpbuf(png))) ok = false;
    if (ok) {
        png_init_io(png, file);
        png_set_IHDR(png, info, static_cast<png_uint_32>(buffer.width),
                     static_cast<png_uint_32>(buffer.height), 8,
                     alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < buffer.height; ++y) {
            int sourceRow = buffer.bottomUp ? buffer.height - 1 - y : y;
            const uint8_t* p = buffer.pixels + static_cast<ptrdiff_t>(sourceRow) * buffer.stride;
            uint8_t* out = row.data();
            for (int x = 0; x < buffer.width; ++x, p += 4) {
                // Pixels are blue, green, red, alpha with the colour premultiplied.
                uint32_t a = p[3];
                uint32_t channels[3] = {p[2], p[1], p[0]};
                for (uint32_t c : channels) {
                    if (alpha && a != 0 && a != 255) c = std::min<uint32_t>(255, (c * 255 + a / 2) / a);
                    *out++ = static_cast<uint8_t>(alpha && a == 0 ? 0 : c);
                }
                if (alpha) *out++ = static_cast<uint8_t>(a);
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
    }
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    if (std::fclose(file) != 0) ok = false;
    if (!ok) error = "cannot write " + path;
    return ok;
}

}  // namespace brainmark
