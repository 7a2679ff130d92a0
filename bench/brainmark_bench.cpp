// brainmark-bench: the same scenes drawn by Brainmark's renderer and by cairo's image surface in one
// process, one thread each, with the repetitions of both sides interleaved so that the noise of a
// shared machine hits both alike. Prints one line per case:
//
//   CASE ours=X unit peer=Y unit ratio=R      (R = peer / ours; above 1 Brainmark is faster)
//   CASE_cached ...                           (our render alone, shapes already built)
//   CASE_diff mean=M max=N                    (per channel byte, our frame against cairo's)
//
// Scenes are described once, in units of 1/16 pixel, and handed to both libraries. Points are
// snapped to quarter pixels: at supersample factor 4 that is our sub-pixel grid, so neither side gets
// a rounded version of the other's geometry.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <functional>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

#include <cairo.h>

#include "bench/bench_random.h"
#include "bench/bench_report.h"
#include "bench/mixer_bench.h"
#include "bench/sound_bench.h"
#include "core/movie.h"
#include "geometry/color.h"
#include "geometry/matrix.h"
#include "render/frame_buffer.h"
#include "render/shape_renderer.h"
#include "tools/moviekit/movie_builder.h"
#include "tools/moviekit/shape_builder.h"

namespace brainmark {
namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 600;
constexpr int kFactor = 4;  // HIGH quality
constexpr int kUnitsPerPixel = 16;
constexpr Fixed kUnitToPixel = kFixedOne / kUnitsPerPixel;  // exact in 16.16
constexpr RGBA kWhite = 0xFFFFFFFF;

// ---- Scene description shared by both libraries ----

struct Segment {
    enum Kind : uint8_t { Move, Line, Quad };
    Kind kind = Move;
    int32_t cx = 0, cy = 0;  // control point of a quadratic
    int32_t x = 0, y = 0;    // end point
};

struct Gradient {
    bool radial = false;
    Matrix matrix;  // the gradient square (-16384..16384) to scene units
    std::vector<GradientEntry> entries;
};

struct Item {
    bool stroke = false;
    RGBA color = 0;  // solid fills and strokes
    bool hasGradient = false;
    Gradient gradient;
    uint16_t width = 0;  // strokes, scene units
    std::vector<Segment> path;
};

struct Scene {
    std::vector<Item> items;
    bool winding = false;
    RGBA background = kWhite;  // 0: none, draw straight onto the buffer
};

// Scene units for a pixel coordinate, on the quarter-pixel grid.
int32_t units(double pixels) {
    return static_cast<int32_t>(std::lround(pixels * 4)) * (kUnitsPerPixel / 4);
}

RGBA randomColor(Random& rng, int alphaLow, int alphaHigh) {
    return packRGBA(static_cast<uint32_t>(rng.integer(0, 255)), static_cast<uint32_t>(rng.integer(0, 255)),
                    static_cast<uint32_t>(rng.integer(0, 255)),
                    static_cast<uint32_t>(rng.integer(alphaLow, alphaHigh)));
}

// A closed blob of `count` quadratic segments around (cx, cy): vertices and control points at random
// radii, so outlines wobble and now and then cross themselves.
std::vector<Segment> blob(Random& rng, double cx, double cy, double radius, int count) {
    std::vector<Segment> path;
    const double step = 2 * std::numbers::pi / count;
    std::vector<double> vertexRadius(static_cast<size_t>(count));
    for (double& r : vertexRadius)
        r = radius * rng.uniform(0.55, 1.0);
    auto vertex = [&](int i) {
        const double a = step * i;
        const double r = vertexRadius[static_cast<size_t>(i % count)];
        return std::pair{units(cx + r * std::cos(a)), units(cy + r * std::sin(a))};
    };
    auto [x0, y0] = vertex(0);
    path.push_back({Segment::Move, 0, 0, x0, y0});
    for (int i = 1; i <= count; ++i) {
        const double a = step * (i - 0.5);
        const double r = radius * rng.uniform(0.4, 1.3);
        auto [x, y] = vertex(i);
        path.push_back({Segment::Quad, units(cx + r * std::cos(a)), units(cy + r * std::sin(a)), x, y});
    }
    return path;
}

Scene shapesScene(bool winding) {
    Random rng(0x5EED0001);
    Scene scene;
    scene.winding = winding;
    for (int i = 0; i < 1000; ++i) {
        Item item;
        item.color = randomColor(rng, 128, 255);
        const double radius = rng.uniform(10, 100);
        item.path = blob(rng, rng.uniform(0, kWidth), rng.uniform(0, kHeight), radius, 20);
        scene.items.push_back(std::move(item));
    }
    return scene;
}

Scene solidScene() {
    Scene scene;
    scene.background = 0;
    Item item;
    item.color = packRGBA(40, 120, 200, 255);
    item.path = {{Segment::Move, 0, 0, 0, 0},
                 {Segment::Line, 0, 0, units(kWidth), 0},
                 {Segment::Line, 0, 0, units(kWidth), units(kHeight)},
                 {Segment::Line, 0, 0, 0, units(kHeight)},
                 {Segment::Line, 0, 0, 0, 0}};
    scene.items.push_back(std::move(item));
    return scene;
}

Fixed toFixed(double v) {
    return static_cast<Fixed>(std::lround(v * kFixedOne));
}

// 2 to 5 entries at increasing ratios, the first at 0 and the last at 255 half of the time.
std::vector<GradientEntry> randomEntries(Random& rng, bool withAlpha) {
    const int count = rng.integer(2, 5);
    std::vector<int> ratios;
    for (int i = 0; i < count; ++i)
        ratios.push_back(rng.integer(0, 255));
    std::sort(ratios.begin(), ratios.end());
    if (rng.chance(0.5)) {
        ratios.front() = 0;
        ratios.back() = 255;
    }
    std::vector<GradientEntry> entries;
    for (int r : ratios) {
        entries.push_back({static_cast<uint8_t>(r), randomColor(rng, withAlpha ? 96 : 255, 255)});
    }
    return entries;
}

// The 8-segment circle of quadratics that ShapeBuilder::circle draws, on the quarter-pixel grid.
std::vector<Segment> circlePath(double cx, double cy, double r) {
    std::vector<Segment> path{{Segment::Move, 0, 0, units(cx + r), units(cy)}};
    const double step = std::numbers::pi / 4;
    const double controlRadius = r / std::cos(step / 2);
    for (int i = 1; i <= 8; ++i) {
        const double a = step * i;
        const double c = step * (i - 0.5);
        path.push_back({Segment::Quad, units(cx + controlRadius * std::cos(c)),
                        units(cy + controlRadius * std::sin(c)), units(cx + r * std::cos(a)),
                        units(cy + r * std::sin(a))});
    }
    return path;
}

std::vector<Segment> rectanglePath(double x, double y, double w, double h) {
    const int32_t x0 = units(x), y0 = units(y), x1 = units(x + w), y1 = units(y + h);
    return {{Segment::Move, 0, 0, x0, y0},
            {Segment::Line, 0, 0, x1, y0},
            {Segment::Line, 0, 0, x1, y1},
            {Segment::Line, 0, 0, x0, y1},
            {Segment::Line, 0, 0, x0, y0}};
}

Scene gradientScene() {
    Random rng(0x5EED0003);
    Scene scene;
    for (int i = 0; i < 200; ++i) {
        Item item;
        item.hasGradient = true;
        const bool circle = rng.chance(0.5);
        const double w = rng.uniform(40, 300);
        const double h = circle ? w : rng.uniform(40, 300);
        const double x = rng.uniform(-w / 4, kWidth - w * 3 / 4);
        const double y = rng.uniform(-h / 4, kHeight - h * 3 / 4);
        item.path = circle ? circlePath(x + w / 2, y + h / 2, w / 2) : rectanglePath(x, y, w, h);
        Gradient& g = item.gradient;
        g.radial = rng.chance(0.5);
        g.entries = randomEntries(rng, rng.chance(0.4));
        // The square covers the shape's box, turned by a random angle for linear ones.
        const double angle = g.radial ? 0 : rng.uniform(0, 2 * std::numbers::pi);
        const double sx = w * kUnitsPerPixel / 32768.0;
        const double sy = h * kUnitsPerPixel / 32768.0;
        g.matrix = Matrix{toFixed(sx * std::cos(angle)),
                          toFixed(sx * std::sin(angle)),
                          toFixed(-sy * std::sin(angle)),
                          toFixed(sy * std::cos(angle)),
                          units(x + w / 2),
                          units(y + h / 2)};
        scene.items.push_back(std::move(item));
    }
    return scene;
}

Scene strokeScene() {
    Random rng(0x5EED0004);
    Scene scene;
    for (int i = 0; i < 1000; ++i) {
        Item item;
        item.stroke = true;
        item.color = randomColor(rng, 128, 255);
        item.width = static_cast<uint16_t>(units(rng.integer(4, 40) / 4.0));  // 1 to 10 px
        double x = rng.uniform(0, kWidth), y = rng.uniform(0, kHeight);
        double heading = rng.uniform(0, 2 * std::numbers::pi);
        item.path.push_back({Segment::Move, 0, 0, units(x), units(y)});
        const int count = rng.integer(5, 10);
        for (int k = 0; k < count; ++k) {
            const double length = rng.uniform(15, 60);
            heading += rng.uniform(-2.0, 2.0);
            const double nx = x + length * std::cos(heading), ny = y + length * std::sin(heading);
            if (rng.chance(0.5)) {
                item.path.push_back({Segment::Line, 0, 0, units(nx), units(ny)});
            } else {
                const double bend = rng.uniform(-0.8, 0.8) * length;
                const double mx = (x + nx) / 2 - bend * std::sin(heading),
                             my = (y + ny) / 2 + bend * std::cos(heading);
                item.path.push_back({Segment::Quad, units(mx), units(my), units(nx), units(ny)});
            }
            x = nx;
            y = ny;
        }
        scene.items.push_back(std::move(item));
    }
    return scene;
}

// ---- Brainmark's side ----

ShapeBuilder shapeOf(const Item& item) {
    ShapeBuilder s;
    if (item.stroke) {
        s.setLine(static_cast<uint32_t>(s.addLineStyle(item.width, item.color)));
    } else if (item.hasGradient) {
        const Gradient& g = item.gradient;
        s.setFill0(static_cast<uint32_t>(g.radial ? s.addRadialGradient(g.matrix, g.entries)
                                                  : s.addLinearGradient(g.matrix, g.entries)));
    } else {
        s.setFill0(static_cast<uint32_t>(s.addSolidFill(item.color)));
    }
    for (const Segment& seg : item.path) {
        switch (seg.kind) {
            case Segment::Move:
                s.moveTo(seg.x, seg.y);
                break;
            case Segment::Line:
                s.lineTo(seg.x, seg.y);
                break;
            case Segment::Quad:
                s.curveTo(seg.cx, seg.cy, seg.x, seg.y);
                break;
        }
    }
    return s;
}

// The scene as a movie of one shape per item, loaded; the bytes are made outside any timing.
class OurScene {
  public:
    explicit OurScene(const Scene& scene) : scene_(scene) {
        createOffscreenFrameBuffer(frame, 32, nullptr, kWidth, kHeight, false);
        renderer.setTarget(&frame, kFactor);
        renderer.windingFills = scene.winding;
        MovieBuilder movie;
        for (size_t i = 0; i < scene.items.size(); ++i) {
            defineShape(movie, static_cast<uint16_t>(i + 1), shapeOf(scene.items[i]));
        }
        bytes_ = movie.build();
        movie_.writeData(bytes_.data(), bytes_.size());
        movie_.defineAll();
        for (size_t i = 0; i < scene.items.size(); ++i) {
            const Character* c = movie_.dictionary.findCharacter(static_cast<uint16_t>(i + 1));
            if (c) shapes_.push_back(c);
        }
    }
    ~OurScene() {
        renderer.clear();
        releaseFrameBuffer(frame);
    }
    OurScene(const OurScene&) = delete;
    OurScene& operator=(const OurScene&) = delete;

