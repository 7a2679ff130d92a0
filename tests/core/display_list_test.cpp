#include <algorithm>

#include <gtest/gtest.h>

#include "tests/core/player_fixture.h"

namespace brainmark {
namespace {

constexpr RGBA kRed = packRGBA(255, 0, 0, 255);
constexpr RGBA kBlue = packRGBA(0, 0, 255, 255);

DisplayObject* stageRoot(PlayerScene& s) {
    return s.player.timeline.rootObject;
}

// A movie with a red square (1), a one-frame empty clip (2) and a blue square (3).
MovieBuilder library() {
    MovieBuilder m = movie100();
    defineShape(m, 1, square(200, kRed));
    TagList body;
    body.showFrame();
    m.defineSprite(2, body);
    defineShape(m, 3, square(200, kBlue));
    return m;
}

TEST(DisplayList, UnnamedClipsAreNumberedAcrossThePlayer) {
    MovieBuilder m = library();
    m.placeObject(2, 1, translate(0, 0)).placeObject(2, 2, translate(0, 0));
    Place named;
    named.id = 2;
    named.depth = 3;
    named.name = "hero";
    m.place(named).placeObject(1, 4, translate(0, 0)).placeObject(2, 5, translate(0, 0)).showFrame();
    PlayerScene s;
    s.load(m);
    std::vector<std::string> names;
    for (DisplayObject* c = stageRoot(s)->firstChild; c; c = c->next)
        names.push_back(c->name);
    EXPECT_EQ(names, (std::vector<std::string>{"instance1", "instance2", "hero", "", "instance3"}));
}

TEST(DisplayList, PlacementsAtOneDepthStackNewestFirst) {
    MovieBuilder m = library();
    m.placeObject(1, 1, translate(0, 0)).placeObject(3, 1, translate(0, 0)).showFrame();
    PlayerScene s;
    s.load(m);
    DisplayObject* first = stageRoot(s)->firstChild;
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->next, nullptr);
    EXPECT_EQ(first->character->id, 3);  // drawn first, so the red one shows
    EXPECT_EQ(s.pixel(5, 5), 0xFFFF0000u);
}

TEST(DisplayList, MovesKeepKindsAndScriptControl) {
    MovieBuilder m = library();
    m.placeObject(1, 1, translate(0, 0)).placeObject(2, 2, translate(0, 0)).showFrame();
    Place toClip;  // a clip character for a shape's depth is ignored
    toClip.move = true;
    toClip.depth = 1;
    toClip.id = 2;
    m.place(toClip);
    Place recolour;
    recolour.move = true;
    recolour.depth = 2;
    ColorTransform cx;
    cx.flags = ColorTransform::kHasAdd;
    cx.redAdd = 100;
    recolour.colorTransform = cx;
    recolour.matrix = translate(400, 0);
    m.place(recolour).showFrame();
    PlayerScene s;
    s.load(m);
    DisplayObject* clip = DisplayList::findChild(stageRoot(s), 2);
    ASSERT_NE(clip, nullptr);
    clip->scriptControlled = true;
    s.tick();
    EXPECT_EQ(DisplayList::findChild(stageRoot(s), 1)->character->id, 1);
    EXPECT_EQ(clip->matrix, translate(0, 0));
    EXPECT_EQ(clip->colorTransform, ColorTransform::identity());
}

TEST(DisplayList, ClipsReadTheirScaleAndRotationFromTheMatrix) {
    MovieBuilder m = library();
    Matrix doubled{2 * kFixedOne, 0, 0, kFixedOne / 2, 0, 0};
    Matrix turned{0, kFixedOne, -kFixedOne, 0, 0, 0};  // a quarter turn
    m.placeObject(2, 1, doubled).showFrame().move(1, turned).showFrame();
    PlayerScene s;
    s.load(m);
    Timeline* t = DisplayList::findChild(stageRoot(s), 1)->timeline;
    EXPECT_DOUBLE_EQ(t->xScale, 200.0);
    EXPECT_DOUBLE_EQ(t->yScale, 50.0);
    EXPECT_DOUBLE_EQ(t->rotation, 0.0);
    s.tick();
    EXPECT_DOUBLE_EQ(t->xScale, 100.0);
    EXPECT_NEAR(t->rotation, 90.0, 0.01);
}

TEST(DisplayList, ClipWithUnloadHandlerWaitsForIt) {
    MovieBuilder m = library();
    ClipEvents events;
    events.on(ClipEvent::kUnload, marker(7));
    Place p;
    p.id = 2;
    p.depth = 4;
    p.clipEvents = events.build();
    m.place(p).showFrame().removeObject2(4).doAction(marker(1)).showFrame();
    PlayerScene s;
    s.load(m);
    DisplayObject* clip = DisplayList::findChild(stageRoot(s), 4);
    ASSERT_NE(clip, nullptr);
    s.player.displayList.focusObject = clip;
    s.player.displayList.dragObject = clip;
    s.player.displayList.trackedButton = clip;
    // Advance the timelines without running actions: the clip waits at depth -5.
    s.host.now += s.player.framePeriod;
    s.player.displayList.beginChainWalk();
    for (Timeline* t = s.player.displayList.timelineChain(); t; t = t->nextInChain)
        t->advanceFrame();
    s.player.displayList.endChainWalk();
    EXPECT_EQ(DisplayList::findChild(stageRoot(s), 4), nullptr);
    EXPECT_EQ(DisplayList::findChild(stageRoot(s), -5), clip);
    EXPECT_TRUE(clip->timeline->unloading);
    EXPECT_EQ(s.player.displayList.focusObject, nullptr);
    EXPECT_EQ(s.player.displayList.dragObject, nullptr);
    EXPECT_EQ(s.player.displayList.trackedButton, nullptr);
    s.player.runActions();
    EXPECT_EQ(s.runner.ran, (std::vector<uint8_t>{7, 1}));
    EXPECT_EQ(DisplayList::findChild(stageRoot(s), -5), nullptr);
}

TEST(DisplayList, ClipFreedDuringTheChainWalkStaysUntilTheWalkEnds) {
    MovieBuilder m = library();
    m.placeObject(2, 1, translate(0, 0)).showFrame();
    PlayerScene s;
    s.load(m);
    DisplayList& list = s.player.displayList;
    DisplayObject* clip = DisplayList::findChild(stageRoot(s), 1);
    ASSERT_NE(clip, nullptr);
    Timeline* t = clip->timeline;
    list.beginChainWalk();
    list.removeObject(stageRoot(s), 1);
    bool linked = false;
    for (Timeline* c = list.timelineChain(); c; c = c->nextInChain)
        linked |= c == t;
    EXPECT_TRUE(linked);
    EXPECT_TRUE(t->released);
    t->advanceFrame();  // what the walk would do next: nothing
    list.endChainWalk();
    for (Timeline* c = list.timelineChain(); c; c = c->nextInChain)
        EXPECT_NE(c, t);
}

TEST(DisplayList, SelfPlacingClipStopsAtTheNestingLimit) {
    MovieBuilder m = movie100();
    TagList body;
    body.placeObject(2, 1, translate(0, 0)).showFrame();
    m.defineSprite(2, body);
    m.placeObject(2, 1, translate(0, 0)).showFrame();
    PlayerScene s;
    s.load(m);
    int depth = 0;
    for (DisplayObject* o = stageRoot(s)->firstChild; o; o = o->firstChild)
        ++depth;
    EXPECT_EQ(depth, DisplayList::kMaxNesting - 1);  // under the level root
    for (int i = 0; i < 3; ++i)
        s.tick();
    int after = 0;
    for (DisplayObject* o = stageRoot(s)->firstChild; o; o = o->firstChild)
        ++after;
    EXPECT_EQ(after, depth);
}

TEST(DisplayList, DuplicateOntoItsOwnDepthReplacesIt) {
    MovieBuilder m = library();
    m.placeObject(2, 3, translate(200, 0)).showFrame();
    PlayerScene s;
    s.load(m);
    DisplayObject* clip = DisplayList::findChild(stageRoot(s), 3);
    ASSERT_NE(clip, nullptr);
    DisplayObject* copy = s.player.displayList.duplicateClip(clip, 3, "copy");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(DisplayList::findChild(stageRoot(s), 3), copy);
    EXPECT_EQ(copy->name, "copy");
    EXPECT_EQ(copy->matrix, translate(200, 0));
    EXPECT_EQ(copy->character->id, 2);
}

// Copies at rising depths append at the end; removals, swaps and copies in between keep the children in
// depth order and findable, whichever end they touch.
TEST(DisplayList, ChildrenStayInDepthOrderWhereverTheyChange) {
    MovieBuilder m = library();
    m.placeObject(2, 3, translate(200, 0)).showFrame();
    PlayerScene s;
    s.load(m);
    DisplayList& list = s.player.displayList;
    DisplayObject* root = stageRoot(s);
    DisplayObject* clip = DisplayList::findChild(root, 3);
    ASSERT_NE(clip, nullptr);
    for (int depth = 16384; depth < 16384 + 50; ++depth)
        ASSERT_NE(list.duplicateClip(clip, depth, "c" + std::to_string(depth)), nullptr);
    list.removeObject(root, 16384 + 49);  // the last
    ASSERT_NE(list.duplicateClip(clip, 16384 + 60, "after"), nullptr);
    ASSERT_NE(list.duplicateClip(clip, 16384 + 55, "between"), nullptr);
    list.removeObject(root, 16384 + 60);  // the last again
    ASSERT_NE(list.duplicateClip(clip, 16384 + 70, "end"), nullptr);
    list.swapDepths(root, 16384 + 70, root, 16384 + 1);

    std::vector<int32_t> depths;
    for (DisplayObject* c = root->firstChild; c; c = c->next)
        depths.push_back(c->depth);
    EXPECT_TRUE(std::is_sorted(depths.begin(), depths.end()));
    EXPECT_EQ(depths.size(), 52u);
    EXPECT_EQ(DisplayList::findChild(root, 16384 + 60), nullptr);
    EXPECT_EQ(DisplayList::findChild(root, 16384 + 55)->name, "between");
    EXPECT_EQ(DisplayList::findChild(root, 16384 + 70)->name, "c16385");
    EXPECT_EQ(DisplayList::findChild(root, 16384 + 1)->name, "end");
    ASSERT_NE(list.duplicateClip(clip, 16384 + 80, "last"), nullptr);
    EXPECT_EQ(DisplayList::findChild(root, 16384 + 80)->name, "last");
}

TEST(DisplayList, DirtyRectanglesMergeToAtMostThree) {
    DisplayList list;
    list.setView(Rect{0, 20000, 0, 20000}, 1000, 1000, 0, 0);
    list.renderDirty();
    // Five small rectangles far apart: the fourth forces a merge, and the fifth again.
    for (int i = 0; i < 5; ++i)
        list.addDirty(PixelBox{i * 200, (i % 2) * 600, i * 200 + 10, (i % 2) * 600 + 10});
    list.finishMerging();
    std::vector<PixelBox> rects = list.dirtyRects();
    EXPECT_LE(rects.size(), 3u);
    for (size_t i = 0; i < rects.size(); ++i) {
        for (size_t j = i + 1; j < rects.size(); ++j)
            EXPECT_FALSE(overlap(rects[i], rects[j]));
    }
    // Every original rectangle is still covered.
    for (int i = 0; i < 5; ++i) {
        Point p{i * 200 + 5, (i % 2) * 600 + 5};
        bool covered = false;
        for (const PixelBox& r : rects)
            covered |= r.contains(p.x, p.y);
        EXPECT_TRUE(covered) << i;
    }
}

TEST(DisplayList, OverlappingRectanglesBecomeBands) {
    DisplayList list;
    list.setView(Rect{0, 20000, 0, 20000}, 1000, 1000, 0, 0);
    list.renderDirty();
    // An L-shaped pair: merging would waste most of the union, so they are split instead.
    list.addDirty(PixelBox{0, 0, 400, 40});
    list.addDirty(PixelBox{0, 0, 40, 400});
    list.finishMerging();
    std::vector<PixelBox> rects = list.dirtyRects();
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_FALSE(overlap(rects[0], rects[1]));
    EXPECT_LT(rects[0].area() + rects[1].area(), int64_t{404} * 404 / 2);
}

TEST(DisplayList, OnlyTheFirstBackgroundTagCounts) {
    MovieBuilder m = library();
    m.backgroundColor(packRGBA(0, 128, 0, 255)).showFrame().backgroundColor(kBlue).showFrame();
    PlayerScene s;
    s.load(m);
    EXPECT_EQ(s.pixel(50, 50), 0xFF008000u);
    s.tick();
    EXPECT_EQ(s.pixel(50, 50), 0xFF008000u);
    PlayerScene plain;  // without one the stage is white
    MovieBuilder none = library();
    none.showFrame();
    plain.load(none);
    EXPECT_EQ(plain.pixel(50, 50), 0xFFFFFFFFu);
}

TEST(DisplayList, ViewTransformScaleModes) {
    DisplayList list;
    list.setView(Rect{0, 2000, 0, 1000}, 400, 400, 2, 3);  // no scale, high quality
    EXPECT_EQ(list.viewMatrix().a, 4 * 65536 / 20);
    EXPECT_EQ(list.antialiasFactor(), 4);
    // Show all: the wider side fits, the source centre is the client centre.
    list.setView(Rect{0, 2000, 0, 1000}, 400, 400, 0, 0);
    EXPECT_EQ(list.viewMatrix().a, 400 * 65536 / 2000);
    Point centre = matrixTransformPoint(list.viewMatrix(), Point{1000, 500});
    EXPECT_EQ(centre.x, 200);
    EXPECT_EQ(centre.y, 200);
}

TEST(DisplayList, HitTestFindsTheTopmostShape) {
    MovieBuilder m = library();
    m.placeObject(1, 1, translate(0, 0)).placeObject(3, 2, translate(100, 100)).showFrame();
    PlayerScene s;
    s.load(m);
    DisplayObject* top = s.player.displayList.hitTest(Point{7, 7});
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->character->id, 3);
    EXPECT_EQ(s.player.displayList.hitTest(Point{2, 2})->character->id, 1);
    EXPECT_EQ(s.player.displayList.hitTest(Point{50, 50}), nullptr);
}

}  // namespace
}  // namespace brainmark
