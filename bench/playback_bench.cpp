// brainmark-bench-playback: whole-player playback through the headless host, movies built in memory
// with moviekit. Prints one line per case:
//
//   playback_CASE_QUALITY fps=F render_share=S pixels_per_frame=P
//   dirty_vs_full ratio=R
//
// fps is ticks per second of Player::tick (timeline, display list update and rendering together);
// render_share the part of that spent rendering; pixels_per_frame what the renderer painted per tick.
// The cases:
//   dense          300 shapes with gradients and strokes, most moving every frame, some inside clips
//                  that move and animate their own children, at 800 x 600
//   small_moving   the same 300 shapes standing still, and one small square moving over them
//   full_repaint   the small_moving movie with the whole stage forced to repaint before each tick
// dirty_vs_full is full_repaint's time per frame over small_moving's: how much the dirty rectangles
// save when little changes.
//
// Each case runs kRounds times, the cases of a round one after another, and the median round counts,
// so the noise of a shared machine hits all cases alike.
//
// Options: --png-dir DIR writes each case's last frame as DIR/CASE.png, to see what was measured.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_random.h"
#include "core/player.h"
#include "tools/headless/headless_host.h"
#include "tools/moviekit/movie_builder.h"
#include "tools/moviekit/placement.h"
#include "tools/moviekit/shape_builder.h"

namespace brainmark {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWidth = 800;
constexpr int kHeight = 600;
constexpr int kShapes = 300;
constexpr int kClips = 10;  // the last kClips * kShapesPerClip shapes live inside clips
constexpr int kShapesPerClip = 10;
constexpr int kMainShapes = kShapes - kClips * kShapesPerClip;
constexpr int kMovieFrames = 48;
constexpr int kClipFrames = 24;
constexpr uint16_t kFirstClipId = 1000;
constexpr uint16_t kMoverId = 2000;
constexpr uint16_t kMoverDepth = 3000;
constexpr int kRounds = 3;

// ---- The movies ----

// A shape around the origin, 20 to 80 pixels across: a smooth blob or a star, filled with a linear or
// radial gradient and stroked 1 to 4 pixels wide.
ShapeBuilder randomShape(Random& random) {
    ShapeBuilder s;
    const double radius = random.uniform(200, 800);
    // The gradient square (-16384..16384) spans the shape's diameter.
    const Matrix gradient = placement(0, 0, random.uniform(0, 360), radius / 16384);
    const std::vector<GradientEntry> entries = {
        {0, random.color()},
        {static_cast<uint8_t>(random.integer(60, 200)), random.color(200)},
        {255, random.color()}};
    const int fillIndex = random.integer(0, 1) ? s.addLinearGradient(gradient, entries)
                                               : s.addRadialGradient(gradient, entries);
    s.setFill1(static_cast<uint32_t>(fillIndex));
    s.setLine(
        static_cast<uint32_t>(s.addLineStyle(static_cast<uint16_t>(random.integer(20, 80)), random.color())));
    const int corners = random.integer(5, 9);
    const bool star = random.integer(0, 2) == 0;
    std::vector<Point> points;
    for (int k = 0; k < corners * (star ? 2 : 1); ++k) {
        const double angle = 2 * std::numbers::pi * k / (corners * (star ? 2 : 1));
        const double r = star ? (k % 2 ? radius * 0.45 : radius) : radius * random.uniform(0.6, 1.0);
        points.push_back({static_cast<int32_t>(std::lround(r * std::cos(angle))),
                          static_cast<int32_t>(std::lround(r * std::sin(angle)))});
    }
    if (star) {
        s.polygon(points);
        return s;
    }
    // Quadratic segments through the midpoints, the corners as control points: a closed smooth outline.
    auto mid = [&](size_t i) {
        const Point& a = points[i % points.size()];
        const Point& b = points[(i + 1) % points.size()];
        return Point{(a.x + b.x) / 2, (a.y + b.y) / 2};
    };
    const Point start = mid(0);
    s.moveTo(start.x, start.y);
    for (size_t i = 1; i <= points.size(); ++i) {
        const Point& control = points[i % points.size()];
        const Point anchor = mid(i);
        s.curveTo(control.x, control.y, anchor.x, anchor.y);
    }
    return s;
}

// Where a shape stands and how it moves: an orbit around its centre, with a turn per frame.
struct Motion {
    double x = 0, y = 0;
    double orbit = 0, phase = 0;
    double spin = 0;  // degrees per frame
    double scale = 1;
    bool moves = false;

