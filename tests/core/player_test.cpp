#include <gtest/gtest.h>

#include "tests/core/player_fixture.h"

namespace brainmark {
namespace {

std::vector<int> levelOrder(Player& p) {
    std::vector<int> order;
    for (Movie* m = &p; m; m = m->nextMovie.get())
        order.push_back(m->level());
    return order;
}

TEST(Player, NewLevelsGoRightAfterLevelZero) {
    PlayerScene s;
    MovieBuilder m = movie100();
    m.showFrame();
    s.load(m);
    s.player.getLevel(3, false);
    s.player.getLevel(1, false);
    EXPECT_EQ(levelOrder(s.player), (std::vector<int>{0, 1, 3}));
    EXPECT_EQ(s.player.findLevel(3), s.player.getLevel(3, true));
    s.player.unloadLevel(3);
    EXPECT_EQ(levelOrder(s.player), (std::vector<int>{0, 1}));
}

TEST(Player, LevelsPlayTogetherAtLevelZerosRate) {
    PlayerScene s;
    MovieBuilder zero = movie100();
    zero.rate = 10 << 8;
    for (int i = 0; i < 5; ++i)
        zero.showFrame();
    s.load(zero);
    MovieBuilder one = movie100();
    one.rate = 50 << 8;
    for (int i = 0; i < 5; ++i)
        one.showFrame();
    std::vector<uint8_t> bytes = one.build();
    Movie* level1 = s.player.getLevel(1, false);
    level1->writeData(bytes.data(), bytes.size());
    s.player.finishLoad(*level1, true);
    s.tick();
    s.tick();
    EXPECT_EQ(s.player.timeline.currentFrame, 2);
    EXPECT_EQ(level1->timeline.currentFrame, 1);  // placed on its first advance, then one frame per tick
    EXPECT_NE(DisplayList::findChild(s.player.displayList.root(), 1), nullptr);
}

TEST(Player, LoadingIntoLevelZeroClearsTheOthers) {
    PlayerScene s;
    MovieBuilder m = movie100();
    m.showFrame();
    s.load(m);
    s.player.getLevel(1, false);
    s.player.getLevel(2, false);
    s.player.getLevel(0, false);
    EXPECT_EQ(levelOrder(s.player), (std::vector<int>{0}));
    EXPECT_FALSE(s.player.started);
    EXPECT_EQ(s.player.declaredLength, -1);
}

TEST(Player, TicksFollowTheClockAcrossItsWrap) {
    PlayerScene s;
    s.host.now = 0x7FFFFFF0u;  // 16 ms before the 31-bit clock wraps
    MovieBuilder m = movie100();
    m.rate = 10 << 8;  // 100 ms frames
    for (int i = 0; i < 4; ++i)
        m.showFrame();
    s.load(m);
    s.player.tick();  // the first tick is due at once
    EXPECT_EQ(s.player.timeline.currentFrame, 1);
    s.host.now = (s.host.now + 50) & 0x7FFFFFFF;  // early: nothing happens
    s.player.tick();
    EXPECT_EQ(s.player.timeline.currentFrame, 1);
    s.host.now = (s.host.now + 60) & 0x7FFFFFFF;  // past the wrap and past the next frame time
    s.player.tick();
    EXPECT_EQ(s.player.timeline.currentFrame, 2);
}

// A host whose clock jumps by a set amount during every tick, so each tick looks slow or fast.
class SlowHost : public TestHost {
  public:
    SlowHost() : TestHost(50, 50) {}
    uint32_t clock() override {
        now += perRead;
        return now;
    }
    uint32_t perRead = 0;
};

TEST(Player, AutomaticQualityDropsWhenTicksAreSlow) {
    SlowHost host;
    Player player(&host);
    player.view.autoQuality = true;
    MovieBuilder m = movie100();
    for (int i = 0; i < 3; ++i)
        m.showFrame();
    std::vector<uint8_t> bytes = m.build();
    player.writeData(bytes.data(), bytes.size());
    player.finishLoad(player, true);
    ASSERT_TRUE(player.started);
    player.qualityMeter.ticksSinceChange = 0;
    host.perRead = 200;  // every tick takes longer than the 83 ms frame
    for (int i = 0; i < 10; ++i)
        player.tick();
    EXPECT_EQ(player.view.quality, Player::kHighQuality);  // not yet 11 ticks since the last change
    player.tick();
    player.tick();
    EXPECT_EQ(player.view.quality, Player::kLowQuality);

    Player manual(&host);  // a quality chosen by hand stays
    manual.view.quality = Player::kLowQuality;
    manual.writeData(bytes.data(), bytes.size());
    manual.finishLoad(manual, true);
    host.perRead = 1;
    for (int i = 0; i < 30; ++i)
        manual.tick();
    EXPECT_EQ(manual.view.quality, Player::kLowQuality);
}

// A quality change redraws the whole stage: at once with Render, by the host with Repaint, and with
// the next render after Recompute.
TEST(Player, ViewUpdatesRenderNowOrLeaveTheRepaintToTheHost) {
    PlayerScene s;
    MovieBuilder m = movie100();
    defineShape(m, 1, square(400, packRGBA(255, 0, 0, 255)));
    m.placeObject(1, 1, translate(0, 0)).showFrame();
    s.load(m);
    const std::vector<PixelBox> stage{PixelBox::ofSize(100, 100)};
    struct Step {
        int quality;
        Player::ViewUpdate then;
        std::vector<PixelBox> presented, invalidated;
    };
    const Step steps[] = {
        {Player::kLowQuality, Player::ViewUpdate::Recompute, {}, {}},
        {Player::kMediumQuality, Player::ViewUpdate::Render, stage, {}},
        {Player::kHighQuality, Player::ViewUpdate::Repaint, {}, stage},
    };
    for (const Step& step : steps) {
        s.host.presented.clear();
        s.host.invalidated.clear();
        s.player.view.quality = step.quality;
        s.player.updateView(step.then);
        EXPECT_EQ(s.host.presented, step.presented) << step.quality;
        EXPECT_EQ(s.host.invalidated, step.invalidated) << step.quality;
        s.host.presented.clear();
        s.player.render();
        EXPECT_EQ(s.host.presented.empty(), step.then == Player::ViewUpdate::Render) << step.quality;
    }
}

TEST(Player, MovieIntoClipReplacesTheInstance) {
    PlayerScene s;
    MovieBuilder m = movie100();
    TagList body;
    body.showFrame();
    m.defineSprite(2, body);
    Place p;
    p.id = 2;
    p.depth = 3;
    p.name = "target";
    p.matrix = translate(200, 100);
    m.place(p).showFrame();
    s.load(m);
    DisplayObject* clip = DisplayList::findChild(s.player.timeline.rootObject, 3);
    ASSERT_NE(clip, nullptr);
    Movie* loaded = s.player.loadMovieIntoClip(clip);
    ASSERT_NE(loaded, nullptr);
    DisplayObject* replaced = DisplayList::findChild(s.player.timeline.rootObject, 3);
    ASSERT_NE(replaced, nullptr);
    EXPECT_EQ(replaced->name, "target");
    EXPECT_EQ(replaced->matrix, translate(200, 100));
    EXPECT_EQ(replaced->timeline, &loaded->timeline);
    MovieBuilder inner = movie100();
    defineShape(inner, 1, square(100, packRGBA(0, 0, 255, 255)));
    inner.placeObject(1, 1, translate(0, 0)).showFrame();
    std::vector<uint8_t> bytes = inner.build();
    loaded->writeData(bytes.data(), bytes.size());
    s.player.finishLoad(*loaded, true);
    s.tick();
    EXPECT_EQ(s.pixel(12, 7), 0xFF0000FFu);  // the loaded movie's square at the clip's position
    s.player.displayList.removeObject(s.player.timeline.rootObject, 3);
    s.tick();
    EXPECT_EQ(s.pixel(12, 7), 0xFFFFFFFFu);
}

}  // namespace
}  // namespace brainmark
