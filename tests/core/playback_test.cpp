#include <gtest/gtest.h>

#include "tests/core/player_fixture.h"

namespace brainmark {
namespace {

constexpr RGBA kRed = packRGBA(255, 0, 0, 255);
constexpr uint32_t kRedPixel = 0xFFFF0000;
constexpr uint32_t kWhitePixel = 0xFFFFFFFF;

TEST(Playback, ShapeMovesAcrossFrames) {
    MovieBuilder m = movie100();
    defineShape(m, 1, square(200, kRed));  // 10 x 10 pixels
    m.placeObject(1, 1, translate(0, 0)).showFrame();
    m.move(1, translate(400, 0)).showFrame();
    m.move(1, translate(800, 0)).showFrame();
    PlayerScene s;
    s.load(m);
    ASSERT_TRUE(s.player.started);
    EXPECT_EQ(s.pixel(5, 5), kRedPixel);
    EXPECT_EQ(s.pixel(25, 5), kWhitePixel);
    s.tick();
    EXPECT_EQ(s.pixel(5, 5), kWhitePixel);
    EXPECT_EQ(s.pixel(25, 5), kRedPixel);
    s.tick();
    EXPECT_EQ(s.pixel(45, 5), kRedPixel);
    EXPECT_EQ(s.pixel(25, 5), kWhitePixel);
    s.tick();  // loops back to frame 0
    EXPECT_EQ(s.player.timeline.currentFrame, 0);
    EXPECT_EQ(s.pixel(5, 5), kRedPixel);
    EXPECT_EQ(s.pixel(45, 5), kWhitePixel);
}

}  // namespace
}  // namespace brainmark