    bool loaded() const { return frame.pixels && shapes_.size() == scene_.items.size(); }

    // Build every shape for the frame, then render: what a display object costs the first time.
    void buildAndRender() {
        renderer.clear();
        const Matrix view{kUnitToPixel, 0, 0, kUnitToPixel, 0, 0};
        for (const Character* c : shapes_)
            renderer.add(*c, &movie_.dictionary, view);
        renderer.render(scene_.background);
    }
    // Render with the edges already built: the per-frame cost once cached.
    void render() { renderer.render(scene_.background); }

    FrameBuffer frame;
    ShapeRenderer renderer;

  private:
    const Scene& scene_;
    std::vector<uint8_t> bytes_;
    Movie movie_;
    std::vector<const Character*> shapes_;
};

// ---- cairo's side ----

void cairoColor(cairo_t* cr, RGBA c) {
    cairo_set_source_rgba(cr, (c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, ((c >> 16) & 0xFF) / 255.0,
                          (c >> 24) / 255.0);
}

void addStop(cairo_pattern_t* p, const GradientEntry& e) {
    // Our ramp has 257 entries with ratio r at entry r, so r sits at r / 256 of the way.
    const RGBA c = e.color;
    cairo_pattern_add_color_stop_rgba(p, e.ratio / 256.0, (c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0,
                                      ((c >> 16) & 0xFF) / 255.0, (c >> 24) / 255.0);
}

cairo_pattern_t* cairoGradient(const Gradient& g) {
    cairo_pattern_t* p = g.radial ? cairo_pattern_create_radial(0, 0, 0, 0, 0, 16384)
                                  : cairo_pattern_create_linear(-16384, 0, 16384, 0);
    for (const GradientEntry& e : g.entries)
        addStop(p, e);
    cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
    // The pattern matrix maps user space (pixels) to the gradient square: the inverse of the
    // gradient matrix followed by the scene-to-pixel scale.
    cairo_matrix_t gradientToUnits, unitsToPixels, gradientToPixels;
    const Matrix& m = g.matrix;
    cairo_matrix_init(&gradientToUnits, m.a / 65536.0, m.b / 65536.0, m.c / 65536.0, m.d / 65536.0, m.tx,
                      m.ty);
    cairo_matrix_init_scale(&unitsToPixels, 1.0 / kUnitsPerPixel, 1.0 / kUnitsPerPixel);
    cairo_matrix_multiply(&gradientToPixels, &gradientToUnits, &unitsToPixels);
    cairo_matrix_invert(&gradientToPixels);
    cairo_pattern_set_matrix(p, &gradientToPixels);
    return p;
}

void cairoPath(cairo_t* cr, const std::vector<Segment>& path) {
    constexpr double k = 1.0 / kUnitsPerPixel;
    double px = 0, py = 0;
    for (const Segment& seg : path) {
        const double x = seg.x * k, y = seg.y * k;
        switch (seg.kind) {
            case Segment::Move:
                cairo_move_to(cr, x, y);
                break;
            case Segment::Line:
                cairo_line_to(cr, x, y);
                break;
            case Segment::Quad: {
                // The cubic that is exactly this quadratic.
                const double cx = seg.cx * k, cy = seg.cy * k;
                cairo_curve_to(cr, px + 2.0 / 3.0 * (cx - px), py + 2.0 / 3.0 * (cy - py),
                               x + 2.0 / 3.0 * (cx - x), y + 2.0 / 3.0 * (cy - y), x, y);
                break;
            }
        }
        px = x;
        py = y;
    }
}

class PeerScene {
  public:
    explicit PeerScene(const Scene& scene)
        : scene_(scene), surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight)) {}
    ~PeerScene() { cairo_surface_destroy(surface_); }
    PeerScene(const PeerScene&) = delete;
    PeerScene& operator=(const PeerScene&) = delete;

    bool loaded() const { return cairo_surface_status(surface_) == CAIRO_STATUS_SUCCESS; }

    void render() {
        cairo_t* cr = cairo_create(surface_);
        if (scene_.background != 0) {
            cairoColor(cr, scene_.background);
            cairo_paint(cr);
        }
        cairo_set_fill_rule(cr, scene_.winding ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        for (const Item& item : scene_.items) {
            cairoPath(cr, item.path);
            cairo_pattern_t* pattern = item.hasGradient ? cairoGradient(item.gradient) : nullptr;
            if (pattern) {
                cairo_set_source(cr, pattern);
            } else {
                cairoColor(cr, item.color);
            }
            if (item.stroke) {
                cairo_set_line_width(cr, static_cast<double>(item.width) / kUnitsPerPixel);
                cairo_stroke(cr);
            } else {
                cairo_fill(cr);
            }
            if (pattern) cairo_pattern_destroy(pattern);
        }
        cairo_destroy(cr);
        cairo_surface_flush(surface_);
    }

    const uint8_t* pixels() const { return cairo_image_surface_get_data(surface_); }
    int stride() const { return cairo_image_surface_get_stride(surface_); }
    cairo_surface_t* surface() const { return surface_; }

  private:
    const Scene& scene_;
    cairo_surface_t* surface_;
};

// ---- Timing and reporting ----

struct Options {
    double minSeconds = 1.0;  // per case, both sides together
    int minRounds = 7;
    int maxRounds = 2000;
    std::string pngDirectory;
    std::string only;
};

using Clock = std::chrono::steady_clock;

double secondsOf(const std::function<void()>& work) {
    const Clock::time_point start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Median times of each contender, measured in rounds that run every contender once in a rotating
// order, after one warm-up round.
std::vector<double> measure(const std::vector<std::function<void()>>& contenders, const Options& options) {
    for (const auto& c : contenders)
        c();
    std::vector<std::vector<double>> times(contenders.size());
    double total = 0;
    for (int round = 0; round < options.maxRounds; ++round) {
        if (round >= options.minRounds && total >= options.minSeconds) break;
        for (size_t k = 0; k < contenders.size(); ++k) {
            const size_t index = (k + static_cast<size_t>(round)) % contenders.size();
            const double t = secondsOf(contenders[index]);
            times[index].push_back(t);
            total += t;
        }
    }
    std::vector<double> medians;
    for (const auto& t : times)
        medians.push_back(median(t));
    return medians;
}

struct Difference {
    double mean = 0;
    int max = 0;
};

Difference compareFrames(const uint8_t* a, int strideA, const uint8_t* b, int strideB) {
    uint64_t sum = 0;
    int max = 0;
    for (int y = 0; y < kHeight; ++y) {
        const uint8_t* p = a + static_cast<ptrdiff_t>(y) * strideA;
        const uint8_t* q = b + static_cast<ptrdiff_t>(y) * strideB;
        for (int i = 0; i < kWidth * 4; ++i) {
            const int d = std::abs(int{p[i]} - int{q[i]});
            sum += static_cast<uint64_t>(d);
            max = std::max(max, d);
        }
    }
    return {static_cast<double>(sum) / (double{kWidth} * kHeight * 4), max};
}

void printDifference(std::string_view name, const Difference& d) {
    std::printf("%.*s_diff mean=%.3f max=%d\n", static_cast<int>(name.size()), name.data(), d.mean, d.max);
    std::fflush(stdout);
}

void writePng(const Options& options, std::string_view name, const char* side, uint8_t* pixels, int stride) {
    if (options.pngDirectory.empty()) return;
    cairo_surface_t* s =
        cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, kWidth, kHeight, stride);
    const std::string path = options.pngDirectory + "/" + std::string(name) + "_" + side + ".png";
    if (cairo_surface_write_to_png(s, path.c_str()) != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "brainmark-bench: cannot write %s\n", path.c_str());
    }
    cairo_surface_destroy(s);
}

bool selected(const Options& options, std::string_view name) {
    return options.only.empty() || name.find(options.only) != std::string_view::npos;
}

// Both sides of a scene: the first draw with building, the cached draw, and cairo.
bool runScene(std::string_view name, const Scene& scene, const Options& options) {
    if (!selected(options, name)) return true;
    OurScene ours(scene);
    PeerScene peer(scene);
    if (!ours.loaded() || !peer.loaded()) {
        std::fprintf(stderr, "brainmark-bench: %.*s: cannot set up the scene\n",
                     static_cast<int>(name.size()), name.data());
        return false;
    }
    const std::vector<double> t =
        measure({[&] { ours.buildAndRender(); }, [&] { ours.render(); }, [&] { peer.render(); }}, options);
    printRatio(name, t[0], t[2]);
    printRatio(std::string(name) + "_cached", t[1], t[2]);

    // The cached draw must give the very frame the first draw gives.
    ours.buildAndRender();
    std::vector<uint8_t> first(ours.frame.pixels,
                               ours.frame.pixels + static_cast<size_t>(ours.frame.stride) * kHeight);
    ours.render();
    if (std::memcmp(first.data(), ours.frame.pixels, first.size()) != 0) {
        std::printf("%.*s_note cached render differs from the first render\n", static_cast<int>(name.size()),
                    name.data());
    }
    peer.render();
    printDifference(name, compareFrames(ours.frame.pixels, ours.frame.stride, peer.pixels(), peer.stride()));
    writePng(options, name, "ours", ours.frame.pixels, ours.frame.stride);
    writePng(options, name, "cairo", cairo_image_surface_get_data(peer.surface()), peer.stride());
    return true;
}

// Our cached full-frame fill against the fastest fill there is: the 32-bit pixel stored over the
// buffer. That is wmemset, where wchar_t is 32 bits: the C library's vectorised store loop, which a
// plain std::fill at -O2 is not.
bool runMemsetPeer(std::string_view name, const Scene& scene, const Options& options) {
    static_assert(sizeof(wchar_t) == sizeof(uint32_t), "wmemset stores 32-bit pixels");
    if (!selected(options, name)) return true;
    OurScene ours(scene);
    if (!ours.loaded()) return false;
    std::vector<wchar_t> buffer(static_cast<size_t>(kWidth) * kHeight);
    const RGBA c = scene.items.front().color;
    const uint32_t pixel = ((c >> 16) & 0xFF) | (c & 0xFF00) | ((c & 0xFF) << 16) | (c & 0xFF000000);
    wchar_t value;
    std::memcpy(&value, &pixel, sizeof value);
    ours.buildAndRender();
    const std::vector<double> t = measure(
        {[&] { ours.render(); }, [&] { std::wmemset(buffer.data(), value, buffer.size()); }}, options);
    printRatio(name, t[0], t[1]);
    printDifference(name, compareFrames(ours.frame.pixels, ours.frame.stride,
                                        reinterpret_cast<const uint8_t*>(buffer.data()), kWidth * 4));
    return true;
}

int usage() {
    std::fprintf(
        stderr,
        "usage: brainmark-bench [--png-dir DIR] [--min-time SECONDS] [--min-rounds N] [--only NAME]\n");
    return 1;
}

int run(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (i + 1 >= argc) return usage();
        const char* value = argv[++i];
        if (arg == "--png-dir") {
            options.pngDirectory = value;
        } else if (arg == "--min-time") {
            options.minSeconds = std::atof(value);
        } else if (arg == "--min-rounds") {
            options.minRounds = std::max(1, std::atoi(value));
        } else if (arg == "--only") {
            options.only = value;
        } else {
            return usage();
        }
    }
    bool ok = runScene("shapes_nonzero", shapesScene(true), options);
    ok &= runScene("shapes_evenodd", shapesScene(false), options);
    const Scene solid = solidScene();
    ok &= runScene("solid_fill", solid, options);
    ok &= runMemsetPeer("solid_fill_memset", solid, options);
    ok &= runScene("gradients", gradientScene(), options);
    ok &= runScene("strokes", strokeScene(), options);
    ok &= runMixerBench(options.only, options.minSeconds);
    ok &= runSoundBench(options.only);
    return ok ? 0 : 2;
}

}  // namespace
}  // namespace brainmark

int main(int argc, char** argv) {
    return brainmark::run(argc, argv);
}
