// Repainting part of the frame must give the pixels a full render gives: the display list repaints only
// its dirty rectangles, and any difference shows as seams or as remnants that never go away.

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "render_fixture.h"

namespace brainmark {
namespace {

// A thin curved string (a stroke that ends inside a pixel row) under a small filled bar, drawn small so
// curve crossings fall between pixel centres.
ShapeBuilder stringShape() {
    ShapeBuilder s;
    s.setLine(static_cast<uint32_t>(s.addLineStyle(20, packRGBA(130, 72, 86, 255))));
    s.moveTo(0, 0).curveTo(-120, 900, 30, 1250).curveTo(120, 1500, 0, 1700);
    s.setLine(0);
    s.setFill1(static_cast<uint32_t>(s.addSolidFill(packRGBA(0, 0, 255, 255))));
    s.rectangle(-300, -300, 600, 200);
    return s;
}

TEST(PartialRender, AnyUpdateRectangleMatchesTheFullRender) {
    constexpr int kWidth = 100, kHeight = 120;
    for (int factor : {1, 2, 4}) {
        for (int scale = 0; scale < 8; ++scale) {
            Fixed s = fixedMul(0x10000 * 6 / 10 + scale * 2003, 3277);
            Matrix m{s, 0, 0, s, 50, 5 + scale};
            RenderScene full(kWidth, kHeight, factor), part(kWidth, kHeight, factor);
            const Character* shape = full.load({stringShape()})[0];
            full.renderer.add(*shape, full.dictionary(), m);
            full.renderer.render(0xFFFFFFFF);
            const Character* again = part.load({stringShape()})[0];
            part.renderer.add(*again, part.dictionary(), m);
            for (int top = 0; top < kHeight; top += 3) {
                std::memset(part.frame.pixels, 0x55, static_cast<size_t>(part.frame.stride) * kHeight);
                part.renderer.render(PixelBox{0, top, kWidth, kHeight}, 0xFFFFFFFF);
                for (int y = top; y < kHeight; ++y) {
                    ASSERT_EQ(std::memcmp(full.frame.pixels + y * full.frame.stride,
                                          part.frame.pixels + y * part.frame.stride, kWidth * 4),
                              0)
                        << "factor " << factor << " scale " << scale << " update from row " << top << ", row "
                        << y;
                }
            }
            // Nothing below the end of the string: an edge ending in the first sub-scanline of a row
            // once made that row, and every row after it, repeat its coverage.
            int end = 5 + scale + static_cast<int>(int64_t{1700} * s / 65536) + 2;
            for (int y = end; y < kHeight; ++y) {
                for (int x = 0; x < kWidth; ++x)
                    ASSERT_EQ(full.pixel(x, y), 0xFFFFFFFFu) << x << "," << y;
            }
        }
    }
}

}  // namespace
}  // namespace brainmark
