// Parses arbitrary bytes as the body of a shape character and renders it, under a transform, quality
// and pixel format the input chooses; then hit-tests it.

#include <cstddef>
#include <cstdint>

#include "format/character.h"
#include "render/frame_buffer.h"
#include "render/shape_renderer.h"

namespace {

using namespace brainmark;

constexpr int kSize = 48;
constexpr int kForms[] = {2, 22, 32};
constexpr int kDepths[] = {32, 8, 16, 24, 1, 4};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Four bytes of settings, then the shape body.
    if (size < 4) return 0;
    uint8_t form = data[0], view = data[1], scale = data[2], options = data[3];
    Character shape;
    shape.kind = CharacterKind::Shape;
    shape.tagCode = static_cast<uint8_t>(kForms[form % 3]);
    shape.data = ByteRange{data + 4, data + size};
    // Bounds that may understate the shape, as a malformed movie's may.
    shape.bounds = (options & 0x80) ? Rect{0, 20 * kSize, 0, 20 * kSize} : Rect{-1000, 1000, -1000, 1000};

    FrameBuffer frame;
    if (!createOffscreenFrameBuffer(frame, kDepths[(options >> 4) % 6], nullptr, kSize, kSize, options & 1))
        return 0;
    int factor = 1 << ((view & 3) % 3);
    ShapeRenderer renderer(factor);
    renderer.setTarget(&frame, factor);
    renderer.windingFills = options & 2;
    // Scales from 1/64 to 4 pixels per twip, a rotation, and a translation.
    Fixed a = (static_cast<Fixed>(scale) + 1) << 10;
    Fixed b = (view & 4) ? a / 3 : 0;
    Matrix matrix{
        a, b, -b, a, static_cast<int32_t>(view >> 3) * 4 - 64, static_cast<int32_t>(form >> 2) - 32};
    if (options & 4) {
        renderer.beginMask(shape, nullptr, matrix);
        renderer.add(shape, nullptr, Matrix{a, 0, 0, a, 3, 3});
        renderer.endMask();
    } else {
        renderer.add(shape, nullptr, matrix);
    }
    renderer.render((options & 8) ? 0 : 0xFFFFFFFF);
    renderer.render(PixelBox{5, 7, 20, 30}, 0x80402010);
    for (int y = 0; y < kSize; y += 7)
        renderer.hit(0, Point{y, kSize - y});
    renderer.clear();
    releaseFrameBuffer(frame);
    return 0;
}
