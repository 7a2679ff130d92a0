#include "geometry/pixel_box.h"

#include <gtest/gtest.h>

namespace brainmark {
namespace {

TEST(PixelBox, EmptyExactlyWhenItCoversNothing) {
    EXPECT_TRUE(PixelBox{}.isEmpty());
    EXPECT_TRUE((PixelBox{5, 5, 5, 9}).isEmpty());
    EXPECT_TRUE((PixelBox{5, 5, 4, 9}).isEmpty());
    EXPECT_EQ((PixelBox{5, 5, 4, 9}).area(), 0);
    const PixelBox one{3, 4, 4, 5};
    EXPECT_FALSE(one.isEmpty());
    EXPECT_EQ(one.area(), 1);
    EXPECT_TRUE(one.contains(3, 4));
    EXPECT_FALSE(one.contains(4, 4));
}

TEST(PixelBox, UniteAndIntersect) {
    const PixelBox a{0, 0, 10, 10};
    const PixelBox touching{10, 0, 20, 10};
    EXPECT_EQ(unite(a, PixelBox{}), a);
    EXPECT_EQ(unite(PixelBox{7, 7, 7, 7}, a), a);  // an empty box adds nothing, wherever it lies
    EXPECT_EQ(unite(a, touching), (PixelBox{0, 0, 20, 10}));
    EXPECT_FALSE(overlap(a, touching));
    EXPECT_EQ(intersect(a, touching), PixelBox{});
    EXPECT_EQ(intersect(a, PixelBox{5, -5, 15, 5}), (PixelBox{5, 0, 10, 5}));
    EXPECT_EQ(scaled(PixelBox{1, 2, 3, 4}, 4), (PixelBox{4, 8, 12, 16}));
}

}  // namespace
}  // namespace brainmark
