// Scripts played end to end by brainmark-headless: what they trace, the variables the runner gives them,
// their frame control, the clip properties they set, and a script that never ends.

#include <chrono>

#include "core/timeline.h"
#include "tests/tools/headless_runner.h"
#include "tools/moviekit/action_assembler.h"
#include "tools/moviekit/movie_builder.h"
#include "tools/moviekit/shape_builder.h"

namespace brainmark {
namespace {

constexpr uint32_t kRedPixel = 0xFF0000;
constexpr uint32_t kWhitePixel = 0xFFFFFF;

// 100 x 100 pixels.
MovieBuilder stage() {
    MovieBuilder m;
    m.frame = Rect{0, 2000, 0, 2000};
    return m;
}

Actions traced(std::string_view text) {
    Actions a;
    a.push(text).trace();
    return a;
}

using HeadlessScript = HeadlessRun;

TEST_F(HeadlessScript, TracesGoToStandardOutputOnlyWhenAsked) {
    MovieBuilder m = stage();
    Actions a;
    a.push("hello").trace().push("x").push(6).setVariable();
    a.push("x").getVariable().push(7).multiply().trace();
    m.doAction(a.bytes()).showFrame();
    fs::path movie = write("m.qzv", m.build());

    Outcome traced = run("--trace " + movie.string());
    ASSERT_EQ(traced.status, 0) << traced.err;
    EXPECT_EQ(traced.out, "hello\n42\n");
    Outcome silent = run(movie.string());
    ASSERT_EQ(silent.status, 0) << silent.err;
    EXPECT_EQ(silent.out, "");
}

TEST_F(HeadlessScript, VarsAreLevelZeroVariablesBeforeTheFirstFrame) {
    MovieBuilder m = stage();
    Actions a;
    a.push("a").getVariable().trace();
    a.push("b").getVariable().trace();
    a.push("/:a").getVariable().push(1).add().trace();  // a string, as a loaded variable is
    a.push("$version").getVariable().trace();
    m.doAction(a.bytes()).showFrame();
    fs::path movie = write("m.qzv", m.build());

    Outcome r = run("--trace --vars 'a=41&b=two+words%21' " + movie.string());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "41\ntwo words!\n42\nWIN 5,0,30,0\n");
}

// Main frames: 1 traces and stops; 2 traces and goes to 4; 3 traces; 4 traces and stops. A clip
// restarts the main timeline from its third frame.
TEST_F(HeadlessScript, FrameControlStopsPlaysAndJumpsAcrossTicks) {
    MovieBuilder m = stage();
    TagList clip;
    Actions restart = traced("clip 3");
    restart.setTarget("/").play().setTarget("");
    clip.showFrame().showFrame().doAction(restart.bytes()).showFrame();
    m.defineSprite(1, clip);
    Actions first = traced("main 1");
    first.stop();
    Actions second = traced("main 2");
    second.gotoFrame(3);
    Actions fourth = traced("main 4");
    fourth.stop();
    m.placeObject(1, 1, Matrix{}).doAction(first.bytes()).showFrame();
    m.doAction(second.bytes()).showFrame();
    m.doAction(traced("main 3").bytes()).showFrame();
    m.doAction(fourth.bytes()).showFrame();
    fs::path movie = write("m.qzv", m.build());

    Outcome r = run("--trace --frames 5 " + movie.string());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "main 1\nclip 3\nmain 2\nmain 4\n");
}

// A clip named "box" holding a 10-pixel red square (shape 1, clip 2), to be placed at depth 1.
Place boxClip(MovieBuilder& m) {
    ShapeBuilder square;
    square.setFill1(static_cast<uint32_t>(square.addSolidFill(packRGBA(255, 0, 0, 255))));
    square.rectangle(0, 0, 200, 200);
    defineShape(m, 1, square);
    TagList body;
    body.placeObject(1, 1, Matrix{}).showFrame();
    m.defineSprite(2, body);
    Place box;
    box.id = 2;
    box.depth = 1;
    box.name = "box";
    return box;
}

