// brainmark-headless --input: pointer and key events from a file drive a movie's buttons end to end.

#include "tests/tools/headless_runner.h"
#include "tools/moviekit/action_assembler.h"
#include "tools/moviekit/button_builder.h"
#include "tools/moviekit/movie_builder.h"
#include "tools/moviekit/shape_builder.h"

namespace brainmark {
namespace {

constexpr uint32_t kRedPixel = 0xFF0000;
constexpr uint32_t kWhitePixel = 0xFFFFFF;

ShapeBuilder square(int size, RGBA color) {
    ShapeBuilder s;
    s.setFill1(static_cast<uint32_t>(s.addSolidFill(color)));
    s.rectangle(0, 0, size, size);
    return s;
}

// A 100 x 100 pixel movie, stopped on its first frame, with a grey button at pixels (10, 10) to
// (30, 30). Pressing it traces "pressed"; releasing it traces "clicked" and goes to the second frame,
// which shows a red square at (50, 50). The key 'a' traces "key a".
std::vector<uint8_t> buttonMovie() {
    MovieBuilder m;
    m.frame = Rect{0, 2000, 0, 2000};
    defineShape(m, 1, square(400, packRGBA(128, 128, 128, 255)));
    defineShape(m, 2, square(400, packRGBA(255, 0, 0, 255)));
    ButtonBuilder button;
    button.record(ButtonBuilder::kAllStates, 1, 1)
        .condition(ButtonBuilder::kOverToDown, Actions().push("pressed").trace().bytes())
        .onRelease(Actions().push("clicked").trace().gotoFrame(1).bytes())
        .condition(0, Actions().push("key a").trace().bytes(), 'a');
    defineButton(m, 10, button);
    Matrix at;
    at.tx = at.ty = 200;
    m.placeObject(10, 1, at).doAction(Actions().stop().bytes()).showFrame();
    Matrix far;
    far.tx = far.ty = 1000;
    m.placeObject(2, 2, far).doAction(Actions().stop().bytes()).showFrame();
    return m.build();
}

using HeadlessInput = HeadlessRun;

TEST_F(HeadlessInput, ADraggedClipFollowsThePointerAndKnowsItsDropTarget) {
    MovieBuilder m;
    m.frame = Rect{0, 2000, 0, 2000};
    defineShape(m, 1, square(400, packRGBA(255, 0, 0, 255)));
    m.defineSprite(20, TagList().placeObject(1, 1, Matrix{}).showFrame());
    Place target;
    target.id = 20;
    target.depth = 1;
    target.matrix = Matrix{};
    target.matrix->tx = target.matrix->ty = 1200;
    target.name = "target";
    Place dragged = target;
    dragged.depth = 2;
    dragged.matrix->tx = dragged.matrix->ty = 200;
    dragged.name = "dragged";
    m.place(target).place(dragged);
    m.doAction(Actions().push(0).push(1).push("/dragged").startDrag().bytes()).showFrame();
    m.doAction(Actions().push("/dragged").push(14).getProperty().trace().stop().bytes()).showFrame();
    fs::path movie = write("drag.qzv", m.build());
    std::string events = "1 move 65 65\n";
    fs::path input = write("drag.txt", std::vector<uint8_t>(events.begin(), events.end()));
    fs::path png = dir_ / "drag.png";
    Outcome outcome =
        run("--trace --frames 2 --input " + input.string() + " --png " + png.string() + " " + movie.string());
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "/target\n");
    EXPECT_EQ(pixelAt(png, 15, 15), kWhitePixel);
    EXPECT_EQ(pixelAt(png, 84, 84), kRedPixel);
}

TEST_F(HeadlessInput, AClickFromTheFileChangesWhatTheStageShows) {
    fs::path movie = write("button.qzv", buttonMovie());
    std::string events =
        "# press and release over the button\n"
        "\n"
        "1 move 15 15\n"
        "2 down\n"
        "2 up\n";
    fs::path input = write("events.txt", std::vector<uint8_t>(events.begin(), events.end()));
    fs::path png = dir_ / "after.png";
    Outcome clicked =
        run("--trace --frames 3 --input " + input.string() + " --png " + png.string() + " " + movie.string());
    ASSERT_EQ(clicked.status, 0) << clicked.err;
    EXPECT_EQ(clicked.out, "pressed\nclicked\n");
    EXPECT_EQ(pixelAt(png, 55, 55), kRedPixel);

    Outcome idle = run("--trace --frames 3 --png " + png.string() + " " + movie.string());
    ASSERT_EQ(idle.status, 0) << idle.err;
    EXPECT_EQ(idle.out, "");
    EXPECT_EQ(pixelAt(png, 55, 55), kWhitePixel);
}

TEST_F(HeadlessInput, KeysFocusAndPressTheButtonAndCharactersReachKeyConditions) {
    fs::path movie = write("button.qzv", buttonMovie());
    // Tab focuses the button, Return presses and releases it; then the character 'a'.
    std::string events = "1 key 9\n1 key 13\n2 char a\n2 char 97\n";
    fs::path input = write("keys.txt", std::vector<uint8_t>(events.begin(), events.end()));
    Outcome keyed = run("--trace --frames 2 --input " + input.string() + " " + movie.string());
    ASSERT_EQ(keyed.status, 0) << keyed.err;
    EXPECT_EQ(keyed.out, "pressed\nclicked\nkey a\nkey a\n");
}

TEST_F(HeadlessInput, AMalformedLineIsAUsageErrorNamingItsLine) {
    fs::path movie = write("button.qzv", buttonMovie());
    const std::vector<std::string> bad = {"1 move 15\n", "x down\n",    "0 down\n",  "1 jump\n",
                                          "1 key\n",     "1 char ab\n", "1 up now\n"};
    for (const std::string& line : bad) {
        SCOPED_TRACE(line);
        std::string events = "# fine\n1 move 1 1\n" + line;
        fs::path input = write("bad.txt", std::vector<uint8_t>(events.begin(), events.end()));
        Outcome outcome = run("--input " + input.string() + " " + movie.string());
        EXPECT_EQ(outcome.status, 1);
        EXPECT_NE(outcome.err.find("bad.txt:3:"), std::string::npos) << outcome.err;
        EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1);
    }
    Outcome missing = run("--input " + (dir_ / "none.txt").string() + " " + movie.string());
    EXPECT_EQ(missing.status, 1);
}

}  // namespace
}  // namespace brainmark
