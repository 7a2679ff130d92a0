// Movies played end to end by brainmark-headless, checked pixel by pixel in the PNGs it writes.

#include <png.h>

#include "tests/tools/headless_runner.h"
#include "tools/moviekit/font_builder.h"
#include "tools/moviekit/morph_builder.h"
#include "tools/moviekit/movie_builder.h"
#include "tools/moviekit/shape_builder.h"
#include "tools/moviekit/text_builder.h"

namespace brainmark {
namespace {

constexpr RGBA kRed = packRGBA(255, 0, 0, 255);
constexpr RGBA kBlue = packRGBA(0, 0, 255, 255);
constexpr uint32_t kRedPixel = 0xFF0000;
constexpr uint32_t kBluePixel = 0x0000FF;
constexpr uint32_t kWhitePixel = 0xFFFFFF;

// A PNG read back as 0xRRGGBB (or 0xAARRGGBB with alpha) values.
struct Image {
    int width = 0;
    int height = 0;
    bool alpha = false;
    std::vector<uint8_t> pixels;
    uint32_t at(int x, int y) const {
        int n = alpha ? 4 : 3;
        const uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * n];
        uint32_t rgb = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
        return alpha ? rgb | (uint32_t{p[3]} << 24) : rgb;
    }
};

Image readPng(const fs::path& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    Image result;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return result;
    result.alpha = image.format & PNG_FORMAT_FLAG_ALPHA;
    image.format = result.alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    result.pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, result.pixels.data(), 0, nullptr)) return Image{};
    result.width = static_cast<int>(image.width);
    result.height = static_cast<int>(image.height);
    return result;
}

ShapeBuilder square(int size, RGBA color) {
    ShapeBuilder s;
    s.setFill1(static_cast<uint32_t>(s.addSolidFill(color)));
    s.rectangle(0, 0, size, size);
    return s;
}

Matrix at(int32_t x, int32_t y) {
    Matrix m;
    m.tx = x;
    m.ty = y;
    return m;
}

// 100 x 100 pixels; a red square (1) and a blue square (2), 10 pixels each.
MovieBuilder stage() {
    MovieBuilder m;
    m.frame = Rect{0, 2000, 0, 2000};
    defineShape(m, 1, square(200, kRed));
    defineShape(m, 2, square(200, kBlue));
    return m;
}

using HeadlessPlay = HeadlessRun;

TEST_F(HeadlessPlay, FramesShowPositionsColoursAndRemoval) {
    MovieBuilder m = stage();
    m.backgroundColor(packRGBA(0, 128, 0, 255));
    m.placeObject(1, 1, at(0, 0)).showFrame();
    m.move(1, at(600, 0)).placeObject(2, 2, at(0, 600)).showFrame();
    m.removeObject2(1).showFrame();
    fs::path movie = write("m.qzv", m.build());
    Outcome r = run("--frames 3 --png-dir " + (dir_ / "frames").string() + " --png " +
                    (dir_ / "last.png").string() + " " + movie.string());
    ASSERT_EQ(r.status, 0) << r.err;
    Image f1 = readPng(dir_ / "frames/frame-00001.png");
    Image f2 = readPng(dir_ / "frames/frame-00002.png");
    Image f3 = readPng(dir_ / "frames/frame-00003.png");
    ASSERT_EQ(f1.width, 100);
    ASSERT_EQ(f1.height, 100);
    EXPECT_FALSE(f1.alpha);
    EXPECT_EQ(f1.at(5, 5), kRedPixel);
    EXPECT_EQ(f1.at(50, 50), 0x008000u);
    EXPECT_EQ(f2.at(5, 5), 0x008000u);
    EXPECT_EQ(f2.at(35, 5), kRedPixel);
    EXPECT_EQ(f2.at(5, 35), kBluePixel);
    EXPECT_EQ(f3.at(35, 5), 0x008000u);
    EXPECT_EQ(f3.at(5, 35), kBluePixel);
    EXPECT_EQ(readPng(dir_ / "last.png").pixels, f3.pixels);
}

