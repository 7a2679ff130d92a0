// Writes the demo movie that `make run` plays: a countryside afternoon, 550 x 400 pixels at 24 frames
// per second, looping every 4.5 seconds. Every periodic motion completes a whole number of cycles per
// loop, so the last frame runs smoothly into the first.
//
// What it shows, and which part of the player each piece exercises:
//   sky and meadow          linear gradients
//   sun                     a radial gradient with a transparent edge, pulsing (scaled each frame)
//   clouds                  translucent shapes drifting (alpha colour transforms); the far one is a
//                           morph shape that billows and blushes as it nears the sun, and back
//   windmills               nested clips: a windmill clip with its own timeline (a flickering lamp)
//                           holding a sails clip that rotates on its own timeline
//   cart                    a clip moving across the stage with its own timeline (a bouncing body
//                           and a fluttering checkered flag, a colour-mapped bitmap without smoothing)
//                           holding two rotating wheel clips
//   pond                    a mask (clip depth) over water and waves that slide beneath it
//   fence, birds, strokes   lines of several widths
//   sign                    a repeating wood-grain bitmap fill, and the title as static text in a
//                           font whose capitals are drawn here
//   balloons                colour transforms that change every frame; the rising one is removed
//                           when it has left the sky and placed again behind the meadow
//   pause button            a button that lights up under the pointer, darkens when pressed, and
//                           stops or restarts the main timeline on release (also by Tab and Enter);
//                           pressing it clicks (an event sound in the button's sound record)
//   music box               a soft tune streamed as ADPCM, a block a frame, which the frames follow;
//                           it stops while the movie is paused and picks up when it plays again

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <numbers>
#include <optional>
#include <span>
#include <vector>

#include "tools/moviekit/action_assembler.h"
#include "tools/moviekit/bitmap_builder.h"
#include "tools/moviekit/button_builder.h"
#include "tools/moviekit/font_builder.h"
#include "tools/moviekit/morph_builder.h"
#include "tools/moviekit/movie_builder.h"
#include "tools/moviekit/placement.h"
#include "tools/moviekit/shape_builder.h"
#include "tools/moviekit/sound_builder.h"
#include "tools/moviekit/text_builder.h"

