// Decodes arbitrary bytes as a bitmap tag body of any form (tag 6 with shared tables from the input),
// then samples what decoded through the bitmap painters under a mapping, fill type and pixel format
// the input chooses.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "render/bitmap_image.h"
#include "render/fill_style.h"
#include "render/frame_buffer.h"
#include "render/painters.h"
#include "render/rasterizer.h"

namespace {

using namespace brainmark;

constexpr int kForms[] = {6, 20, 21, 35, 36};
constexpr int kDepths[] = {32, 24, 16, 8};
constexpr int kSize = 16;

void paint(BitmapImage& image, uint8_t options, uint8_t view) {
    FrameBuffer frame;
    if (!createOffscreenFrameBuffer(frame, kDepths[(options >> 4) & 3], nullptr, kSize, kSize, false)) return;
    const int factor = 1 << ((view & 3) % 3);
    Rasterizer raster;
    raster.setFactor(factor);
    raster.attachTarget(&frame, PixelBox::ofSize(kSize, kSize), factor);
    raster.smoothingAllowed = options & 4;

    FillStyle style;
    style.kind = FillKind::Bitmap;
    style.bitmap.bitmap = &image;
    style.bitmap.type = static_cast<uint8_t>(0x40 | (options & 3));
    // Scales from 1/16 to 16 bitmap pixels a pixel, a rotation, far translations.
    const Fixed scale = static_cast<Fixed>(kFixedOne >> 4) * ((view >> 4) + 1) * factor;
    const Fixed turn = (view & 4) ? scale / 3 : 0;
    style.bitmap.matrix = Matrix{20 * kFixedOne, 0, 0, 20 * kFixedOne, (view & 8) ? -700000 : 37, 11};
    if (options & 8) {
        style.bitmap.transform.flags = ColorTransform::kHasMultiply | ColorTransform::kHasAdd;
        style.bitmap.transform.alphaMul = static_cast<int16_t>(options * 3 - 200);
        style.bitmap.transform.redAdd = static_cast<int16_t>(view - 128);
    }
    const Matrix device{scale / 20, turn / 20, -turn / 20, scale / 20, static_cast<int32_t>(view) - 100, 7};
    prepareFillStyle(style, raster, device);
    Lanes row[kSize];
    for (int y = 0; y < kSize; ++y) {
        setTargetRow(raster.target, y);
        if (!style.transparent) style.direct(style, raster, 0, kSize);
        std::fill(row, row + kSize, Lanes{0, 0});
        style.composite(style, raster, 0, kSize, row);
        style.evaluate(style, raster, y);
    }
    releaseFillStyle(style);
    releaseFrameBuffer(frame);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Settings: form, options, view, then for tag 6 a u16 length of the shared tables before the body.
    if (size < 3) return 0;
    const int code = kForms[data[0] % 5];
    const uint8_t options = data[1], view = data[2];
    std::span<const uint8_t> rest(data + 3, size - 3);
    std::span<const uint8_t> tables;
    if (code == 6 && rest.size() >= 2) {
        const size_t length = std::min<size_t>(rest[0] | (rest[1] << 8), rest.size() - 2);
        tables = rest.subspan(2, length);
        rest = rest.subspan(2 + length);
    }
    BitmapImage image;
    if (decodeBitmap(code, rest, tables, image) && image.decoded) paint(image, options, view);
    clearBitmapImage(image);
    return 0;
}