TEST_F(HeadlessPlay, ClipsPlayTheirOwnTimelines) {
    MovieBuilder m = stage();
    TagList body;  // the clip's square steps right 20 pixels a frame, three frames, looping
    body.placeObject(1, 1, at(0, 0))
        .showFrame()
        .move(1, at(400, 0))
        .showFrame()
        .move(1, at(800, 0))
        .showFrame();
    m.defineSprite(3, body);
    m.placeObject(3, 1, at(0, 1000)).showFrame();  // the main timeline has one frame and stops
    fs::path movie = write("m.qzv", m.build());
    ASSERT_EQ(run("--frames 4 --png-dir " + dir_.string() + " " + movie.string()).status, 0);
    const int expected[] = {5, 25, 45, 5};
    for (int i = 0; i < 4; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "frame-%05d.png", i + 1);
        Image f = readPng(dir_ / name);
        EXPECT_EQ(f.at(expected[i], 55), kRedPixel) << i;
        for (int x : {5, 25, 45}) {
            if (x != expected[i]) {
                EXPECT_EQ(f.at(x, 55), kWhitePixel) << i << " " << x;
            }
        }
    }
}

TEST_F(HeadlessPlay, MaskShowsOnlyWhatLiesInside) {
    MovieBuilder m = stage();
    ShapeBuilder big = square(1200, kBlue);  // 60 x 60 pixels
    defineShape(m, 3, big);
    Place mask;
    mask.id = 1;  // the red square as a mask: only its shape counts
    mask.depth = 1;
    mask.matrix = at(400, 400);
    mask.clipDepth = 2;
    m.place(mask).placeObject(3, 2, at(0, 0)).placeObject(2, 3, at(1400, 1400)).showFrame();
    fs::path movie = write("m.qzv", m.build());
    ASSERT_EQ(run("--png " + (dir_ / "f.png").string() + " " + movie.string()).status, 0);
    Image f = readPng(dir_ / "f.png");
    EXPECT_EQ(f.at(25, 25), kBluePixel);   // inside the mask
    EXPECT_EQ(f.at(10, 10), kWhitePixel);  // masked out, though the blue square covers it
    EXPECT_EQ(f.at(45, 25), kWhitePixel);
    EXPECT_EQ(f.at(75, 75), kBluePixel);  // depth 3 lies above the mask's reach
}

TEST_F(HeadlessPlay, NestedMasksIntersect) {
    MovieBuilder m = stage();
    defineShape(m, 3, square(1200, kBlue));  // 60 x 60 pixels at the origin
    Place outer;  // the red square scaled to 40 x 40 at (0, 0), masking depths 2..5
    outer.id = 1;
    outer.depth = 1;
    outer.matrix = Matrix{4 * kFixedOne, 0, 0, 4 * kFixedOne, 0, 0};
    outer.clipDepth = 5;
    Place inner = outer;  // a 40 x 40 square at (20, 20), masking depths 3..4
    inner.depth = 2;
    inner.matrix->tx = inner.matrix->ty = 400;
    inner.clipDepth = 4;
    m.place(outer).place(inner).placeObject(3, 3, at(0, 0)).placeObject(3, 5, at(0, 0)).showFrame();
    fs::path movie = write("m.qzv", m.build());
    ASSERT_EQ(run("--png " + (dir_ / "f.png").string() + " " + movie.string()).status, 0);
    Image f = readPng(dir_ / "f.png");
    EXPECT_EQ(f.at(30, 30), kBluePixel);   // inside both masks
    EXPECT_EQ(f.at(10, 10), kBluePixel);   // depth 5: under the outer mask only
    EXPECT_EQ(f.at(50, 50), kWhitePixel);  // inside the inner mask but outside the outer one
    EXPECT_EQ(f.at(45, 10), kWhitePixel);
}