namespace brainmark {
namespace {

constexpr int kWidth = 550 * 20;  // twips
constexpr int kHeight = 400 * 20;
constexpr int kFrames = 108;  // 4.5 s at 24 fps
constexpr double kTau = 2 * std::numbers::pi;

// Characters.
enum : uint16_t {
    kSky = 1,
    kSun,
    kCloud,
    kGlowCloud,
    kBirds,
    kFarHills,
    kTower,
    kSails,
    kSailsClip,
    kLamp,
    kWindmillClip,
    kBalloon,
    kMeadow,
    kRoad,
    kPondMask,
    kWater,
    kWaves,
    kPondRim,
    kFence,
    kCartBody,
    kFlagBitmap,
    kFlag,
    kWheel,
    kWheelClip,
    kCartClip,
    kWoodBitmap,
    kSign,
    kTitleFont,
    kTitle,
    kPauseFace,
    kPauseHit,
    kPauseButton,
    kClick,
};

// Depths on the main timeline, back to front.
enum : uint16_t {
    kSkyDepth = 1,
    kSunDepth,
    kCloudDepth1,
    kCloudDepth2,
    kBirdsDepth,
    kFarHillsDepth,
    kWindmillDepth1,
    kWindmillDepth2,
    kRisingBalloonDepth,
    kMeadowDepth,
    kRoadDepth,
    kPondMaskDepth,
    kWaterDepth,
    kWavesDepth,  // the last depth the pond mask covers
    kPondRimDepth,
    kFenceDepth,
    kSignDepth,
    kTitleDepth,
    kBalloonDepth1,
    kBalloonDepth2,
    kCartDepth,
    kPauseButtonDepth,
};

RGBA rgb(uint32_t r, uint32_t g, uint32_t b, uint32_t a = 255) {
    return packRGBA(r, g, b, a);
}

// Gradients span the square -16384..16384: these map it onto the area they colour.
Matrix verticalGradient(int32_t top, int32_t bottom, int32_t centerX) {
    const Fixed s = (bottom - top) * 2;
    return Matrix{0, s, -s, 0, centerX, (top + bottom) / 2};
}

Matrix radialGradient(int32_t cx, int32_t cy, int32_t radius) {
    return Matrix{radius * 4, 0, 0, radius * 4, cx, cy};
}

double wave(int frame, int cyclesPerLoop, double phase = 0) {
    return std::sin(kTau * cyclesPerLoop * frame / kFrames + phase);
}

// Multiplies toward a fully saturated hue (0..1 around the colour wheel), keeping some white.
ColorTransform hueTint(double hue) {
    auto channel = [&](double offset) {
        double h = std::fmod(hue + offset + 1.0, 1.0) * 6;
        double v = h < 1 ? h : h < 3 ? 1 : h < 4 ? 4 - h : 0;
        return static_cast<int16_t>(std::lround(256 * (0.25 + 0.75 * v)));
    };
    ColorTransform cx;
    cx.redMul = channel(1.0 / 3);
    cx.greenMul = channel(0);
    cx.blueMul = channel(-1.0 / 3);
    return cx;
}

ColorTransform alphaTransform(int16_t alpha) {
    ColorTransform cx;
    cx.alphaMul = alpha;
    return cx;
}

ColorTransform brightness(double factor) {
    ColorTransform cx;
    cx.redMul = cx.greenMul = cx.blueMul = static_cast<int16_t>(std::lround(256 * factor));
    return cx;
}

uint32_t fill(ShapeBuilder& s, RGBA color) {
    return static_cast<uint32_t>(s.addSolidFill(color));
}
uint32_t line(ShapeBuilder& s, uint16_t width, RGBA color) {
    return static_cast<uint32_t>(s.addLineStyle(width, color));
}

// An ellipse of short straight segments, clockwise on screen. Lines, not curves: the pond's waves are
// repainted every frame in a rectangle whose top row cuts the rim's flat top, and at one sample a pixel
// the player places a curve that enters a repaint from above a few pixels off, where a line stays true.
void ellipse(ShapeBuilder& s, int32_t cx, int32_t cy, int32_t rx, int32_t ry) {
    constexpr int kSegments = 96;
    s.moveTo(cx + rx, cy);
    for (int i = 1; i <= kSegments; ++i) {
        const double angle = kTau * i / kSegments;
        s.lineTo(i == kSegments ? cx + rx : static_cast<int32_t>(std::lround(cx + rx * std::cos(angle))),
                 i == kSegments ? cy : static_cast<int32_t>(std::lround(cy + ry * std::sin(angle))));
    }
}

// Places a character in the first frame of a timeline, then moves it in later ones; morphs take a
// ratio too.
void show(TagList& t, bool first, uint16_t depth, uint16_t id, const Matrix& matrix,
          std::optional<ColorTransform> colorTransform = {}, std::optional<uint16_t> ratio = {}) {
    Place p;
    p.depth = depth;
    p.matrix = matrix;
    p.colorTransform = colorTransform;
    p.ratio = ratio;
    if (first) {
        p.id = id;
    } else {
        p.move = true;
    }
    t.place(p);
}

// ---- Sky ----

void defineSky(TagList& t) {
    ShapeBuilder s;
    s.setFill1(static_cast<uint32_t>(
        s.addLinearGradient(verticalGradient(0, 6400, kWidth / 2), {{0, rgb(46, 92, 170)},
                                                                    {150, rgb(140, 195, 240)},
                                                                    {220, rgb(250, 225, 185)},
                                                                    {255, rgb(255, 205, 150)}})));
    s.rectangle(0, 0, kWidth, 6400);
    defineShape(t, kSky, s);
}

void defineSun(TagList& t) {
    ShapeBuilder s;
    s.setFill1(static_cast<uint32_t>(
        s.addRadialGradient(radialGradient(0, 0, 2000), {{0, rgb(255, 252, 225)},
                                                         {85, rgb(255, 232, 120)},
                                                         {105, rgb(255, 200, 80, 200)},
                                                         {160, rgb(255, 190, 90, 70)},
                                                         {255, rgb(255, 180, 90, 0)}})));
    s.circle(0, 0, 2000);
    defineShape(t, kSun, s);
}

void sun(TagList& t, int frame) {
    show(t, frame == 0, kSunDepth, kSun, placement(8300, 1900, 0, 1 + 0.05 * wave(frame, 3)));
}

void defineCloud(TagList& t) {
    ShapeBuilder s;
    s.setFill1(fill(s, rgb(255, 255, 255)));
    s.moveTo(-1500, 0);
    s.curveTo(-1900, -500, -1200, -650);
    s.curveTo(-1100, -1250, -450, -1050);
    s.curveTo(0, -1600, 550, -1050);
    s.curveTo(1150, -1300, 1250, -650);
    s.curveTo(1900, -450, 1500, 0);
    s.lineTo(-1500, 0);
    defineShape(t, kCloud, s);
}

// The far cloud's two outlines share the near cloud's edges: a low bank at ratio 0, a tall billow at
// 65535. It is white far from the sun and warms to peach as it drifts nearest, halfway through the loop.
void defineGlowCloud(TagList& t) {
    MorphBuilder m;
    m.start.setFill1(static_cast<uint32_t>(m.addSolidFill(rgb(255, 255, 255, 170), rgb(255, 206, 174, 215))));
    m.start.moveTo(-1500, 0);
    m.start.curveTo(-1950, -380, -1250, -520);
    m.start.curveTo(-1150, -1000, -450, -850);
    m.start.curveTo(50, -1250, 600, -850);
    m.start.curveTo(1250, -1000, 1300, -520);
    m.start.curveTo(1950, -380, 1500, 0);
    m.start.lineTo(-1500, 0);
    m.end.moveTo(-1650, 0);
    m.end.curveTo(-2100, -650, -1300, -800);
    m.end.curveTo(-1300, -1550, -500, -1300);
    m.end.curveTo(0, -2050, 650, -1350);
    m.end.curveTo(1350, -1600, 1350, -800);
    m.end.curveTo(2050, -600, 1650, 0);
    m.end.lineTo(-1650, 0);
    defineMorphShape(t, kGlowCloud, m);
}

// 0 at the loop's start and end, 65535 halfway, easing at both turns.
uint16_t loopRatio(int frame) {
    return static_cast<uint16_t>(std::lround(65535 * (1 - std::cos(kTau * frame / kFrames)) / 2));
}

void clouds(TagList& t, int frame) {
    show(t, frame == 0, kCloudDepth1, kCloud, placement(2600 + 700 * wave(frame, 1), 1700),
         alphaTransform(230));
    show(t, frame == 0, kCloudDepth2, kGlowCloud,
         placement(6200 - 500 * std::cos(kTau * frame / kFrames), 2900, 0, 0.6), std::nullopt,
         loopRatio(frame));
}

// Three gulls as thin strokes; the flock crosses the sky once a loop, unseen where it wraps.
void defineBirds(TagList& t) {
    ShapeBuilder s;
    s.setLine(line(s, 36, rgb(60, 60, 80)));
    const Point at[] = {{0, 0}, {-500, 260}, {-380, -300}};
    for (Point p : at) {
        s.moveTo(p.x - 160, p.y);
        s.curveTo(p.x - 80, p.y - 90, p.x, p.y);
        s.curveTo(p.x + 80, p.y - 90, p.x + 160, p.y);
    }
    defineShape(t, kBirds, s);
}

void birds(TagList& t, int frame) {
    const double x = -1000 + (kWidth + 2000.0) * frame / kFrames;
    show(t, frame == 0, kBirdsDepth, kBirds, placement(x, 3600 + 200 * wave(frame, 2)));
}

// ---- Land ----

void defineFarHills(TagList& t) {
    ShapeBuilder s;
    s.setFill1(fill(s, rgb(118, 168, 104)));
    s.moveTo(0, 5400);
    s.curveTo(1600, 4300, 3200, 5000);
    s.curveTo(4700, 5600, 6400, 4900);
    s.curveTo(8600, 4100, kWidth, 5300);
    s.lineTo(kWidth, 7000);
    s.lineTo(0, 7000);
    s.lineTo(0, 5400);
    defineShape(t, kFarHills, s);
}

void defineMeadow(TagList& t) {
    ShapeBuilder s;
    s.setFill1(static_cast<uint32_t>(s.addLinearGradient(verticalGradient(6000, kHeight, kWidth / 2),
                                                         {{0, rgb(120, 186, 82)}, {255, rgb(52, 112, 48)}})));
    s.moveTo(0, 6500);
    s.curveTo(2500, 5900, 5200, 6300);
    s.curveTo(8000, 6700, kWidth, 6100);
    s.lineTo(kWidth, kHeight);
    s.lineTo(0, kHeight);
    s.lineTo(0, 6500);
    defineShape(t, kMeadow, s);
}

void defineRoad(TagList& t) {
    ShapeBuilder s;
    s.setFill1(fill(s, rgb(206, 178, 126)));
    s.setLine(line(s, 40, rgb(150, 120, 80)));
    s.rectangle(-100, 7350, kWidth + 200, 500);
    defineShape(t, kRoad, s);
}

// Posts, rails and grass: three line widths in one shape.
void defineFence(TagList& t) {
    ShapeBuilder s;
    const uint32_t post = line(s, 110, rgb(120, 86, 56));
    const uint32_t rail = line(s, 50, rgb(150, 110, 72));
    const uint32_t grass = line(s, 18, rgb(40, 96, 36));
    s.setLine(rail);
    for (int32_t y : {6820, 7050}) {
        s.moveTo(300, y);
        s.lineTo(3500, y + 40);
    }
    s.setLine(post);
    for (int32_t x = 400; x <= 3400; x += 600) {
        s.moveTo(x, 6650);
        s.lineTo(x, 7300);
    }
    s.setLine(grass);
    // Blades of uneven height and lean, from a small fixed hash so the tuft looks natural.
    for (int32_t x = 200; x < 3700; x += 70) {
        const uint32_t h = static_cast<uint32_t>(x) * 2654435761u >> 16;
        const int32_t lean = static_cast<int32_t>(h % 120) - 60;
        const int32_t height = 120 + static_cast<int32_t>(h / 120 % 140);
        s.moveTo(x, 7340);
        s.curveTo(x + lean / 3, 7340 - height / 2, x + lean, 7340 - height);
    }
    defineShape(t, kFence, s);
}

// ---- The sign: boards of a repeating wood-grain bitmap, bearing the title ----

constexpr int32_t kSignLeft = 3950, kSignTop = 6480, kSignWidth = 2600;
// A tile of two planks, in bitmap pixels, each shown over 20 twips (a pixel at the movie's own size).
constexpr int kWoodWidth = 64, kWoodHeight = 32;

// Two planks of grain whose every wave has a whole number of periods across the tile, so the tiles
// meet without a seam; the joints between boards are staggered from plank to plank.
std::vector<RGBA> woodGrain() {
    std::vector<RGBA> pixels;
    for (int y = 0; y < kWoodHeight; ++y) {
        for (int x = 0; x < kWoodWidth; ++x) {
            const double across = kTau * x / kWoodWidth;
            const double ring = y + 1.6 * std::sin(across) + 0.7 * std::sin(2 * across + 1.3);
            double shade = 0.86 + 0.14 * std::sin(kTau * ring / 4);
            const int plankRow = y % (kWoodHeight / 2);
            const int joint = y < kWoodHeight / 2 ? 0 : kWoodWidth / 2;
            if (plankRow == 0 || x == joint) shade = 0.55;
            auto channel = [&](double v) { return static_cast<uint32_t>(std::lround(v * shade)); };
            pixels.push_back(rgb(channel(176), channel(122), channel(74)));
        }
    }
    return pixels;
}

// Two posts, and in front of them (a layer of its own) the boards with their outline.
void defineSign(TagList& t) {
    defineLosslessBitmap(t, kWoodBitmap, LosslessFormat::Rgb32, kWoodWidth, kWoodHeight, woodGrain(), false);
    ShapeBuilder s;
    s.setLine(line(s, 30, rgb(82, 54, 32)));
    s.setFill1(fill(s, rgb(120, 84, 52)));
    for (int32_t x : {kSignLeft + 300, kSignLeft + kSignWidth - 420})
        s.rectangle(x, kSignTop - 60, 120, 7330 - kSignTop + 60);
    s.newStyles();
    s.setLine(line(s, 30, rgb(82, 54, 32)));
    s.setFill1(static_cast<uint32_t>(
        s.addBitmapFill(kWoodBitmap, Matrix{20 * kFixedOne, 0, 0, 20 * kFixedOne, kSignLeft, kSignTop},
                        ShapeBuilder::kTiledBitmap)));
    s.rectangle(kSignLeft, kSignTop, kSignWidth, kWoodHeight * 20);
    defineShape(t, kSign, s);
}

// The title's capitals, geometric: strokes as polygons and bowls as rounded outlines, in the EM square
// with the cap height above the baseline. Glyphs fill by winding, so overlapping strokes merge when they
// all run clockwise on screen, and a bowl's counter cuts a hole when it runs the other way.
constexpr int32_t kCap = 720, kStem = 140;

void glyphPolygon(ShapeBuilder& g, std::vector<Point> points, bool clockwise = true) {
    int64_t area = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        const Point& a = points[i];
        const Point& b = points[(i + 1) % points.size()];
        area += int64_t{a.x} * b.y - int64_t{b.x} * a.y;
    }
    if ((area > 0) != clockwise) std::reverse(points.begin(), points.end());
    g.polygon(points);
}

void glyphStem(ShapeBuilder& g, int32_t x) {
    glyphPolygon(g, {{x, -kCap}, {x + kStem, -kCap}, {x + kStem, 0}, {x, 0}});
}

// A stroke cut level at both ends: `width` wide at heights y0 and y1, starting at x0 and x1.
void glyphSlant(ShapeBuilder& g, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t width) {
    glyphPolygon(g, {{x0, y0}, {x0 + width, y0}, {x1 + width, y1}, {x1, y1}});
}

// A bowl from the stem's right edge at x to `right`, between `top` and `bottom`, with its counter.
void glyphBowl(ShapeBuilder& g, int32_t x, int32_t top, int32_t bottom, int32_t right) {
    const int32_t mid = (top + bottom) / 2;
    const int32_t turn = right - (bottom - top) / 2;
    g.moveTo(x - kStem, top);
    g.lineTo(turn, top);
    g.curveTo(right, top, right, mid);
    g.curveTo(right, bottom, turn, bottom);
    g.lineTo(x - kStem, bottom);
    g.lineTo(x - kStem, top);
    const int32_t inner = right - kStem;
    g.moveTo(x, top + kStem);
    g.lineTo(x, bottom - kStem);
    g.lineTo(turn, bottom - kStem);
    g.curveTo(inner, bottom - kStem, inner, mid);
    g.curveTo(inner, top + kStem, turn, top + kStem);
    g.lineTo(x, top + kStem);
}

struct TitleGlyph {
    char code;
    int32_t advance;
    void (*draw)(ShapeBuilder&);
};

// In ascending code order, as the font's code table is searched.
const TitleGlyph kTitleGlyphs[] = {
    {'A', 640,
     [](ShapeBuilder& g) {
         glyphSlant(g, 40, 0, 250, -kCap, 145);
         glyphSlant(g, 455, 0, 250, -kCap, 145);
         glyphPolygon(g, {{200, -270}, {440, -270}, {440, -150}, {200, -150}});
     }},
    {'B', 620,
     [](ShapeBuilder& g) {
         glyphStem(g, 60);
         glyphBowl(g, 200, -kCap, -300, 500);
         glyphBowl(g, 200, -440, 0, 550);
     }},
    {'I', 260, [](ShapeBuilder& g) { glyphStem(g, 60); }},
    {'K', 640,
     [](ShapeBuilder& g) {
         glyphStem(g, 60);
         glyphSlant(g, 170, -250, 420, -kCap, 190);
         glyphSlant(g, 420, 0, 200, -420, 190);
     }},
    {'M', 780,
     [](ShapeBuilder& g) {
         glyphStem(g, 60);
         glyphStem(g, 580);
         glyphSlant(g, 320, -180, 60, -kCap, 140);
         glyphSlant(g, 320, -180, 580, -kCap, 140);
     }},
    {'N', 660,
     [](ShapeBuilder& g) {
         glyphStem(g, 60);
         glyphStem(g, 460);
         glyphSlant(g, 460, 0, 60, -kCap, 140);
     }},
    {'R', 640,
     [](ShapeBuilder& g) {
         glyphStem(g, 60);
         glyphBowl(g, 200, -kCap, -300, 520);
         glyphSlant(g, 420, 0, 250, -340, 180);
     }},
};

constexpr uint16_t kTitleHeight = 380;  // twips a text EM square
constexpr int32_t kTitleTracking = 36;

int32_t titleAdvance(const TitleGlyph& glyph) {
    return glyph.advance * kTitleHeight / 1024 + kTitleTracking;
}

constexpr const char* kTitleText = "BRAINMARK";

std::vector<TextGlyph> titleGlyphs() {
    std::vector<TextGlyph> glyphs;
    for (const char* c = kTitleText; *c; ++c) {
        for (uint32_t i = 0; i < std::size(kTitleGlyphs); ++i) {
            if (kTitleGlyphs[i].code == *c) glyphs.push_back({i, titleAdvance(kTitleGlyphs[i])});
        }
    }
    return glyphs;
}

// From the first glyph's origin to the last one's advance, less the tracking after it.
int32_t titleWidth() {
    int32_t width = -kTitleTracking;
    for (const TextGlyph& glyph : titleGlyphs())
        width += glyph.advance;
    return width;
}

constexpr int32_t kTitleCap = kCap * kTitleHeight / 1024;

void defineTitle(TagList& t) {
    FontBuilder font;
    font.name = "Brainmark Capitals";
    for (const TitleGlyph& glyph : kTitleGlyphs) {
        ShapeBuilder outline;
        outline.setFill1(1);
        glyph.draw(outline);
        font.addGlyph(outline, static_cast<uint16_t>(glyph.code), static_cast<uint16_t>(glyph.advance));
    }
    font.defineFont2(t, kTitleFont);
    // The baseline is the text's origin.
    TextBuilder text;
    text.font(kTitleFont, kTitleHeight).color(rgb(252, 240, 214)).x(0).y(0).glyphs(titleGlyphs());
    defineText(t, kTitle, Rect{0, titleWidth(), -kTitleCap, 0}, text);
}

void sign(TagList& t, int frame) {
    if (frame != 0) return;
    t.placeObject(kSign, kSignDepth, Matrix{});
    // Centred on the boards.
    t.placeObject(
        kTitle, kTitleDepth,
        placement(kSignLeft + (kSignWidth - titleWidth()) / 2, kSignTop + kWoodHeight * 10 + kTitleCap / 2));
}

// ---- The pond: water and waves, seen through an elliptic mask ----

constexpr int32_t kPondX = 8300, kPondY = 6850, kPondRx = 1700, kPondRy = 360;
constexpr int32_t kWavePeriod = 600;

void definePond(TagList& t) {
    ShapeBuilder mask;
    mask.setFill1(fill(mask, rgb(0, 0, 0)));
    ellipse(mask, kPondX, kPondY, kPondRx, kPondRy);
    defineShape(t, kPondMask, mask);

    ShapeBuilder water;
    water.setFill1(static_cast<uint32_t>(
        water.addLinearGradient(verticalGradient(kPondY - kPondRy, kPondY + kPondRy, kPondX),
                                {{0, rgb(70, 120, 190)}, {255, rgb(120, 190, 225)}})));
    water.rectangle(kPondX - kPondRx, kPondY - kPondRy, 2 * kPondRx, 2 * kPondRy);
    defineShape(t, kWater, water);

    // Ripples a period wider than the pond on the left, so sliding them one period shows no edge.
    ShapeBuilder waves;
    waves.setLine(line(waves, 24, rgb(235, 245, 255, 190)));
    for (int row = 0; row < 4; ++row) {
        const int32_t y = kPondY - 240 + row * 160;
        const int32_t shift = row % 2 * kWavePeriod / 2;
        int32_t x = kPondX - kPondRx - kWavePeriod - shift;
        waves.moveTo(x, y);
        for (; x < kPondX + kPondRx; x += kWavePeriod) {
            waves.curveTo(x + kWavePeriod / 4, y - 50, x + kWavePeriod / 2, y);
            waves.curveTo(x + 3 * kWavePeriod / 4, y + 50, x + kWavePeriod, y);
        }
    }
    defineShape(t, kWaves, waves);

    ShapeBuilder rim;
    rim.setLine(line(rim, 60, rgb(70, 110, 60)));
    ellipse(rim, kPondX, kPondY, kPondRx, kPondRy);
    defineShape(t, kPondRim, rim);
}

void pond(TagList& t, int frame) {
    if (frame == 0) {
        Place mask;
        mask.depth = kPondMaskDepth;
        mask.id = kPondMask;
        mask.clipDepth = kWavesDepth;
        t.place(mask);
        t.placeObject(kWater, kWaterDepth, Matrix{});
        t.placeObject(kPondRim, kPondRimDepth, Matrix{});
    }
    // Three periods a loop.
    const double slide = std::fmod(3.0 * kWavePeriod * frame / kFrames, kWavePeriod);
    show(t, frame == 0, kWavesDepth, kWaves, placement(slide, 0));
}

// ---- Windmills: a clip with its own timeline holding the rotating sails clip ----

void defineTower(TagList& t) {
    ShapeBuilder s;
    const uint32_t outline = line(s, 30, rgb(90, 62, 42));
    s.setFill1(fill(s, rgb(232, 222, 200)));
    s.setLine(outline);
    s.polygon({{-380, 0}, {-200, -1800}, {200, -1800}, {380, 0}});
    s.setFill1(fill(s, rgb(156, 64, 44)));
    s.polygon({{-280, -1760}, {0, -2250}, {280, -1760}});
    s.setFill1(fill(s, rgb(96, 66, 46)));
    s.setLine(0);
    s.moveTo(-110, 0);
    s.lineTo(-110, -330);
    s.curveTo(0, -460, 110, -330);
    s.lineTo(110, 0);
    s.lineTo(-110, 0);
    defineShape(t, kTower, s);

    ShapeBuilder lamp;
    lamp.setFill1(fill(lamp, rgb(255, 214, 110)));
    lamp.setLine(line(lamp, 20, rgb(90, 62, 42)));
    lamp.rectangle(-90, -1250, 180, 220);
    defineShape(t, kLamp, lamp);
}

// Four sails around the hub at the origin: a spar, a cloth panel with a lattice of thin lines.
void defineSails(TagList& t) {
    ShapeBuilder s;
    const uint32_t cloth = fill(s, rgb(246, 238, 220));
    const uint32_t spar = line(s, 50, rgb(92, 64, 44));
    const uint32_t lattice = line(s, 14, rgb(140, 110, 80));
    auto rotated = [](double angle, double along, double across) {
        return Point{static_cast<int32_t>(std::lround(along * std::cos(angle) - across * std::sin(angle))),
                     static_cast<int32_t>(std::lround(along * std::sin(angle) + across * std::cos(angle)))};
    };
    for (int k = 0; k < 4; ++k) {
        const double angle = k * std::numbers::pi / 2;
        s.setFill1(cloth);
        s.setLine(lattice);
        s.polygon({rotated(angle, 260, 40), rotated(angle, 1450, 40), rotated(angle, 1450, 330),
                   rotated(angle, 260, 330)});
        s.setFill1(0);
        for (int rung = 1; rung < 5; ++rung) {
            const Point a = rotated(angle, 260 + rung * 238, 40);
            const Point b = rotated(angle, 260 + rung * 238, 330);
            s.moveTo(a.x, a.y);
            s.lineTo(b.x, b.y);
        }
        s.setLine(spar);
        const Point tip = rotated(angle, 1500, 0);
        s.moveTo(0, 0);
        s.lineTo(tip.x, tip.y);
    }
    s.setLine(0);
    s.setFill1(fill(s, rgb(70, 48, 34)));
    s.circle(0, 0, 110);
    defineShape(t, kSails, s);

    // A quarter turn in 18 frames: the sails look the same after it, so the clip loops seamlessly.
    TagList body;
    for (int frame = 0; frame < 18; ++frame) {
        show(body, frame == 0, 1, kSails, placement(0, 0, -90.0 * frame / 18));
        body.showFrame();
    }
    t.defineSprite(kSailsClip, body);
}

void defineWindmill(TagList& t) {
    defineTower(t);
    defineSails(t);
    TagList body;
    for (int frame = 0; frame < 36; ++frame) {
        const bool first = frame == 0;
        if (first) {
            body.placeObject(kTower, 1, Matrix{});
            body.placeObject(kSailsClip, 2, placement(0, -1900));
        }
        const double flicker = 0.8 + 0.2 * std::sin(kTau * frame / 36) * std::sin(kTau * 3 * frame / 36);
        show(body, first, 3, kLamp, Matrix{}, brightness(flicker));
        body.showFrame();
    }
    t.defineSprite(kWindmillClip, body);
}

void windmills(TagList& t, int frame) {
    if (frame != 0) return;
    t.placeObject(kWindmillClip, kWindmillDepth1, placement(3100, 5150, 0, 0.8));
    t.placeObject(kWindmillClip, kWindmillDepth2, placement(6900, 4980, 0, 0.55));
}

// ---- The cart: a moving clip whose own timeline bounces its body over two rotating wheel clips ----

constexpr int kFlagColumns = 6, kFlagRows = 4;
constexpr int32_t kFlagCheck = 60;  // twips a square

// A pole with a checkered flag trailing from its top, which is the origin. The bitmap is one pixel a
// square, drawn unsmoothed so the squares stay crisp however far it is scaled.
void defineFlag(TagList& t) {
    std::vector<RGBA> checks;
    for (int y = 0; y < kFlagRows; ++y) {
        for (int x = 0; x < kFlagColumns; ++x)
            checks.push_back((x + y) % 2 ? rgb(30, 30, 34) : rgb(250, 250, 246));
    }
    defineLosslessBitmap(t, kFlagBitmap, LosslessFormat::Indexed8, kFlagColumns, kFlagRows, checks, false);

    constexpr int32_t width = kFlagColumns * kFlagCheck, height = kFlagRows * kFlagCheck;
    ShapeBuilder s;
    s.setLine(line(s, 30, rgb(70, 48, 34)));
    s.moveTo(0, 900);
    s.lineTo(0, -40);
    s.setLine(0);
    s.setFill1(static_cast<uint32_t>(
        s.addBitmapFill(kFlagBitmap, Matrix{kFlagCheck * kFixedOne, 0, 0, kFlagCheck * kFixedOne, -width, 0},
                        ShapeBuilder::kClippedBitmapNoSmoothing)));
    s.rectangle(-width, 0, width, height);
    defineShape(t, kFlag, s);
}

void defineCart(TagList& t) {
    ShapeBuilder body;
    const uint32_t outline = line(body, 30, rgb(78, 32, 22));
    body.setLine(line(body, 44, rgb(92, 64, 44)));
    body.moveTo(640, -460);
    body.lineTo(1150, -330);
    body.setFill1(fill(body, rgb(234, 202, 96)));
    body.setLine(line(body, 20, rgb(176, 142, 52)));
    body.moveTo(-600, -780);
    body.curveTo(-520, -1120, -200, -1000);
    body.curveTo(0, -1250, 260, -1010);
    body.curveTo(560, -1100, 600, -780);
    body.lineTo(-600, -780);
    body.setFill1(fill(body, rgb(176, 66, 48)));
    body.setLine(outline);
    body.rectangle(-660, -800, 1320, 420);
    defineShape(t, kCartBody, body);

    ShapeBuilder wheel;
    wheel.setLine(line(wheel, 24, rgb(60, 40, 28)));
    for (int k = 0; k < 4; ++k) {
        const double angle = k * std::numbers::pi / 4;
        const int32_t dx = static_cast<int32_t>(std::lround(250 * std::cos(angle)));
        const int32_t dy = static_cast<int32_t>(std::lround(250 * std::sin(angle)));
        wheel.moveTo(-dx, -dy);
        wheel.lineTo(dx, dy);
    }
    wheel.setLine(line(wheel, 56, rgb(60, 40, 28)));
    wheel.circle(0, 0, 250);
    wheel.setLine(0);
    wheel.setFill1(fill(wheel, rgb(60, 40, 28)));
    wheel.circle(0, 0, 60);
    defineShape(t, kWheel, wheel);

    // Eight spokes repeat every 45 degrees: four frames of 11.25 degrees loop seamlessly, and a whole
    // number of times in the movie's loop, so the wheels have turned back when the cart comes round.
    TagList spin;
    for (int frame = 0; frame < 4; ++frame) {
        show(spin, frame == 0, 1, kWheel, placement(0, 0, 11.25 * frame));
        spin.showFrame();
    }
    t.defineSprite(kWheelClip, spin);

    // The flag rides behind the body and flutters: its free end swings up and down as the pole's
    // line stays put (a vertical shear about the pole).
    defineFlag(t);
    TagList cart;
    const int bounce[] = {0, -30, -50, -30};
    const double flutter[] = {0, 0.1, 0.16, 0.06};
    for (int frame = 0; frame < 4; ++frame) {
        Matrix flag = placement(-560, -1500 + bounce[frame]);
        flag.b = static_cast<Fixed>(std::lround(flutter[frame] * kFixedOne));
        show(cart, frame == 0, 1, kFlag, flag);
        show(cart, frame == 0, 2, kCartBody, placement(0, bounce[frame]));
        if (frame == 0) {
            cart.placeObject(kWheelClip, 3, placement(-380, -280));
            cart.placeObject(kWheelClip, 4, placement(380, -280));
        }
        cart.showFrame();
    }
    t.defineSprite(kCartClip, cart);
}

void cart(TagList& t, int frame) {
    const double x = -1400 + (kWidth + 2800.0) * frame / kFrames;
    show(t, frame == 0, kCartDepth, kCartClip, placement(x, 7700));
}

// ---- Balloons ----

void defineBalloon(TagList& t) {
    ShapeBuilder s;
    s.setLine(line(s, 16, rgb(90, 90, 90)));
    s.moveTo(0, 520);
    s.curveTo(-120, 900, 30, 1250);
    s.curveTo(120, 1500, 0, 1700);
    s.setLine(0);
    s.setFill1(static_cast<uint32_t>(
        s.addRadialGradient(radialGradient(-160, -180, 760),
                            {{0, rgb(255, 255, 255)}, {60, rgb(240, 240, 240)}, {255, rgb(150, 150, 150)}})));
    s.moveTo(0, 520);
    s.curveTo(-470, 420, -470, -20);
    s.curveTo(-470, -470, 0, -480);
    s.curveTo(470, -470, 470, -20);
    s.curveTo(470, 420, 0, 520);
    s.setFill1(fill(s, rgb(150, 150, 150)));
    s.polygon({{0, 500}, {70, 600}, {-70, 600}});
    defineShape(t, kBalloon, s);
}

// Two balloons tied to the fence bob and change colour as they go.
void tiedBalloons(TagList& t, int frame) {
    show(t, frame == 0, kBalloonDepth1, kBalloon,
         placement(1900, 5000 + 120 * wave(frame, 2), 4 * wave(frame, 2, 1)),
         hueTint(static_cast<double>(frame) / kFrames));
    show(t, frame == 0, kBalloonDepth2, kBalloon,
         placement(2600, 4850 + 120 * wave(frame, 2, 2), 4 * wave(frame, 2, 3), 0.9),
         hueTint(0.5 + static_cast<double>(frame) / kFrames));
}

// One balloon rises from behind the meadow and out of the sky; once gone it is removed, and a few
// frames later it is placed again behind the meadow to start over.
constexpr int kRiseStart = 100;  // the frame where it is placed again
constexpr int kRiseFrames = 96;  // rising, from placement to removal (string and all out of sight)

void risingBalloon(TagList& t, int frame) {
    const int age = (frame - kRiseStart + kFrames) % kFrames;
    if (age == kRiseFrames) {
        t.removeObject2(kRisingBalloonDepth);
        return;
    }
    if (age > kRiseFrames) return;
    const double y = 7900 - 100.0 * age;
    const ColorTransform tint = hueTint(0.95 - 0.3 * age / kRiseFrames);
    show(t, frame == 0 || age == 0, kRisingBalloonDepth, kBalloon,
         placement(5600 + 250 * wave(age, 3), y, 0, 0.8), tint);
}

// ---- Pause button ----

constexpr int32_t kPauseRadius = 320;

void definePauseButton(TagList& t) {
    ShapeBuilder face;
    face.setLine(line(face, 30, rgb(60, 60, 60, 200)));
    face.setFill1(fill(face, rgb(255, 255, 255, 170)));
    face.circle(0, 0, kPauseRadius);
    face.setLine(0);
    face.setFill1(fill(face, rgb(60, 60, 60, 220)));
    face.polygon({{-130, -150}, {-40, -150}, {-40, 150}, {-130, 150}});
    face.polygon({{40, -150}, {130, -150}, {130, 150}, {40, 150}});
    defineShape(t, kPauseFace, face);

    ShapeBuilder hit;
    hit.setFill1(fill(hit, rgb(0, 0, 0)));
    hit.circle(0, 0, kPauseRadius);
    defineShape(t, kPauseHit, hit);

    // "paused" flips on every release; the main timeline stops or plays after it.
    Actions toggle;
    toggle.push("paused").push("paused").getVariable().logicalNot().setVariable();
    toggle.push("paused").getVariable().ifTrue("halt").play().jump("end");
    toggle.label("halt").stop().label("end");

    ButtonBuilder button;
    ColorTransform over = brightness(1.0);
    over.redAdd = over.greenAdd = over.blueAdd = 40;
    button.record(ButtonBuilder::kUp, kPauseFace, 1)
        .record(ButtonBuilder::kOver, kPauseFace, 1, Matrix{}, over)
        .record(ButtonBuilder::kDown, kPauseFace, 1, placement(0, 0, 0, 0.92), brightness(0.7))
        .record(ButtonBuilder::kHit, kPauseHit, 2)
        .onRelease(toggle.bytes());
    defineButton(t, kPauseButton, button);
}

// ---- Sound: a click for the pause button, and a music box streamed a block a frame ----

constexpr int kSoundRate = 22050;
// 22050 Hz does not divide into 24 frames a second: a frame carries 919 samples, and the frames, which
// follow the stream, run 0.1% slow.
constexpr int kSamplesPerFrame = 919;
constexpr uint8_t kPcm22k = 0x30 | (2 << 2) | 0x02;    // 16-bit little-endian mono
constexpr uint8_t kAdpcm22k = 0x10 | (2 << 2) | 0x02;  // decodes to 16-bit mono
// Five bits a code: each block starts its predictor afresh from the smallest step, and five-bit codes
// catch up with the tune within two or three samples, where four would tick at the frame rate.
constexpr int kAdpcmBits = 5;

// A soft bell: a sine with two quiet overtones, a 6 ms attack and an exponential decay; silent before
// it starts (t < 0).
double bell(double hertz, double t, double decaySeconds) {
    if (t < 0) return 0;
    const double attack = std::min(1.0, t / 0.006);
    const double tone = std::sin(kTau * hertz * t) + 0.25 * std::sin(2 * kTau * hertz * t) +
                        0.08 * std::sin(3 * kTau * hertz * t);
    return attack * std::exp(-t / decaySeconds) * tone / 1.33;
}

int16_t sample(double value) {
    return static_cast<int16_t>(std::lround(std::clamp(value, -1.0, 1.0) * 32767));
}

// 70 ms of a high C over its fifth, fading out over its last 5 ms.
void defineClick(TagList& t) {
    const int count = kSoundRate * 7 / 100;
    ByteWriter pcm;
    for (int i = 0; i < count; ++i) {
        const double time = static_cast<double>(i) / kSoundRate;
        const double tone = (std::sin(kTau * 1046.5 * time) + 0.4 * std::sin(kTau * 1568 * time)) / 1.4;
        const double envelope =
            std::min({1.0, time / 0.001, (count - i) / (0.005 * kSoundRate)}) * std::exp(-time / 0.015);
        pcm.s16(sample(0.16 * envelope * tone));
    }
    t.defineSound(kClick, kPcm22k, static_cast<uint32_t>(count), pcm.data());
}

struct Note {
    int frame;
    double hertz;
    double decaySeconds;
    double level;
};

// A note every half second from frame 2 (the first frame's block plays only from the second loop on),
// pentatonic around middle C, over three low notes; the last is held and dies away before the loop ends.
constexpr Note kTune[] = {
    {2, 261.63, 0.35, 0.14},  {14, 329.63, 0.35, 0.14}, {26, 196.00, 0.35, 0.14}, {38, 220.00, 0.35, 0.14},
    {50, 261.63, 0.35, 0.14}, {62, 293.66, 0.35, 0.14}, {74, 329.63, 0.8, 0.14},  {2, 130.81, 0.9, 0.08},
    {38, 110.00, 0.9, 0.08},  {62, 98.00, 0.9, 0.08},
};

// The loop's samples, the last eight frames fading to silence so the next loop starts cleanly.
std::vector<int16_t> musicBox() {
    const int count = kFrames * kSamplesPerFrame;
    std::vector<int16_t> samples;
    samples.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        double value = 0;
        for (const Note& note : kTune) {
            value += note.level * bell(note.hertz,
                                       static_cast<double>(i - note.frame * kSamplesPerFrame) / kSoundRate,
                                       note.decaySeconds);
        }
        samples.push_back(sample(value * std::min(1.0, (count - i) / (8.0 * kSamplesPerFrame))));
    }
    return samples;
}

