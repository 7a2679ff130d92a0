// Parses arbitrary bytes as the body of a morph shape character (from its end-edges offset on) and
// renders it at a ratio, under a transform, quality and pixel format the input chooses; then builds
// it as a mask and hit-tests it.

#include <cstddef>
#include <cstdint>

#include "format/character.h"
#include "render/frame_buffer.h"
#include "render/morph_shape.h"
#include "render/shape_renderer.h"

namespace {

using namespace brainmark;

constexpr int kSize = 48;
constexpr int kDepths[] = {32, 8, 16, 24, 1, 4};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Five bytes of settings (the ratio, then view, scale and options), then the morph body.
    if (size < 5) return 0;
    uint16_t ratio = static_cast<uint16_t>(data[0] | (data[1] << 8));
    uint8_t view = data[2], scale = data[3], options = data[4];
    Character morph;
    morph.kind = CharacterKind::MorphShape;
    morph.tagCode = 46;
    morph.data = ByteRange{data + 5, data + size};
    // Bounds that may understate the shape, or an empty end, as a malformed movie's may.
    morph.bounds = (options & 0x80) ? Rect{0, 20 * kSize, 0, 20 * kSize} : Rect{-1000, 1000, -1000, 1000};
    morph.morph.endBounds = (options & 0x40) ? Rect::empty() : Rect{-40000, 70000, -500, 90000};

    FrameBuffer frame;
    if (!createOffscreenFrameBuffer(frame, kDepths[(options >> 3) % 6], nullptr, kSize, kSize, options & 1))
        return 0;
    int factor = 1 << ((view & 3) % 3);
    {
        ShapeRenderer renderer(factor);
        renderer.setTarget(&frame, factor);
        // Scales from 1/64 to 4 pixels per twip, a rotation, and a translation.
        Fixed a = (static_cast<Fixed>(scale) + 1) << 10;
        Fixed b = (view & 4) ? a / 3 : 0;
        Matrix matrix{
            a, b, -b, a, static_cast<int32_t>(view >> 3) * 4 - 64, static_cast<int32_t>(ratio & 63) - 32};
        Matrix device = renderer.deviceMatrix(matrix);
        ColorTransform transform;
        if (options & 2) transform = ColorTransform{3, 200, -20, 256, 10, 128, 0, 300, 5};
        ShapeBuild build;
        buildMorphShape(renderer.pools(), nullptr, morph, ratio, device, transform, &renderer.rasterizer(),
                        factor, false, build);
        renderer.addBuild(build);
        renderer.render((options & 4) ? 0 : 0xFFFFFFFF);
        renderer.render(PixelBox{5, 7, 20, 30}, 0x80402010);
        for (int y = 0; y < kSize; y += 7)
            renderer.hit(0, Point{y, kSize - y});

        ShapeBuild mask;
        FillStyle* clip = nullptr;
        buildMorphShape(renderer.pools(), nullptr, morph, static_cast<uint16_t>(~ratio), device,
                        ColorTransform::identity(), nullptr, factor, true, mask, &clip);
        hitTestShapeBuild(mask, Point{kSize / 2, kSize / 2});
        releaseShapeBuild(renderer.pools(), mask);
        morphBounds(morph, ratio);
    }
    releaseFrameBuffer(frame);
    return 0;
}