    // Standing still is the first frame's place.
    Matrix at(int frame) const {
        const int f = moves ? frame : 0;
        const double angle = phase + 2 * std::numbers::pi * f / kMovieFrames;
        return placement(x + orbit * std::cos(angle), y + orbit * std::sin(angle), spin * f, scale);
    }
};

Motion randomMotion(Random& random, double width, double height, bool moves) {
    Motion m;
    m.x = random.uniform(0, width);
    m.y = random.uniform(0, height);
    m.orbit = random.uniform(200, 1500);
    m.phase = random.uniform(0, 2 * std::numbers::pi);
    m.spin = random.uniform(-8, 8);
    m.scale = random.uniform(0.7, 1.3);
    m.moves = moves;
    return m;
}

// The 300 shapes: on the main timeline, and ten to a clip. Animated, two in three of the main ones
// move every frame, every clip moves, and each clip's own timeline moves all of its shapes; standing
// still, everything keeps its first frame's place and the clips have a single frame. The mover is a
// 16-pixel square on top that glides 8 pixels a frame.
MovieBuilder shapesMovie(bool animated, bool mover) {
    Random random(20240601);
    MovieBuilder movie;
    movie.frame = Rect{0, kWidth * 20, 0, kHeight * 20};
    movie.rate = 24 << 8;
    movie.backgroundColor(packRGBA(240, 240, 232, 255));
    for (int i = 0; i < kShapes; ++i)
        defineShape(movie, static_cast<uint16_t>(i + 1), randomShape(random));
    if (mover) {
        ShapeBuilder square;
        square.setFill1(static_cast<uint32_t>(square.addSolidFill(packRGBA(220, 30, 30, 255))));
        square.rectangle(0, 0, 320, 320);
        defineShape(movie, kMoverId, square);
    }

    std::vector<Motion> clips;
    for (int c = 0; c < kClips; ++c) {
        TagList body;
        std::vector<Motion> children;
        for (int k = 0; k < kShapesPerClip; ++k)
            children.push_back(randomMotion(random, 4000, 4000, true));
        const int frames = animated ? kClipFrames : 1;
        for (int frame = 0; frame < frames; ++frame) {
            for (int k = 0; k < kShapesPerClip; ++k) {
                const uint16_t depth = static_cast<uint16_t>(k + 1);
                Matrix m = children[static_cast<size_t>(k)].at(frame * kMovieFrames / kClipFrames);
                if (frame == 0) {
                    body.placeObject(static_cast<uint16_t>(kMainShapes + c * kShapesPerClip + k + 1), depth,
                                     m);
                } else {
                    body.move(depth, m);
                }
            }
            body.showFrame();
        }
        movie.defineSprite(static_cast<uint16_t>(kFirstClipId + c), body);
        clips.push_back(randomMotion(random, kWidth * 20 - 4000, kHeight * 20 - 4000, animated));
    }

    std::vector<Motion> shapes;
    for (int i = 0; i < kMainShapes; ++i) {
        shapes.push_back(randomMotion(random, kWidth * 20, kHeight * 20, animated && i % 3 != 0));
    }
    for (int frame = 0; frame < kMovieFrames; ++frame) {
        for (int i = 0; i < kMainShapes; ++i) {
            const Motion& m = shapes[static_cast<size_t>(i)];
            const uint16_t depth = static_cast<uint16_t>(i + 1);
            if (frame == 0) {
                movie.placeObject(static_cast<uint16_t>(i + 1), depth, m.at(0));
            } else if (m.moves) {
                movie.move(depth, m.at(frame));
            }
        }
        for (int c = 0; c < kClips; ++c) {
            const Motion& m = clips[static_cast<size_t>(c)];
            const uint16_t depth = static_cast<uint16_t>(kMainShapes + c + 1);
            if (frame == 0) {
                movie.placeObject(static_cast<uint16_t>(kFirstClipId + c), depth, m.at(0));
            } else if (m.moves) {
                movie.move(depth, m.at(frame));
            }
        }
        if (mover) {
            const Matrix m = placement(2000 + frame * 160, 6000, 0);
            if (frame == 0) {
                movie.placeObject(kMoverId, kMoverDepth, m);
            } else {
                movie.move(kMoverDepth, m);
            }
        }
        movie.showFrame();
    }
    return movie;
}

// ---- Playing ----

// The host notes when each tick starts rendering. Player::tick ends with Player::render, and render
// begins by asking the host for its frame buffer, the only time a tick does: the time from that
// question to the end of the tick is the rendering (update pass, dirty rectangles, rasterizer,
// present). This times rendering inside the real tick, with nothing changed about the work, where a
// second run without a frame buffer would take other paths through the display list.
class TimedHost : public HeadlessHost {
  public:
    FrameBuffer* frameBuffer() override {
        renderStart = Clock::now();
        return HeadlessHost::frameBuffer();
    }
    Clock::time_point renderStart;
};

struct Figures {
    double secondsPerTick = 0;
    double renderShare = 0;
    double pixelsPerTick = 0;
};

struct Case {
    std::string name;
    const std::vector<uint8_t>* movie;
    int quality;
    int ticks;
    bool fullRepaint;
    std::vector<Figures> rounds;
};

// Plays the movie: the first frame untimed, then the ticks, each one frame period later.
Figures play(const Case& c, const std::string& pngDir) {
    TimedHost host;
    host.setClientSize(kWidth, kHeight);
    Player player(&host);
    player.view.quality = c.quality;
    player.writeData(c.movie->data(), c.movie->size());
    player.dataArrived(player);
    player.finishLoad(player, true);
    player.render();
    double tickSeconds = 0;
    double renderSeconds = 0;
    const uint64_t pixelsBefore = player.displayList.renderedPixels;
    for (int tick = 0; tick < c.ticks; ++tick) {
        host.advanceClock(player.framePeriod);
        if (c.fullRepaint) player.displayList.invalidateAll();
        const Clock::time_point start = Clock::now();
        host.renderStart = start;
        player.tick();
        const Clock::time_point end = Clock::now();
        tickSeconds += std::chrono::duration<double>(end - start).count();
        renderSeconds += std::chrono::duration<double>(end - host.renderStart).count();
    }
    if (!pngDir.empty()) {
        std::string error;
        if (FrameBuffer* buffer = host.frameBuffer();
            !buffer || !writePng(*buffer, pngDir + "/" + c.name + ".png", false, error)) {
            std::fprintf(stderr, "brainmark-bench-playback: %s\n",
                         buffer ? error.c_str() : "no frame buffer");
        }
    }
    Figures f;
    f.secondsPerTick = tickSeconds / c.ticks;
    f.renderShare = tickSeconds > 0 ? renderSeconds / tickSeconds : 0;
    f.pixelsPerTick = static_cast<double>(player.displayList.renderedPixels - pixelsBefore) / c.ticks;
    return f;
}

Figures medianOf(std::vector<Figures> rounds) {
    std::sort(rounds.begin(), rounds.end(),
              [](const Figures& a, const Figures& b) { return a.secondsPerTick < b.secondsPerTick; });
    return rounds[rounds.size() / 2];
}

}  // namespace
}  // namespace brainmark