TEST_F(HeadlessPlay, ShowAllScalesAndCentresAtOtherSizes) {
    MovieBuilder m = stage();
    m.placeObject(1, 1, at(0, 0)).showFrame();
    fs::path movie = write("m.qzv", m.build());
    struct Case {
        const char* size;
        int width, height;
        Point inside, outside;
    };
    const Case cases[] = {
        {"200x200", 200, 200, {15, 15}, {25, 25}},  // twice the size: the square is 20 pixels
        {"200x100", 200, 100, {55, 5}, {45, 5}},    // one-to-one, centred: 50 pixels of margin left
        {"50x50", 50, 50, {2, 2}, {7, 7}},
    };
    for (const Case& c : cases) {
        fs::path png = dir_ / (std::string(c.size) + ".png");
        for (const char* quality : {"low", "high"}) {
            ASSERT_EQ(run(std::string("--quality ") + quality + " --size " + c.size + " --png " +
                          png.string() + " " + movie.string())
                          .status,
                      0);
            Image f = readPng(png);
            ASSERT_EQ(f.width, c.width);
            ASSERT_EQ(f.height, c.height);
            EXPECT_EQ(f.at(c.inside.x, c.inside.y), kRedPixel) << c.size << " " << quality;
            EXPECT_EQ(f.at(c.outside.x, c.outside.y), kWhitePixel) << c.size << " " << quality;
        }
    }
}

TEST_F(HeadlessPlay, AlphaLeavesTheStageTransparent) {
    MovieBuilder m = stage();
    m.placeObject(1, 1, at(0, 0)).showFrame();
    fs::path movie = write("m.qzv", m.build());
    ASSERT_EQ(run("--alpha --png " + (dir_ / "f.png").string() + " " + movie.string()).status, 0);
    Image f = readPng(dir_ / "f.png");
    ASSERT_TRUE(f.alpha);
    EXPECT_EQ(f.at(5, 5), 0xFFFF0000u);
    EXPECT_EQ(f.at(50, 50) >> 24, 0u);
}

TEST_F(HeadlessPlay, MorphsFollowTheirRatioFromFrameToFrame) {
    // A 10-pixel red square at the top left morphs into a 20-pixel blue square further right.
    MorphBuilder morph;
    morph.start.setFill1(static_cast<uint32_t>(morph.addSolidFill(kRed, kBlue)));
    morph.start.rectangle(0, 0, 200, 200);
    morph.end.rectangle(1000, 0, 400, 400);
    MovieBuilder m = stage();
    defineMorphShape(m, 3, morph);
    Place first;
    first.id = 3;
    first.depth = 1;
    first.ratio = 0;
    m.place(first).showFrame();
    Place later;
    later.move = true;
    later.depth = 1;
    later.ratio = 32768;
    m.place(later).showFrame();
    later.ratio = 65535;
    m.place(later).showFrame();
    fs::path movie = write("m.qzv", m.build());
    ASSERT_EQ(run("--frames 3 --png-dir " + dir_.string() + " " + movie.string()).status, 0);
    Image start = readPng(dir_ / "frame-00001.png");
    Image middle = readPng(dir_ / "frame-00002.png");
    Image end = readPng(dir_ / "frame-00003.png");
    EXPECT_EQ(start.at(5, 5), kRedPixel);
    EXPECT_EQ(start.at(55, 5), kWhitePixel);
    EXPECT_EQ(middle.at(5, 5), kWhitePixel);  // halfway: 15 pixels wide from x = 25
    EXPECT_EQ(middle.at(30, 10), 0x800080u);
    EXPECT_EQ(middle.at(45, 5), kWhitePixel);
    EXPECT_EQ(end.at(55, 15), kBluePixel);
    EXPECT_EQ(end.at(35, 5), kWhitePixel);
}