TEST_F(HeadlessScript, ClipPropertySetByScriptMovesTheClip) {
    MovieBuilder m = stage();
    Place box = boxClip(m);
    Actions move;
    move.push("box").push(0).push(50).setProperty();  // _x, in pixels
    move.push("box").push(0).getProperty().trace();
    m.place(box).doAction(move.bytes()).showFrame();
    fs::path movie = write("m.qzv", m.build());

    fs::path png = dir_ / "f.png";
    Outcome r = run("--trace --png " + png.string() + " " + movie.string());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "50\n");
    EXPECT_EQ(pixelAt(png, 55, 5), kRedPixel);
    EXPECT_EQ(pixelAt(png, 5, 5), kWhitePixel);
}

// The copy lives at a script depth, so a script may remove it; the removal waits until the list has run.
TEST_F(HeadlessScript, DuplicatedClipMovesAndGoesWhenRemoved) {
    MovieBuilder m = stage();
    Place box = boxClip(m);
    Actions copy;
    copy.push("box").push("copy").push(16385).duplicateClip();  // a script depth
    copy.push("copy").push(0).push(50).setProperty();
    copy.push("copy/:v").push("kept").setVariable();
    Actions remove;
    remove.push("copy").removeClip();
    remove.push("copy").push(0).getProperty().trace();
    remove.push("copy/:v").getVariable().trace();
    m.place(box).doAction(copy.bytes()).showFrame();
    m.doAction(remove.bytes()).doAction(traced("next list").bytes()).showFrame();
    Actions gone;
    gone.push("copy/:v").getVariable().typeOf().trace();
    m.doAction(gone.bytes()).showFrame();
    fs::path movie = write("m.qzv", m.build());

    Outcome r = run("--trace --frames 3 --png-dir " + dir_.string() + " " + movie.string());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "50\nkept\nnext list\nundefined\n");
    EXPECT_EQ(pixelAt(dir_ / "frame-00001.png", 5, 5), kRedPixel);
    EXPECT_EQ(pixelAt(dir_ / "frame-00001.png", 55, 5), kRedPixel);
    EXPECT_EQ(pixelAt(dir_ / "frame-00002.png", 5, 5), kRedPixel);
    EXPECT_EQ(pixelAt(dir_ / "frame-00002.png", 55, 5), kWhitePixel);
}

TEST_F(HeadlessScript, EndlessLoopIsStoppedQuietly) {
    MovieBuilder m = stage();
    Actions loop = traced("before");
    loop.label("top").jump("top");
    m.doAction(loop.bytes()).showFrame();
    m.doAction(traced("after").bytes()).showFrame();
    fs::path movie = write("m.qzv", m.build());

    auto start = std::chrono::steady_clock::now();
    Outcome r = run("--trace --frames 3 " + movie.string());
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Stopped scripts stay stopped for the rest of the movie.
    EXPECT_EQ(r.out, "before\n");
    EXPECT_LT(seconds.count(), 10);
}

// Every duplicate's load handler duplicates again: the chain of queued actions never empties by
// itself, so it must count as one run and meet the slow-script answer.
TEST_F(HeadlessScript, ActionsQueuedByActionsAreStoppedQuietly) {
    MovieBuilder m = stage();
    TagList body;
    body.showFrame();
    m.defineSprite(2, body);
    Actions again;
    again.push("/:n").push("/:n").getVariable().increment().setVariable();
    again.push("/a").push("c").push("/:n").getVariable().concatenate();
    again.push(16384).push("/:n").getVariable().add().duplicateClip();
    ClipEvents events;
    events.on(ClipEvent::kLoad, again.bytes());
    Place p;
    p.id = 2;
    p.depth = 1;
    p.name = "a";
    p.clipEvents = events.build();
    m.place(p).doAction(traced("placed").bytes()).showFrame();
    m.doAction(traced("after").bytes()).showFrame();
    fs::path movie = write("m.qzv", m.build());

    Outcome r = run("--trace --frames 2 " + movie.string());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "placed\n");
}

}  // namespace
}  // namespace brainmark