int main(int argc, char** argv) {
    using namespace brainmark;
    std::string pngDir;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--png-dir" && i + 1 < argc) {
            pngDir = argv[++i];
        } else {
            std::fprintf(stderr, "usage: brainmark-bench-playback [--png-dir DIR]\n");
            return 1;
        }
    }
    const std::vector<uint8_t> dense = shapesMovie(true, false).build();
    const std::vector<uint8_t> smallMoving = shapesMovie(false, true).build();
    std::vector<Case> cases = {
        {"playback_dense_high", &dense, Player::kHighQuality, 40, false, {}},
        {"playback_dense_low", &dense, Player::kLowQuality, 40, false, {}},
        {"playback_small_moving_high", &smallMoving, Player::kHighQuality, 240, false, {}},
        {"playback_small_moving_low", &smallMoving, Player::kLowQuality, 240, false, {}},
        {"playback_full_repaint_high", &smallMoving, Player::kHighQuality, 40, true, {}},
    };
    for (int round = 0; round < kRounds; ++round) {
        for (Case& c : cases)
            c.rounds.push_back(play(c, round == 0 ? pngDir : std::string()));
    }
    double small = 0, full = 0;
    for (const Case& c : cases) {
        const Figures f = medianOf(c.rounds);
        std::printf("%s fps=%.0f render_share=%.2f pixels_per_frame=%.0f\n", c.name.c_str(),
                    f.secondsPerTick > 0 ? 1 / f.secondsPerTick : 0.0, f.renderShare, f.pixelsPerTick);
        if (c.name == "playback_small_moving_high") small = f.secondsPerTick;
        if (c.name == "playback_full_repaint_high") full = f.secondsPerTick;
    }
    std::printf("dirty_vs_full ratio=%.1f\n", small > 0 ? full / small : 0.0);
    return 0;
}
