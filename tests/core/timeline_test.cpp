#include <gtest/gtest.h>

#include "tests/core/player_fixture.h"

namespace brainmark {
namespace {

constexpr RGBA kRed = packRGBA(255, 0, 0, 255);

// Frames 0..n-1, each with a marker action of its index + 1.
MovieBuilder markedFrames(int n) {
    MovieBuilder m = movie100();
    for (int i = 0; i < n; ++i)
        m.doAction(marker(static_cast<uint8_t>(i + 1))).showFrame();
    return m;
}

TEST(Timeline, LoopsAndStopsAtTheEnd) {
    PlayerScene two;
    MovieBuilder m = markedFrames(2);
    two.load(m);
    std::vector<int> frames;
    for (int i = 0; i < 4; ++i) {
        frames.push_back(two.player.timeline.currentFrame);
        two.tick();
    }
    EXPECT_EQ(frames, (std::vector<int>{0, 1, 0, 1}));
    EXPECT_EQ(two.runner.ran, (std::vector<uint8_t>{1, 2, 1, 2, 1}));  // the start, then four ticks

    PlayerScene one;  // a single frame does not loop: it stops
    MovieBuilder single = markedFrames(1);
    one.load(single);
    one.tick();
    one.tick();
    EXPECT_FALSE(one.player.timeline.playing);
    EXPECT_EQ(one.runner.ran, (std::vector<uint8_t>{1}));
}

TEST(Timeline, BackwardSeekReplaysWithoutRunningSkippedActions) {
    PlayerScene s;
    MovieBuilder m = markedFrames(12);
    s.load(m);
    s.player.timeline.seekFrame(10, true);
    s.player.runActions();
    s.runner.ran.clear();
    s.player.timeline.seekFrame(3, true);
    s.player.runActions();
    EXPECT_EQ(s.player.timeline.currentFrame, 3);
    EXPECT_EQ(s.runner.ran, (std::vector<uint8_t>{4}));  // frames 0..2 replay silently, frame 3 runs once
}

TEST(Timeline, ForwardSeekNeverQueuesSkippedFrames) {
    PlayerScene s;
    MovieBuilder m = markedFrames(8);
    s.load(m);
    s.runner.ran.clear();
    s.player.timeline.gotoFrame(6);
    s.player.runActions();
    EXPECT_EQ(s.runner.ran, (std::vector<uint8_t>{7}));
    EXPECT_FALSE(s.player.timeline.playing);
}

TEST(Timeline, BackwardSeekKeepsSurvivingClipState) {
    // A clip on stage in frames 0..3 keeps its own frame across a rebuild of the main timeline.
    MovieBuilder m = movie100();
    defineShape(m, 1, square(100, kRed));
    TagList body;
    for (int i = 0; i < 5; ++i)
        body.placeObject(1, 1, translate(0, 0)).showFrame();
    m.defineSprite(2, body);
    m.placeObject(2, 1, translate(0, 0)).showFrame();
    for (int i = 0; i < 3; ++i)
        m.showFrame();
    PlayerScene s;
    s.load(m);
    s.tick();
    s.tick();
    s.tick();
    DisplayObject* clip = DisplayList::findChild(s.player.timeline.rootObject, 1);
    ASSERT_NE(clip, nullptr);
    int clipFrame = clip->timeline->currentFrame;
    EXPECT_EQ(clipFrame, 3);
    s.player.timeline.gotoFrame(1);
    DisplayObject* after = DisplayList::findChild(s.player.timeline.rootObject, 1);
    EXPECT_EQ(after, clip);
    EXPECT_EQ(after->timeline->currentFrame, clipFrame);
}

TEST(Timeline, FindLabelIgnoresCaseAndStopsAtTheLoadedPart) {
    MovieBuilder m = movie100();
    m.showFrame().frameLabel("Intro").showFrame().showFrame().frameLabel("later").showFrame();
    PlayerScene s;
    std::vector<uint8_t> bytes = m.build();
    s.player.writeData(bytes.data(), bytes.size() - 12);  // the last label has not arrived
    s.player.dataArrived(s.player);
    EXPECT_EQ(s.player.timeline.findLabel("INTRO"), 1);
    EXPECT_EQ(s.player.timeline.findLabel("later"), -1);
    EXPECT_EQ(s.player.timeline.findLabel("intro", 2), -1);
}

TEST(Timeline, StreamingMovieWaitsForItsNextFrame) {
    MovieBuilder m = markedFrames(3);
    std::vector<uint8_t> bytes = m.build();
    PlayerScene s;
    // The first frame arrives in pieces: the player starts on the arrival that completes it.
    size_t firstFrameEnd = 0;
    {
        MovieBuilder head = markedFrames(1);
        head.frameCount = 3;
        std::vector<uint8_t> part = head.build();
        firstFrameEnd = part.size() - 2;  // without its End tag
    }
    for (size_t at = 0; at < firstFrameEnd; at += 5) {
        size_t n = std::min<size_t>(5, firstFrameEnd - at);
        EXPECT_FALSE(s.player.started) << at;
        s.player.writeData(bytes.data() + at, n);
        s.player.dataArrived(s.player);
    }
    EXPECT_TRUE(s.player.started);
    EXPECT_EQ(s.player.timeline.currentFrame, 0);
    s.tick();
    s.tick();
    EXPECT_EQ(s.player.timeline.currentFrame, 0);  // frame 1 is not in yet
    s.player.writeData(bytes.data() + firstFrameEnd, bytes.size() - firstFrameEnd);
    s.tick();
    EXPECT_EQ(s.player.timeline.currentFrame, 1);
}

TEST(Timeline, EnterFrameOncePerTickAlsoWhenStopped) {
    MovieBuilder m = movie100();
    TagList body;
    body.showFrame();
    m.defineSprite(2, body);
    ClipEvents events;
    events.on(ClipEvent::kEnterFrame, marker(9)).on(ClipEvent::kLoad, marker(5));
    Place p;
    p.id = 2;
    p.depth = 1;
    p.clipEvents = events.build();
    m.place(p).showFrame().showFrame();
    PlayerScene s;
    s.load(m);
    EXPECT_EQ(s.runner.ran, (std::vector<uint8_t>{5}));
    s.runner.ran.clear();
    DisplayObject* clip = DisplayList::findChild(s.player.timeline.rootObject, 1);
    ASSERT_NE(clip, nullptr);
    s.tick();
    EXPECT_FALSE(clip->timeline->raiseClipEvent(ClipEvent::kMouseMove));  // no handler for it
    EXPECT_EQ(s.runner.ran, (std::vector<uint8_t>{9}));
    s.tick();
    s.tick();  // the one-frame clip has stopped, but still gets the event
    EXPECT_FALSE(clip->timeline->playing);
    EXPECT_EQ(s.runner.ran, (std::vector<uint8_t>{9, 9, 9}));
}

TEST(ActionQueue, GrowsToItsLimitThenDrops) {
    ActionQueue q;
    static const uint8_t actions[] = {1, 0};
    for (int i = 0; i < 4097; ++i)
        q.queue(ByteRange{actions, actions + 2}, nullptr);
    EXPECT_EQ(q.pending(), 4096u);
    EXPECT_EQ(q.capacity(), 4096u);
    ActionEntry e;
    int taken = 0;
    while (q.take(e))
        ++taken;
    EXPECT_EQ(taken, 4096);
}

TEST(ActionQueue, UnqueueKeepsLoadAndUnloadHandlersWhenAsked) {
    ActionQueue q;
    static const uint8_t a[] = {1}, b[] = {2}, c[] = {3};
    Timeline* t = reinterpret_cast<Timeline*>(&q);  // only compared, never used
    q.queue(ByteRange{a, a + 1}, t);
    q.queue(ByteRange{b, b + 1}, t, ClipEvent::kUnload);
    q.queue(ByteRange{c, c + 1}, nullptr);
    q.unqueue(t, true);
    std::vector<int> left;
    ActionEntry e;
    while (q.take(e))
        left.push_back(e.actions ? e.actions.begin[0] : 0);
    EXPECT_EQ(left, (std::vector<int>{0, 2, 3}));
}

}  // namespace
}  // namespace brainmark
