#include "render/supersample.h"

#include <gtest/gtest.h>

namespace brainmark {
namespace {

TEST(Supersample, PixelMatrixDividesByFactor) {
    // 20 twips to the pixel, 4 sub-pixels to the pixel: 0.2 sub-pixels per twip, offset 8 sub-pixels.
    const Matrix device{13107, 0, 0, 13107, 8, -8};
    EXPECT_EQ(supersamplePixelMatrix(device, 1), device);
    const Matrix pixel = supersamplePixelMatrix(device, 4);
    EXPECT_EQ(pixel, (Matrix{3277, 0, 0, 3277, 2, -2}));
    EXPECT_EQ(matrixTransformPoint(pixel, {2000, -2000}), (Point{102, -102}));
    EXPECT_EQ(supersamplePixelMatrix(device, 2), (Matrix{6554, 0, 0, 6554, 4, -4}));

    const Matrix rotated{0, 0x20000, -0x20000, 0, 6, 10};
    EXPECT_EQ(supersamplePixelMatrix(rotated, 2), (Matrix{0, 0x10000, -0x10000, 0, 3, 5}));
}

TEST(Supersample, ScaleAndUnscale) {
    const Rect r{-3, 5, -7, 9};
    EXPECT_EQ(supersampleScale(r, 4), (Rect{-12, 20, -28, 36}));
    EXPECT_EQ(supersampleScale(r, 1), r);
    EXPECT_EQ(supersampleUnscale(r, 4), (Rect{0, 1, -1, 2}));  // truncates towards zero
    EXPECT_EQ(supersampleUnscale(r, 2), (Rect{-1, 2, -3, 4}));
    EXPECT_TRUE(supersampleScale(Rect::empty(), 4).isEmpty());
    EXPECT_TRUE(supersampleUnscale(Rect::empty(), 4).isEmpty());
    EXPECT_EQ(supersampleScale(Rect{INT32_MIN + 1, INT32_MAX, 0, 1}, 2),
              (Rect{INT32_MIN + 1, INT32_MAX, 0, 2}));

    EXPECT_EQ(supersampleScale(Point{-7, 9}, 2), (Point{-14, 18}));
    EXPECT_EQ(supersampleUnscale(Point{-7, 9}, 2), (Point{-3, 4}));
    EXPECT_EQ(supersampleUnscale(Point{-7, 9}, 4), (Point{-1, 2}));
}

}  // namespace
}  // namespace brainmark