TEST_F(HeadlessPlay, StaticTextDrawsItsGlyphsWhereTheyBelong) {
    // Glyph 0 fills its EM square above the baseline, glyph 1 the left half: at a height of 200 twips
    // they are 10-pixel squares and half squares standing on the baseline.
    FontBuilder font;
    font.name = "Squares";
    font.addGlyph(glyphRectangle(0, -1024, 1024, 1024), 'A', 1024);
    font.addGlyph(glyphRectangle(0, -1024, 512, 1024), 'B', 512);
    MovieBuilder m = stage();
    font.defineFont2(m, 4);
    TextBuilder text;
    text.font(4, 200).color(kBlue).x(0).y(200).glyphs({{0, 300}, {1, 300}, {0, 0}});
    defineText(m, 5, Rect{0, 1000, 0, 200}, text);
    m.placeObject(5, 1, at(200, 400)).showFrame();
    // The same text moved and recoloured by the place tag's colour transform.
    ColorTransform toRed;
    toRed.flags = ColorTransform::kHasMultiply | ColorTransform::kHasAdd;
    toRed.redMul = 0;
    toRed.redAdd = 255;
    toRed.blueMul = 0;
    Place moved;
    moved.move = true;
    moved.depth = 1;
    moved.matrix = at(200, 1200);
    moved.colorTransform = toRed;
    m.place(moved).showFrame();
    fs::path movie = write("m.qzv", m.build());
    ASSERT_EQ(run("--frames 2 --png-dir " + dir_.string() + " " + movie.string()).status, 0);
    Image first = readPng(dir_ / "frame-00001.png");
    // Baseline at y = 20 + 10 = 30 pixels; glyphs at x = 10, 25 and 40.
    for (int x : {12, 18, 27, 42, 48})
        EXPECT_EQ(first.at(x, 25), kBluePixel) << x;
    for (int x : {8, 22, 32, 52})
        EXPECT_EQ(first.at(x, 25), kWhitePixel) << x;
    EXPECT_EQ(first.at(15, 19), kWhitePixel);
    EXPECT_EQ(first.at(15, 31), kWhitePixel);
    Image second = readPng(dir_ / "frame-00002.png");
    EXPECT_EQ(second.at(15, 25), kWhitePixel);
    EXPECT_EQ(second.at(15, 65), kRedPixel);  // blue multiplied away, red added
}

TEST_F(HeadlessPlay, ImportsComeFromLibraryFilesBesideTheMovie) {
    MovieBuilder library;
    library.frame = Rect{0, 2000, 0, 2000};
    defineShape(library, 5, square(400, kBlue));
    library.exportNames({{5, "blueSquare"}}).showFrame();
    write("lib.qzv", library.build());
    MovieBuilder m;
    m.frame = Rect{0, 2000, 0, 2000};
    m.importNames("lib.qzv", {{9, "blueSquare"}}).placeObject(9, 1, at(200, 200)).showFrame().showFrame();
    fs::path movie = write("m.qzv", m.build());
    Outcome r = run("--frames 3 --png " + (dir_ / "f.png").string() + " " + movie.string());
    ASSERT_EQ(r.status, 0) << r.err;
    Image f = readPng(dir_ / "f.png");
    EXPECT_EQ(f.at(15, 15), kBluePixel);
    EXPECT_EQ(f.at(5, 5), kWhitePixel);
}

TEST_F(HeadlessPlay, BadOptionsAndMoviesFailQuietly) {
    MovieBuilder m = stage();
    m.showFrame();
    fs::path movie = write("m.qzv", m.build());
    struct Case {
        std::string arguments;
        int status;
    };
    const Case cases[] = {
        {"--size 0x10 " + movie.string(), 1},
        {"--size wide " + movie.string(), 1},
        {"--quality ultra " + movie.string(), 1},
        {"--frames 0 " + movie.string(), 1},
        {"--png", 1},
        {(dir_ / "missing.qzv").string(), 2},
        {"--png " + (dir_ / "no/such/dir/f.png").string() + " " + movie.string(), 2},
    };
    for (const Case& c : cases) {
        Outcome r = run(c.arguments);
        EXPECT_EQ(r.status, c.status) << c.arguments;
        EXPECT_NE(r.err.find("brainmark-headless: "), std::string::npos) << c.arguments;
    }
}

}  // namespace
}  // namespace brainmark
