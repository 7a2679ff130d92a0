#include "render/bitmap_painters.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "render/bitmap_image.h"
#include "render/rasterizer.h"

namespace brainmark {

namespace {

constexpr int64_t kOne = 0x10000;
constexpr int64_t kHalf = 0x8000;
constexpr size_t kLookupBytes = 1025;
constexpr size_t kLookupFlag = 1024;

// ---- Mapping ----

int32_t toFixed(double v) {
    const double scaled = std::round(v * 65536.0);
    if (!(scaled > -2147483648.0)) return INT32_MIN;
    if (scaled > 2147483647.0) return INT32_MAX;
    return static_cast<int32_t>(scaled);
}

int64_t toPosition(double v) {
    constexpr double kLimit = 4611686018427387904.0;  // 2^62: room left for the steps of a span
    const double scaled = std::round(v * 65536.0);
    if (!(scaled > -kLimit)) return -static_cast<int64_t>(kLimit);
    if (scaled > kLimit) return static_cast<int64_t>(kLimit);
    return static_cast<int64_t>(scaled);
}

bool nearUnit(int32_t v) {
    const int64_t magnitude = v < 0 ? -int64_t{v} : int64_t{v};
    return ((magnitude + 15) & ~int64_t{31}) == kOne;
}

// The inverse of bitmap pixels -> twips -> pixels, worked out in floating point so that neither the
// 16.16 products nor far translations lose the sub-pixel position. Positions are those of pixel
// centres, so that small rounding in the matrices never moves a 1:1 bitmap by a whole pixel.
void computeMapping(BitmapFill& fill, const Matrix& device, int factor) {
    const double f = factor == 2 || factor == 4 ? factor : 1;
    const double pa = device.a / 65536.0 / f, pb = device.b / 65536.0 / f;
    const double pc = device.c / 65536.0 / f, pd = device.d / 65536.0 / f;
    const double ptx = device.tx / f, pty = device.ty / f;
    const Matrix& m = fill.matrix;
    const double ba = m.a / 65536.0, bb = m.b / 65536.0, bc = m.c / 65536.0, bd = m.d / 65536.0;
    const double a = pa * ba + pc * bb, c = pa * bc + pc * bd;
    const double b = pb * ba + pd * bb, d = pb * bc + pd * bd;
    const double tx = pa * m.tx + pc * m.ty + ptx, ty = pb * m.tx + pd * m.ty + pty;
    const double det = a * d - b * c;
    Matrix& inverse = fill.deviceToBitmap;
    if (!std::isfinite(det) || std::fabs(det) < 1e-12) {
        // A fill squeezed to nothing shows no area; any mapping will do.
        inverse = Matrix::identity();
        fill.originX = fill.originY = kHalf;
        return;
    }
    const double ia = d / det, ic = -c / det, ib = -b / det, id = a / det;
    const double itx = -(ia * tx + ic * ty), ity = -(ib * tx + id * ty);
    inverse = Matrix{toFixed(ia), toFixed(ib), toFixed(ic), toFixed(id), 0, 0};
    if (inverse.b == 0 && inverse.c == 0) {
        // Scales a hair away from 1 would drift by a pixel across a wide span.
        if (nearUnit(inverse.a)) inverse.a = inverse.a < 0 ? -kOne : kOne;
        if (nearUnit(inverse.d)) inverse.d = inverse.d < 0 ? -kOne : kOne;
    }
    fill.originX = toPosition(itx + 0.5 * (ia + ic));
    fill.originY = toPosition(ity + 0.5 * (ib + id));
    inverse.tx = static_cast<int32_t>(
        std::clamp<int64_t>(fill.originX - (inverse.a + inverse.c) / 2, INT32_MIN, INT32_MAX));
    inverse.ty = static_cast<int32_t>(
        std::clamp<int64_t>(fill.originY - (inverse.b + inverse.d) / 2, INT32_MIN, INT32_MAX));
}

// ---- Pixels ----

constexpr uint32_t expand5(uint32_t v) {
    return v == 0 ? 0 : v * 8 + 7;
}

int64_t floorMod(int64_t v, int64_t m) {
    const int64_t r = v % m;
    return r < 0 ? r + m : r;
}

template <uint8_t kFormat>
Lanes fetch(const BitmapImage& image, int64_t column, int64_t row) {
    const uint8_t* line = image.pixels + row * image.stride;
    if constexpr (kFormat == BitmapImage::kIndexed8) {
        return lanesFromBGRA(image.colors()[line[column]]);
    } else if constexpr (kFormat == BitmapImage::kRgb15) {
        uint16_t word;
        std::memcpy(&word, line + 2 * column, sizeof word);
        return makeLanes(expand5(word & 31), expand5((word >> 5) & 31), expand5((word >> 10) & 31), 255);
    } else {
        uint32_t bgra;
        std::memcpy(&bgra, line + 4 * column, sizeof bgra);
        return lanesFromBGRA(bgra);
    }
}

uint32_t fetchBGRA(const BitmapImage& image, const uint8_t* line, int64_t column) {
    switch (image.format) {
        case BitmapImage::kIndexed8:
            return image.colors()[line[column]];
        case BitmapImage::kRgb15: {
            uint16_t word;
            std::memcpy(&word, line + 2 * column, sizeof word);
            return expand5(word & 31) | (expand5((word >> 5) & 31) << 8) |
                   (expand5((word >> 10) & 31) << 16) | 0xFF000000;
        }
        default: {
            uint32_t bgra;
            std::memcpy(&bgra, line + 4 * column, sizeof bgra);
            return bgra;
        }
    }
}

// Bilinear weights by 3-bit sub-position (fy * 8 + fx): for the pixel and its right, lower and
// lower-right neighbours, in eighths that always sum to 8.
struct Weights {
    uint32_t w[4];
};
constexpr std::array<Weights, 64> kBilinear = [] {
    std::array<Weights, 64> table{};
    for (uint32_t fy = 0; fy < 8; ++fy) {
        for (uint32_t fx = 0; fx < 8; ++fx) {
            const uint32_t exact[4] = {(8 - fx) * (8 - fy), fx * (8 - fy), (8 - fx) * fy, fx * fy};
            Weights& out = table[fy * 8 + fx];
            uint32_t sum = 0;
            int largest = 0;
            for (int k = 0; k < 4; ++k) {
                out.w[k] = (exact[k] + 4) / 8;
                sum += out.w[k];
                if (out.w[k] > out.w[largest]) largest = k;
            }
            out.w[largest] += 8 - sum;
        }
    }
    return table;
}();

inline Lanes weighted(Lanes p00, Lanes p10, Lanes p01, Lanes p11, const Weights& k) {
    // Lanes of at most 255 times weights summing to 8 stay below 2^11: no carry between lanes.
    const uint32_t bg =
        p00.blueGreen * k.w[0] + p10.blueGreen * k.w[1] + p01.blueGreen * k.w[2] + p11.blueGreen * k.w[3];
    const uint32_t ra =
        p00.redAlpha * k.w[0] + p10.redAlpha * k.w[1] + p01.redAlpha * k.w[2] + p11.redAlpha * k.w[3];
    return Lanes{(bg >> 3) & kLaneMask, (ra >> 3) & kLaneMask};
}

// Tiled fills keep the position reduced into the bitmap, stepping by steps reduced the same way, so
// each pixel needs at most one correction; clipped fills clamp the sampled pixels into the bitmap.
template <uint8_t kFormat, bool kSmooth, bool kTiled>
void sampleRun(const BitmapFill& fill, int row, int x0, int count, Lanes* out) {
    const BitmapImage& image = *fill.bitmap;
    const Matrix& m = fill.deviceToBitmap;
    const int64_t width = image.width, height = image.height;
    const int64_t spanX = width << 16, spanY = height << 16;
    int64_t x = fill.originX + int64_t{m.a} * x0 + int64_t{m.c} * row;
    int64_t y = fill.originY + int64_t{m.b} * x0 + int64_t{m.d} * row;
    int64_t stepX = m.a, stepY = m.b;
    if constexpr (kSmooth) {
        x -= kHalf;
        y -= kHalf;
    }
    if constexpr (kTiled) {
        x = floorMod(x, spanX);
        y = floorMod(y, spanY);
        stepX = floorMod(stepX, spanX);
        stepY = floorMod(stepY, spanY);
    }
    for (int i = 0; i < count; ++i) {
        const int64_t column = x >> 16, line = y >> 16;
        if constexpr (!kSmooth) {
            if constexpr (kTiled) {
                out[i] = fetch<kFormat>(image, column, line);
            } else {
                out[i] = fetch<kFormat>(image, std::clamp<int64_t>(column, 0, width - 1),
                                        std::clamp<int64_t>(line, 0, height - 1));
            }
        } else {
            int64_t c0, c1, r0, r1;
            if constexpr (kTiled) {
                c0 = column;
                c1 = column + 1 == width ? 0 : column + 1;
                r0 = line;
                r1 = line + 1 == height ? 0 : line + 1;
            } else {
                // Missing neighbours give their weight to the pixels that exist.
                c0 = std::clamp<int64_t>(column, 0, width - 1);
                c1 = std::clamp<int64_t>(column + 1, 0, width - 1);
                r0 = std::clamp<int64_t>(line, 0, height - 1);
                r1 = std::clamp<int64_t>(line + 1, 0, height - 1);
            }
            const Weights& k = kBilinear[static_cast<size_t>(((y >> 13) & 7) * 8 + ((x >> 13) & 7))];
            out[i] = weighted(fetch<kFormat>(image, c0, r0), fetch<kFormat>(image, c1, r0),
                              fetch<kFormat>(image, c0, r1), fetch<kFormat>(image, c1, r1), k);
        }
        x += stepX;
        y += stepY;
        if constexpr (kTiled) {
            if (x >= spanX) x -= spanX;
            if (y >= spanY) y -= spanY;
        }
    }
}

template <uint8_t kFormat>
void sampleFormat(const BitmapFill& fill, int row, int x0, int count, Lanes* out) {
    const bool tiled = !(fill.type & 1);
    if (fill.smoothed) {
        tiled ? sampleRun<kFormat, true, true>(fill, row, x0, count, out)
              : sampleRun<kFormat, true, false>(fill, row, x0, count, out);
    } else {
        tiled ? sampleRun<kFormat, false, true>(fill, row, x0, count, out)
              : sampleRun<kFormat, false, false>(fill, row, x0, count, out);
    }
}

// ---- Colour transform ----

void buildLookup(const ColorTransform& cx, bool transparent, uint8_t* tables) {
    const int16_t mul[4] = {cx.redMul, cx.greenMul, cx.blueMul, cx.alphaMul};
    const int16_t add[4] = {cx.redAdd, cx.greenAdd, cx.blueAdd, cx.alphaAdd};
    for (int t = 0; t < 4; ++t) {
        for (int i = 0; i < 256; ++i) {
            const int32_t v = (add[t] * 256 + i * mul[t]) >> 8;
            tables[t * 256 + i] = static_cast<uint8_t>(std::clamp(v, 0, 255));
        }
    }
    tables[3 * 256] = 0;
    tables[kLookupFlag] = (cx.alphaMul < 256 || cx.alphaAdd < 0 || transparent) ? 1 : 0;
}

void applyLookup(const uint8_t* tables, Lanes* colors, int count) {
    const uint8_t* red = tables;
    const uint8_t* green = tables + 256;
    const uint8_t* blue = tables + 512;
    const uint8_t* alpha = tables + 768;
    if (!tables[kLookupFlag]) {
        for (int i = 0; i < count; ++i) {
            const Lanes c = colors[i];
            colors[i] = makeLanes(blue[laneBlue(c)], green[laneGreen(c)], red[laneRed(c)], laneAlpha(c));
        }
        return;
    }
    for (int i = 0; i < count; ++i) {
        const Lanes c = colors[i];
        const uint32_t a = laneAlpha(c);
        const uint32_t na = alpha[a];
        if (na == 0) {
            colors[i] = Lanes{0, 0};
            continue;
        }
        const uint32_t unit = 65280 / a;
        const auto map = [&](const uint8_t* table, uint32_t lane) {
            const uint32_t straight = std::min<uint32_t>(255, (lane * unit) >> 8);
            return ((na + 1) * table[straight]) >> 8;
        };
        colors[i] = makeLanes(map(blue, laneBlue(c)), map(green, laneGreen(c)), map(red, laneRed(c)), na);
    }
}

void sampleWithLookup(const FillStyle& style, int row, int x0, int count, Lanes* out) {
    const BitmapFill& fill = style.bitmap;
    switch (fill.bitmap->format) {
        case BitmapImage::kIndexed8:
            sampleFormat<BitmapImage::kIndexed8>(fill, row, x0, count, out);
            break;
        case BitmapImage::kRgb15:
            sampleFormat<BitmapImage::kRgb15>(fill, row, x0, count, out);
            break;
        default:
            sampleFormat<BitmapImage::kBgra32>(fill, row, x0, count, out);
            break;
    }
    if (fill.lookup) applyLookup(fill.lookup, out, count);
}

// ---- Painters ----

void bitmapDirect(FillStyle& style, Rasterizer& raster, int x0, int x1) {
    Lanes buffer[Rasterizer::kChunk];
    for (int x = x0; x < x1; x += Rasterizer::kChunk) {
        const int end = std::min(x1, x + Rasterizer::kChunk);
        sampleWithLookup(style, raster.target.row, x, end - x, buffer);
        raster.ops->write(raster.target, x, end, buffer);
    }
}

void bitmapComposite(FillStyle& style, Rasterizer& raster, int x0, int x1, Lanes* buffer) {
    const int n = x1 - x0;
    if (n <= 0) return;
    if (!style.transparent) {
        sampleWithLookup(style, raster.target.row, x0, n, buffer);
        return;
    }
    Lanes samples[Rasterizer::kChunk];
    sampleWithLookup(style, raster.target.row, x0, n, samples);
    for (int i = 0; i < n; ++i)
        buffer[i] = laneOver(samples[i], buffer[i]);
}

Lanes bitmapEvaluate(FillStyle& style, Rasterizer& raster, int x) {
    Lanes c;
    sampleWithLookup(style, raster.target.row, x, 1, &c);
    return c;
}

void nothingDirect(FillStyle&, Rasterizer&, int, int) {}
void nothingComposite(FillStyle&, Rasterizer&, int, int, Lanes*) {}
Lanes nothingEvaluate(FillStyle&, Rasterizer&, int) {
    return Lanes{0, 0};
}

// The direct blitters: an unscaled opaque bitmap written straight into the frame buffer, a run of
// source pixels at a time (the tile or the clamped edge pixel repeated).
void storeRun(PixelTarget& target, int x, int n, const BitmapImage& image, const uint8_t* line,
              int64_t column, bool repeat) {
    uint8_t* out = target.rowAddress;
    const int first = x + target.xOffset;
    switch (target.format) {
        case PixelFormat::Bgra32:
        case PixelFormat::Bgra32Alt:
            out += 4 * static_cast<ptrdiff_t>(first);
            if (!repeat && image.format == BitmapImage::kBgra32) {
                std::memcpy(out, line + 4 * column, 4 * static_cast<size_t>(n));
                return;
            }
            for (int i = 0; i < n; ++i, out += 4) {
                const uint32_t v = fetchBGRA(image, line, repeat ? column : column + i);
                std::memcpy(out, &v, 4);
            }
            return;
        case PixelFormat::Bgr24:
            out += 3 * static_cast<ptrdiff_t>(first);
            for (int i = 0; i < n; ++i, out += 3) {
                const uint32_t v = fetchBGRA(image, line, repeat ? column : column + i);
                out[0] = static_cast<uint8_t>(v);
                out[1] = static_cast<uint8_t>(v >> 8);
                out[2] = static_cast<uint8_t>(v >> 16);
            }
            return;
        case PixelFormat::Rgb555:
        case PixelFormat::Rgb565: {
            // Only 5-5-5 bitmaps come here: their words need no dithering.
            out += 2 * static_cast<ptrdiff_t>(first);
            const bool wide = target.format == PixelFormat::Rgb565;
            for (int i = 0; i < n; ++i, out += 2) {
                uint16_t word;
                std::memcpy(&word, line + 2 * (repeat ? column : column + i), sizeof word);
                if (wide) {
                    const uint32_t green6 = expand5((word >> 5) & 31) >> 2;
                    word = static_cast<uint16_t>(((word & 0x7C00) << 1) | (green6 << 5) | (word & 31));
                }
                std::memcpy(out, &word, sizeof word);
            }
            return;
        }
        default:
            return;
    }
}

void bitmapBlit(FillStyle& style, Rasterizer& raster, int x0, int x1) {
    PixelTarget& target = raster.target;
    if (x1 <= x0 || !target.rowAddress) return;
    const BitmapFill& fill = style.bitmap;
    const BitmapImage& image = *fill.bitmap;
    const int64_t width = image.width, height = image.height;
    const bool tiled = !(fill.type & 1);
    const int row = target.row;
    int64_t line = (fill.originY + int64_t{fill.deviceToBitmap.d} * row) >> 16;
    int64_t column = (fill.originX + kOne * x0 + int64_t{fill.deviceToBitmap.c} * row) >> 16;
    line = tiled ? floorMod(line, height) : std::clamp<int64_t>(line, 0, height - 1);
    const uint8_t* source = image.pixels + line * image.stride;
    if (tiled) column = floorMod(column, width);
    for (int x = x0; x < x1;) {
        const int64_t left = x1 - x;
        int n;
        if (tiled || (column >= 0 && column < width)) {
            n = static_cast<int>(std::min(left, width - column));
            storeRun(target, x, n, image, source, column, false);
            column = tiled && column + n == width ? 0 : column + n;
        } else if (column < 0) {
            n = static_cast<int>(std::min(left, -column));
            storeRun(target, x, n, image, source, 0, true);
            column += n;
        } else {
            n = static_cast<int>(left);
            storeRun(target, x, n, image, source, width - 1, true);
        }
        x += n;
    }
}

bool hasBlitter(PixelFormat target, uint8_t format) {
    switch (target) {
        case PixelFormat::Bgra32:
        case PixelFormat::Bgra32Alt:
        case PixelFormat::Bgr24:
            return true;
        case PixelFormat::Rgb555:
        case PixelFormat::Rgb565:
            return format == BitmapImage::kRgb15;
        default:
            // Palette targets get the same pixels from the sampler and the format's writer.
            return false;
    }
}

}  // namespace

bool bitmapSmoothingAllowed(int factor, bool bestQuality, int levelZeroFrameCount) {
    return factor > 1 && (bestQuality || levelZeroFrameCount <= 1);
}

bool bitmapIsPlainCopy(const Matrix& m) {
    return nearUnit(m.a) && m.b == 0 && m.c == 0;
}

bool prepareBitmapFill(FillStyle& style, Rasterizer& raster, const Matrix& deviceMatrix) {
    BitmapFill& fill = style.bitmap;
    BitmapImage* image = fill.bitmap;
    if (!image || !image->decoded) return false;
    computeMapping(fill, deviceMatrix, raster.factor());
    const ColorTransform& cx = fill.transform;
    style.transparent = image->hasAlpha || (cx.flags != 0 && (cx.alphaMul < 256 || cx.alphaAdd < 0));
    if (!image->pixels || image->width <= 0 || image->height <= 0 || image->format < BitmapImage::kIndexed8) {
        // Nothing to sample: the fill leaves what lies below it alone.
        style.transparent = true;
        fill.bitmap = nullptr;
        style.direct = nothingDirect;
        style.composite = nothingComposite;
        style.evaluate = nothingEvaluate;
        return true;
    }
    if (cx.flags != 0) {
        void* tables =
            raster.lookupPool().recordSize() >= kLookupBytes ? raster.lookupPool().allocate() : nullptr;
        if (!tables) return false;
        fill.lookup = static_cast<uint8_t*>(tables);
        buildLookup(cx, style.transparent, fill.lookup);
    }
    retainBitmapUse(*image);
    fill.smoothed = raster.smoothingAllowed && !(fill.type & 2) && !bitmapIsPlainCopy(fill.deviceToBitmap);
    const Matrix& m = fill.deviceToBitmap;
    const bool unscaled = m.a == kOne && m.d == kOne && m.b == 0 && m.c == 0;
    style.direct =
        !fill.smoothed && !fill.lookup && unscaled && hasBlitter(raster.target.format, image->format)
            ? bitmapBlit
            : bitmapDirect;
    style.composite = bitmapComposite;
    style.evaluate = bitmapEvaluate;
    return true;
}

void releaseBitmapFill(FillStyle& style) {
    BitmapFill& fill = style.bitmap;
    if (fill.lookup && style.raster) style.raster->lookupPool().release(fill.lookup);
    fill.lookup = nullptr;
    if (fill.bitmap) releaseBitmapUse(*fill.bitmap);
    fill.bitmap = nullptr;
}

void sampleBitmapSpan(const FillStyle& style, int row, int x0, int x1, Lanes* out) {
    if (x1 <= x0) return;
    if (!style.bitmap.bitmap) {
        std::fill(out, out + (x1 - x0), Lanes{0, 0});
        return;
    }
    sampleWithLookup(style, row, x0, x1 - x0, out);
}

Lanes sampleBitmapPixel(const FillStyle& style, int row, int x) {
    Lanes c{0, 0};
    sampleBitmapSpan(style, row, x, x + 1, &c);
    return c;
}

}  // namespace brainmark