// One ADPCM block a frame, each encoded on its own as a stream block is decoded.
std::vector<std::vector<uint8_t>> musicBoxBlocks() {
    const std::vector<int16_t> samples = musicBox();
    std::vector<std::vector<uint8_t>> blocks;
    for (int frame = 0; frame < kFrames; ++frame) {
        blocks.push_back(encodeAdpcm(
            std::span(samples).subspan(static_cast<size_t>(frame) * kSamplesPerFrame, kSamplesPerFrame),
            kAdpcmBits, false));
    }
    return blocks;
}

// ---- The movie ----

void defineAll(TagList& t) {
    defineSky(t);
    defineSun(t);
    defineCloud(t);
    defineGlowCloud(t);
    defineBirds(t);
    defineFarHills(t);
    defineWindmill(t);
    defineBalloon(t);
    defineMeadow(t);
    defineRoad(t);
    definePond(t);
    defineFence(t);
    defineSign(t);
    defineTitle(t);
    defineCart(t);
    defineClick(t);
    definePauseButton(t);
    // The press (the third entry, over to down) clicks.
    buttonSounds(t, kPauseButton, {ButtonSound{}, ButtonSound{}, ButtonSound{kClick}, ButtonSound{}});
    soundStreamHead(t, kAdpcm22k, kSamplesPerFrame);
}

