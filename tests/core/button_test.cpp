#include "core/button.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/key_codes.h"
#include "tests/core/player_fixture.h"
#include "tools/moviekit/button_builder.h"

namespace brainmark {
namespace {

// Pixels read as 0xAARRGGBB.
constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kGreen = 0xFF00FF00;
constexpr uint32_t kBlue = 0xFF0000FF;
constexpr uint32_t kYellow = 0xFFFFFF00;

// Shapes 1 to 3 are the up, over and down looks (red, green, blue squares of 20 pixels); shape 4 is
// the hit area.
void defineLooks(MovieBuilder& m) {
    defineShape(m, 1, square(400, packRGBA(255, 0, 0, 255)));
    defineShape(m, 2, square(400, packRGBA(0, 255, 0, 255)));
    defineShape(m, 3, square(400, packRGBA(0, 0, 255, 255)));
    defineShape(m, 4, square(400, packRGBA(0, 0, 0, 255)));
}

// A button whose every transition t runs the marker base + t.
ButtonBuilder recordingButton(uint8_t base, bool menu = false) {
    ButtonBuilder b;
    b.record(ButtonBuilder::kUp, 1, 1)
        .record(ButtonBuilder::kOver, 2, 1)
        .record(ButtonBuilder::kDown, 3, 1)
        .record(ButtonBuilder::kHit, 4, 1)
        .menu(menu);
    for (int t = 0; t < 9; ++t)
        b.condition(static_cast<uint16_t>(1 << t), marker(static_cast<uint8_t>(base + t)));
    return b;
}

DisplayObject* levelChild(PlayerScene& s, int32_t depth) {
    return DisplayList::findChild(s.player.timeline.rootObject, depth);
}

std::vector<uint8_t> transitions(const std::vector<uint8_t>& ran, uint8_t base) {
    std::vector<uint8_t> result;
    for (uint8_t m : ran) {
        if (m >= base && m < base + 9) result.push_back(static_cast<uint8_t>(m - base));
    }
    return result;
}

// One button of the recording kind at pixels (10, 10) to (30, 30) of a 100 x 100 stage.
struct OneButton : PlayerScene {
    explicit OneButton(bool menu = false) {
        MovieBuilder m = movie100();
        defineLooks(m);
        defineButton(m, 10, recordingButton(0x40, menu));
        m.placeObject(10, 1, translate(200, 200)).showFrame();
        load(m);
    }
    std::vector<uint8_t> ran() const { return transitions(runner.ran, 0x40); }
};

enum class Op { In, Out, InPressed, OutPressed, Down, Up };

void apply(OneButton& s, Op op) {
    switch (op) {
        case Op::In:
            s.player.mouseMove(15, 15, false);
            break;
        case Op::Out:
            s.player.mouseMove(60, 60, false);
            break;
        case Op::InPressed:
            s.player.mouseMove(15, 15, true);
            break;
        case Op::OutPressed:
            s.player.mouseMove(60, 60, true);
            break;
        case Op::Down:
            s.player.mouseDown(s.player.pointer.position.x, s.player.pointer.position.y);
            break;
        case Op::Up:
            s.player.mouseUp(s.player.pointer.position.x, s.player.pointer.position.y);
            break;
    }
}

struct TrackingCase {
    const char* name;
    bool menu;
    std::vector<Op> ops;
    std::vector<uint8_t> expected;
    uint32_t shown;  // what the button's place shows afterwards
};

TEST(ButtonTracking, TransitionsFollowThePointer) {
    const std::vector<TrackingCase> cases = {
        {"enter", false, {Op::In}, {0}, kGreen},
        {"enter and leave", false, {Op::In, Op::Out}, {0, 1}, kRed},
        {"click", false, {Op::In, Op::Down, Op::Up}, {0, 2, 3}, kGreen},
        {"press and drag out", false, {Op::In, Op::Down, Op::OutPressed}, {0, 2, 4}, kGreen},
        {"drag out and release", false, {Op::In, Op::Down, Op::OutPressed, Op::Up}, {0, 2, 4, 6}, kRed},
        {"drag out and back", false, {Op::In, Op::Down, Op::OutPressed, Op::InPressed}, {0, 2, 4, 5}, kBlue},
        {"push button entered pressed", false, {Op::Out, Op::Down, Op::InPressed}, {}, kRed},
        {"menu button entered pressed", true, {Op::Out, Op::Down, Op::InPressed}, {7}, kBlue},
        {"menu button left pressed", true, {Op::Out, Op::Down, Op::InPressed, Op::OutPressed}, {7, 8}, kRed},
    };
    for (const TrackingCase& c : cases) {
        SCOPED_TRACE(c.name);
        OneButton s(c.menu);
        EXPECT_EQ(s.pixel(15, 15), kRed);
        for (Op op : c.ops)
            apply(s, op);
        EXPECT_EQ(s.ran(), c.expected);
        s.player.render();
        EXPECT_EQ(s.pixel(15, 15), c.shown);
    }
}

TEST(ButtonTracking, LeavingTheWindowEndsTrackingAndTheTickTracksAStillPointer) {
    OneButton s;
    apply(s, Op::In);
    s.player.mouseLeave();
    EXPECT_EQ(s.ran(), (std::vector<uint8_t>{0, 1}));
    EXPECT_EQ(s.player.displayList.trackedButton, nullptr);
    EXPECT_EQ(s.player.pointer.state, -1);
    // With the pointer known again, a tick finds the button under it without a move.
    s.player.pointer.state = 0;
    s.tick();
    EXPECT_EQ(s.ran(), (std::vector<uint8_t>{0, 1, 0}));
}

TEST(ButtonTracking, MovingStraightOntoAnotherButtonLeavesTheFirst) {
    PlayerScene s;
    MovieBuilder m = movie100();
    defineLooks(m);
    defineButton(m, 10, recordingButton(0x40));
    defineButton(m, 11, recordingButton(0x60));
    m.placeObject(10, 1, translate(0, 0)).placeObject(11, 2, translate(400, 0)).showFrame();
    s.load(m);
    s.player.mouseMove(5, 5, false);
    s.player.mouseMove(25, 5, false);
    // First's 0 and 1, then second's 0.
    EXPECT_EQ(s.runner.ran, (std::vector<uint8_t>{0x40, 0x41, 0x60}));
    EXPECT_EQ(s.player.displayList.trackedButton, levelChild(s, 2));
}

TEST(ButtonTracking, ClipLayersLimitWhereAButtonIsHit) {
    PlayerScene s;
    MovieBuilder m = movie100();
    defineLooks(m);
    defineShape(m, 5, square(200, packRGBA(0, 0, 0, 255)));
    defineButton(m, 10, recordingButton(0x40));
    Place mask;
    mask.id = 5;
    mask.depth = 1;
    mask.matrix = translate(200, 200);
    mask.clipDepth = 2;
    m.place(mask).placeObject(10, 2, translate(200, 200)).showFrame();
    s.load(m);
    s.player.mouseMove(25, 25, false);  // on the button, outside the mask
    EXPECT_TRUE(s.runner.ran.empty());
    s.player.mouseMove(15, 15, false);
    EXPECT_EQ(s.runner.ran, (std::vector<uint8_t>{0x40}));
}

TEST(ButtonTracking, AMoveThatReplacesTheButtonShowsTheNewOnesRecords) {
    PlayerScene s;
    MovieBuilder m = movie100();
    defineLooks(m);
    ButtonBuilder red;
    red.record(ButtonBuilder::kAllStates, 1, 1);
    ButtonBuilder blue;
    blue.record(ButtonBuilder::kAllStates, 3, 2);
    defineButton(m, 10, red);
    defineButton(m, 11, blue);
    m.placeObject(10, 1, translate(200, 200)).showFrame();
    Place swap;
    swap.id = 11;
    swap.move = true;
    m.place(swap).showFrame();
    s.load(m);
    EXPECT_EQ(s.pixel(15, 15), kRed);
    s.tick();
    EXPECT_EQ(s.pixel(15, 15), kBlue);
    DisplayObject* button = levelChild(s, 1);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->firstChild->depth, 3);  // layer 2 + depth 1
    EXPECT_EQ(button->firstChild->next, nullptr);
}

TEST(ButtonTracking, FirstFormRunsItsActionsOnlyOnReleaseInside) {
    PlayerScene s;
    MovieBuilder m = movie100();
    defineLooks(m);
    ButtonBuilder b(7);
    b.record(ButtonBuilder::kAllStates, 1, 1).onRelease(marker(0x33));
    defineButton(m, 10, b);
    m.placeObject(10, 1, translate(200, 200)).showFrame();
    s.load(m);
    s.player.mouseMove(15, 15, false);
    s.player.mouseDown(15, 15);
    EXPECT_TRUE(s.runner.ran.empty());
    s.player.mouseUp(15, 15);
    s.player.mouseMove(60, 60, false);
    EXPECT_EQ(s.runner.ran, (std::vector<uint8_t>{0x33}));
}

TEST(ButtonTracking, AConditionWithPressAndReleaseBitsRunsOnBoth) {
    PlayerScene s;
    MovieBuilder m = movie100();
    defineLooks(m);
    ButtonBuilder b;
    b.record(ButtonBuilder::kAllStates, 1, 1)
        .condition(ButtonBuilder::kOverToDown | ButtonBuilder::kDownToOver, marker(0x23))
        .condition(ButtonBuilder::kIdleToOver, marker(0x10));
    defineButton(m, 10, b);
    m.placeObject(10, 1, translate(200, 200)).showFrame();
    s.load(m);
    s.player.mouseMove(15, 15, false);
    s.player.mouseDown(15, 15);
    s.player.mouseUp(15, 15);
    EXPECT_EQ(s.runner.ran, (std::vector<uint8_t>{0x10, 0x23, 0x23}));
}

TEST(ButtonTracking, FirstFormColourTransformsComeFromTheirTag) {
    PlayerScene s;
    MovieBuilder m = movie100();
    defineLooks(m);
    ButtonBuilder b(7);
    b.record(ButtonBuilder::kAllStates, 1, 1);
    defineButton(m, 10, b);
    ColorTransform toBlue;
    toBlue.flags = ColorTransform::kHasMultiply | ColorTransform::kHasAdd;
    toBlue.redMul = 0;
    toBlue.blueAdd = 255;
    const ColorTransform transforms[] = {toBlue};
    buttonColorTransforms(m, 10, transforms);
    m.placeObject(10, 1, translate(200, 200)).showFrame();
    s.load(m);
    EXPECT_EQ(s.pixel(15, 15), kBlue);
}

TEST(ButtonTracking, APressedButtonSurvivesABackwardSeek) {
    PlayerScene s;
    MovieBuilder m = movie100();
    defineLooks(m);
    defineButton(m, 10, recordingButton(0x40));
    m.placeObject(10, 1, translate(200, 200)).showFrame();
    m.placeObject(2, 5, translate(1000, 1000)).showFrame();
    s.load(m);
    s.tick();
    ASSERT_EQ(s.player.timeline.currentFrame, 1);
    s.player.mouseMove(15, 15, false);
    s.player.mouseDown(15, 15);
    s.player.gotoFrame(0);
    ASSERT_EQ(s.player.timeline.currentFrame, 0);
    DisplayObject* button = levelChild(s, 1);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(s.player.displayList.trackedButton, button);
    EXPECT_EQ(button->buttonState, ButtonState::kDown);
    EXPECT_EQ(s.pixel(15, 15), kBlue);
    s.player.mouseUp(15, 15);
    EXPECT_EQ(transitions(s.runner.ran, 0x40), (std::vector<uint8_t>{0, 2, 3}));
}

// A recording sink for the button sounds.
struct SoundRecorder : SoundSink {
    void startSound(Timeline&, const ByteRange& body) override {
        TagReader r = body.reader();
        started.push_back(r.readU16());
    }
    std::vector<uint16_t> started;
};

TEST(ButtonTracking, SoundsPlayPerTransition) {
    SoundRecorder sounds;  // outlives the player, which stops its sounds when it goes
    PlayerScene s;
    s.player.displayList.sound = &sounds;
    MovieBuilder m = movie100();
    defineLooks(m);
    const uint8_t samples[4] = {};
    for (uint16_t id = 20; id < 23; ++id)
        m.defineSound(id, 0x02, 4, samples);
    defineButton(m, 10, recordingButton(0x40));
    // Idle: 20, over: 99 (names nothing), press: 21 with a loop count, release: 22.
    buttonSounds(m, 10, {ButtonSound{20}, ButtonSound{99}, ButtonSound{21, 0, 2}, ButtonSound{22}});
    m.placeObject(10, 1, translate(200, 200)).showFrame();
    s.load(m);
    s.player.mouseMove(15, 15, false);
    s.player.mouseDown(15, 15);
    s.player.mouseMove(60, 60, true);  // 4 plays nothing
    s.player.mouseMove(15, 15, true);  // nor 5
    s.player.mouseUp(15, 15);
    s.player.mouseMove(60, 60, false);
    EXPECT_EQ(sounds.started, (std::vector<uint16_t>{21, 22, 20}));
}

TEST(ButtonTracking, MalformedButtonsAreSkippedQuietly) {
    struct Case {
        const char* name;
        std::vector<uint8_t> body;  // after the id, in the second form
    };
    ButtonBuilder outside;
    outside.record(ButtonBuilder::kAllStates, 1, 1).condition(ButtonBuilder::kIdleToOver, marker(0x40));
    outside.conditionOffset = 0xFFFF;
    ButtonBuilder backwards;
    backwards.record(ButtonBuilder::kAllStates, 1, 1).condition(ButtonBuilder::kIdleToOver, marker(0x40));
    backwards.conditionOffset = 1;
    std::vector<uint8_t> cut = recordingButton(0x40).body().data();
    cut.resize(9);  // inside the second record
    const std::vector<Case> cases = {
        {"condition offset past the end", outside.body().data()},
        {"condition offset inside its field", backwards.body().data()},
        {"records cut short", cut},
        {"no records at all", {0}},
        {"empty body", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerScene s;
        MovieBuilder m = movie100();
        defineLooks(m);
        m.tag(34, ByteWriter{}.u16(10).bytes(c.body));
        m.tag(7, ByteWriter{}.u16(11).bytes(c.body));
        m.placeObject(10, 1, translate(200, 200)).placeObject(11, 2, translate(0, 0)).showFrame();
        s.load(m);
        s.player.mouseMove(15, 15, false);
        s.player.mouseDown(15, 15);
        s.player.mouseUp(15, 15);
        s.player.keyPress(keycode::Tab, 0);
        s.player.keyPress(keycode::Enter, 0);
        s.player.mouseMove(5, 5, false);
        for (uint8_t marker : s.runner.ran)
            EXPECT_NE(marker, 0x40);
    }
}

// Three buttons at device (0, 0), (300, 0) and (0, 200), each 20 pixels square, on a 400 x 300 stage.
struct ThreeButtons : PlayerScene {
    ThreeButtons() : PlayerScene(400, 300) {
        MovieBuilder m;
        m.frame = Rect{0, 8000, 0, 6000};
        defineLooks(m);
        defineButton(m, 10, recordingButton(0x40));
        defineButton(m, 11, recordingButton(0x60));
        defineButton(m, 12, recordingButton(0x80));
        // Drawn in depth order: the third first, so the order of the Tab keys is not the drawing order.
        m.placeObject(12, 1, translate(0, 4000));
        m.placeObject(11, 2, translate(6000, 0));
        m.placeObject(10, 3, translate(0, 0));
        m.showFrame();
        load(m);
    }
    int focusedDepth() { return player.displayList.focusObject ? player.displayList.focusObject->depth : -1; }
};

TEST(KeyboardFocus, TabVisitsButtonsByPosition) {
    ThreeButtons s;
    std::vector<int> visited;
    for (int i = 0; i < 4; ++i) {
        s.player.keyPress(keycode::Tab, 0);
        visited.push_back(s.focusedDepth());
    }
    EXPECT_EQ(visited, (std::vector<int>{3, 2, 1, 3}));
    // Focusing tracks the new button as if the pointer were over it, and lets the old one go.
    EXPECT_EQ(s.runner.ran, (std::vector<uint8_t>{0x40, 0x41, 0x60, 0x61, 0x80, 0x81, 0x40}));
    EXPECT_EQ(s.player.displayList.focusRect(), (Rect{0, 19, 0, 19}));
}

TEST(KeyboardFocus, ShiftTabGoesBackwards) {
    ThreeButtons s;
    std::vector<int> visited;
    for (int i = 0; i < 4; ++i) {
        s.player.keyPress(keycode::Tab, kShiftModifier);
        visited.push_back(s.focusedDepth());
    }
    EXPECT_EQ(visited, (std::vector<int>{1, 2, 3, 1}));
}

TEST(KeyboardFocus, ArrowsMoveToTheNearestButtonInTheirDirection) {
    ThreeButtons s;
    s.player.keyPress(keycode::Tab, 0);
    ASSERT_EQ(s.focusedDepth(), 3);
    s.player.keyPress(keycode::Right, 0);
    EXPECT_EQ(s.focusedDepth(), 2);
    s.player.keyPress(keycode::Left, 0);
    EXPECT_EQ(s.focusedDepth(), 3);
    s.player.keyPress(keycode::Down, 0);
    EXPECT_EQ(s.focusedDepth(), 1);
    s.player.keyPress(keycode::Down, 0);  // nothing below: the focus stays
    EXPECT_EQ(s.focusedDepth(), 1);
    s.player.keyPress(keycode::Up, 0);
    EXPECT_EQ(s.focusedDepth(), 3);
}

TEST(KeyboardFocus, AnOverlappingCandidateBeatsANearerOneBeside) {
    PlayerScene s(400, 300);
    MovieBuilder m;
    m.frame = Rect{0, 8000, 0, 6000};
    defineLooks(m);
    defineButton(m, 10, recordingButton(0x40));
    m.placeObject(10, 1, translate(0, 0));       // the start
    m.placeObject(10, 2, translate(800, 600));   // near, down and to the right
    m.placeObject(10, 3, translate(200, 4000));  // far below, overlapping horizontally
    m.showFrame();
    s.load(m);
    s.player.setFocus(levelChild(s, 1));
    s.player.keyPress(keycode::Down, 0);
    EXPECT_EQ(s.player.displayList.focusObject, levelChild(s, 3));
}

TEST(KeyboardFocus, EnterClicksTheFocusedButtonAndOtherKeysAreConsumed) {
    ThreeButtons s;
    s.player.keyPress(keycode::Tab, 0);
    s.runner.ran.clear();
    s.player.keyPress('x', 0);
    EXPECT_TRUE(s.runner.ran.empty());
    s.player.keyPress(keycode::Enter, 0);
    s.player.keyPress(' ', 0);
    EXPECT_EQ(transitions(s.runner.ran, 0x40), (std::vector<uint8_t>{2, 3, 2, 3}));
    EXPECT_EQ(s.focusedDepth(), 3);
}

TEST(KeyboardFocus, KeyConditionsRunBeforeFocusHandling) {
    PlayerScene s;
    MovieBuilder m = movie100();
    defineLooks(m);
    ButtonBuilder plain = recordingButton(0x40);
    ButtonBuilder keyed;
    keyed.record(ButtonBuilder::kAllStates, 1, 1)
        .condition(0, marker(0x13), keycode::Enter)
        .condition(0, marker(0x14), keycode::Enter)  // only the first match runs
        .condition(0, marker(0x61), 'a');
    defineButton(m, 10, plain);
    defineButton(m, 11, keyed);
    m.placeObject(10, 1, translate(0, 0)).placeObject(11, 2, translate(1000, 1000)).showFrame();
    s.load(m);
    s.player.keyPress(keycode::Tab, 0);
    s.runner.ran.clear();
    s.player.keyPress(keycode::Enter, 0);
    s.player.keyPress('a', 0);
    // Enter went to the key condition, not to the focused button.
    EXPECT_EQ(s.runner.ran, (std::vector<uint8_t>{0x13, 0x61}));
}

TEST(KeyboardFocus, TheFocusFrameIsDrawnUnlessTurnedOff) {
    ThreeButtons s;
    s.player.keyPress(keycode::Tab, 0);
    s.player.render();
    EXPECT_EQ(s.pixel(0, 10), kYellow);
    EXPECT_EQ(s.pixel(2, 10), kYellow);
    EXPECT_EQ(s.pixel(19, 10), kYellow);
    EXPECT_NE(s.pixel(10, 10), kYellow);
    EXPECT_NE(s.pixel(3, 10), kYellow);
    s.player.displayList.showFocusRect(false);
    s.player.render();
    EXPECT_NE(s.pixel(0, 10), kYellow);
    s.player.displayList.showFocusRect(true);
    // A pointer that tracks something clears the frame and repaints where it was.
    s.player.mouseMove(305, 5, false);
    EXPECT_TRUE(s.player.displayList.focusRect().isEmpty());
    EXPECT_EQ(s.pixel(0, 10), kRed);  // the first button let go of
}

TEST(PointerInput, MouseAndKeyEventsRunTheirHandlersAtOnce) {
    PlayerScene s;
    MovieBuilder m = movie100();
    defineLooks(m);
    m.defineSprite(20, TagList().placeObject(1, 1, Matrix{}).showFrame());
    ClipEvents events;
    events.on(ClipEvent::kMouseMove, marker(0x08))
        .on(ClipEvent::kMouseDown, marker(0x10))
        .on(ClipEvent::kMouseUp, marker(0x20))
        .on(ClipEvent::kKeyDown, marker(0x40))
        .on(ClipEvent::kKeyUp, marker(0x41));
    Place place;
    place.id = 20;
    place.matrix = translate(1000, 1000);
    place.clipEvents = events.build();
    m.place(place).showFrame();
    s.load(m);
    s.runner.ran.clear();
    s.player.mouseMove(5, 5, false);
    s.player.mouseDown(5, 5);
    s.player.mouseUp(5, 5);
    s.player.keyDown(vk::Space, ' ');
    EXPECT_EQ(s.player.lastKey.code, vk::Space);
    EXPECT_EQ(s.player.lastKey.character, ' ');
    s.player.keyUp('A', 'a');
    EXPECT_EQ(s.player.lastKey.code, 'A');
    EXPECT_EQ(s.runner.ran, (std::vector<uint8_t>{0x08, 0x10, 0x20, 0x40, 0x41}));
}

// A host that keeps the cursor and capture the player asked for.
struct CursorHost : TestHost {
    CursorHost() : TestHost(100, 100) {}
    void setCursor(Cursor c) override { cursor = c; }
    void setCapture(bool captured) override { capture = captured; }
    Cursor cursor = Cursor::Arrow;
    bool capture = false;
};

TEST(PointerInput, CursorAndCaptureFollowTracking) {
    CursorHost host;
    RecordingRunner runner;
    Player player(&host);
    player.actionRunner = &runner;
    MovieBuilder m = movie100();
    defineLooks(m);
    defineButton(m, 10, recordingButton(0x40));
    m.placeObject(10, 1, translate(200, 200)).showFrame();
    std::vector<uint8_t> bytes = m.build();
    player.writeData(bytes.data(), bytes.size());
    player.finishLoad(player, true);
    player.mouseMove(15, 15, false);
    EXPECT_EQ(host.cursor, Host::Cursor::Hand);
    player.mouseDown(15, 15);
    EXPECT_TRUE(host.capture);
    player.mouseMove(60, 60, true);  // still tracked, pressed outside
    EXPECT_TRUE(host.capture);
    player.mouseUp(60, 60);
    EXPECT_FALSE(host.capture);
    EXPECT_EQ(host.cursor, Host::Cursor::Arrow);
    player.view.zoomRect = Rect{0, 1000, 0, 1000};
    player.updateCursor();
    EXPECT_EQ(host.cursor, Host::Cursor::Grab);
    player.pointer.cursorHidden = true;
    player.updateCursor();
    EXPECT_EQ(host.cursor, Host::Cursor::Blank);
}

TEST(PointerInput, NothingHappensBeforeTheMovieStarts) {
    PlayerScene s;
    s.player.mouseMove(5, 5, false);
    s.player.mouseDown(5, 5);
    s.player.keyPress(keycode::Tab, 0);
    EXPECT_EQ(s.player.pointer.state, -1);
    EXPECT_EQ(s.player.displayList.focusObject, nullptr);
}

// A clip of one red square at (200, 200) twips, and another clip under the pointer's path.
struct DragScene : PlayerScene {
    DragScene() {
        MovieBuilder m = movie100();
        defineLooks(m);
        m.defineSprite(20, TagList().placeObject(1, 1, Matrix{}).showFrame());
        Place target;
        target.id = 20;
        target.depth = 1;
        target.matrix = translate(1200, 1200);
        target.name = "target";
        m.place(target);
        Place dragged;
        dragged.id = 20;
        dragged.depth = 2;
        dragged.matrix = translate(200, 200);
        dragged.name = "dragged";
        m.place(dragged).showFrame();
        load(m);
    }
    DisplayObject* clip() { return levelChild(*this, 2); }
};

TEST(Dragging, TheClipKeepsItsOffsetFromThePointerInsideItsConstraint) {
    DragScene s;
    s.player.mouseMove(15, 15, false);
    s.player.startDrag(s.clip(), false, Rect{0, 1000, 0, 400});
    EXPECT_TRUE(s.clip()->scriptControlled);
    s.player.mouseMove(40, 30, false);
    EXPECT_EQ(s.clip()->matrix.tx, 700);
    EXPECT_EQ(s.clip()->matrix.ty, 400);  // 500, clamped
    s.player.mouseMove(90, 5, false);
    EXPECT_EQ(s.clip()->matrix.tx, 1000);
    EXPECT_EQ(s.clip()->matrix.ty, 0);
    s.player.render();
    EXPECT_EQ(s.pixel(55, 5), kRed);
}

TEST(Dragging, LockCentrePutsTheOriginOnThePointerAndTheDropTargetIsWhatLiesBelow) {
    DragScene s;
    s.player.mouseMove(15, 15, false);
    s.player.startDrag(s.clip(), true, Rect::empty());
    s.player.mouseMove(65, 65, false);
    EXPECT_EQ(s.clip()->matrix.tx, 1300);
    EXPECT_EQ(s.clip()->matrix.ty, 1300);
    EXPECT_EQ(s.player.displayList.dropTarget, levelChild(s, 1));
    s.player.mouseMove(5, 5, false);
    EXPECT_EQ(s.player.displayList.dropTarget, nullptr);
    // The tick moves the clip too: to the last pointer position.
    s.player.pointer.position = Point{30, 30};
    s.tick();
    EXPECT_EQ(s.clip()->matrix.tx, 600);
    s.player.stopDrag();
    s.player.mouseMove(50, 50, false);
    EXPECT_EQ(s.clip()->matrix.tx, 600);
}

}  // namespace
}  // namespace brainmark