void writeFrame(TagList& t, int frame, const std::vector<uint8_t>& soundBlock) {
    if (frame == 0) {
        t.backgroundColor(rgb(250, 225, 185));
        t.placeObject(kSky, kSkyDepth, Matrix{});
        t.placeObject(kFarHills, kFarHillsDepth, Matrix{});
        t.placeObject(kMeadow, kMeadowDepth, Matrix{});
        t.placeObject(kRoad, kRoadDepth, Matrix{});
        t.placeObject(kFence, kFenceDepth, Matrix{});
        t.placeObject(kPauseButton, kPauseButtonDepth, placement(kWidth - 500, 500));
    }
    sun(t, frame);
    clouds(t, frame);
    birds(t, frame);
    windmills(t, frame);
    risingBalloon(t, frame);
    pond(t, frame);
    sign(t, frame);
    tiedBalloons(t, frame);
    cart(t, frame);
    soundStreamBlock(t, soundBlock);
    t.showFrame();
}

}  // namespace
}  // namespace brainmark

int main(int argc, char** argv) {
    using namespace brainmark;
    if (argc != 2) {
        std::fprintf(stderr, "usage: brainmark-make-demo OUTPUT\n");
        return 1;
    }
    MovieBuilder demo;
    demo.version = 5;
    demo.frame = Rect{0, kWidth, 0, kHeight};
    demo.rate = 24 << 8;
    defineAll(demo);
    const std::vector<std::vector<uint8_t>> soundBlocks = musicBoxBlocks();
    for (int frame = 0; frame < kFrames; ++frame)
        writeFrame(demo, frame, soundBlocks[static_cast<size_t>(frame)]);
    std::vector<uint8_t> bytes = demo.build();

    std::FILE* file = std::fopen(argv[1], "wb");
    if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || std::fclose(file) != 0) {
        std::fprintf(stderr, "brainmark-make-demo: cannot write %s\n", argv[1]);
        return 2;
    }
    return 0;
}
