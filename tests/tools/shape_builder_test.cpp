// ShapeBuilder output read back the way a shape reader walks it: style tables, bit counts and the
// bit-packed records, turned into absolute pen operations.

#include "tools/moviekit/shape_builder.h"

#include <cmath>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "format/tag_reader.h"

namespace brainmark {
namespace {

struct DecodedFill {
    uint32_t type = 0;
    RGBA color = 0;
    Matrix matrix;
    std::vector<std::pair<uint32_t, RGBA>> entries;
    uint32_t bitmapId = 0;
};

struct DecodedLine {
    uint32_t width = 0;
    RGBA color = 0;
};

struct DecodedTables {
    std::vector<DecodedFill> fills;
    std::vector<DecodedLine> lines;
    int fillBits = 0;
    int lineBits = 0;
};

// One edge record: 'h', 'v', 'g' for the straight forms, 'c' for a curve.
struct DecodedEdge {
    char form = 0;
    int bits = 0;
    Point from;
    Point control;
    Point to;
};

struct DecodedShape {
    std::vector<DecodedTables> tables;
    std::vector<std::string> path;  // "move x y", "line x y", "curve cx cy x y", "fill0 i", ...
    std::vector<DecodedEdge> edges;
    std::vector<uint32_t> styleFlags;  // the flags of each non-edge record
    bool ended = false;
    bool overrun = false;
    uint32_t unread = 0;
};

uint32_t readCount(TagReader& r) {
    uint32_t count = r.readU8();
    return count == 0xFF ? r.readU16() : count;
}

DecodedTables readTables(TagReader& r, bool hasAlpha) {
    DecodedTables t;
    r.alignBits();
    for (uint32_t i = 0, n = readCount(r); i < n && !r.overrun; ++i) {
        DecodedFill f;
        f.type = r.readU8();
        if (f.type & 0x10) {
            f.matrix = r.readMatrix();
            for (uint32_t e = 0, entries = r.readU8(); e < entries; ++e) {
                uint32_t ratio = r.readU8();
                f.entries.emplace_back(ratio, r.readColor(hasAlpha));
            }
        } else if (f.type & 0x40) {
            f.bitmapId = r.readU16();
            f.matrix = r.readMatrix();
        } else {
            f.color = r.readColor(hasAlpha);
        }
        t.fills.push_back(f);
    }
    for (uint32_t i = 0, n = readCount(r); i < n && !r.overrun; ++i) {
        DecodedLine l;
        l.width = r.readU16();
        l.color = r.readColor(hasAlpha);
        t.lines.push_back(l);
    }
    return t;
}

std::string text(const char* name, std::initializer_list<int64_t> values) {
    std::string s = name;
    for (int64_t v : values)
        s += " " + std::to_string(v);
    return s;
}

DecodedShape decode(const ByteWriter& body, bool hasAlpha, bool glyph = false) {
    DecodedShape shape;
    TagReader r(body.data().data(), body.data().data() + body.size());
    shape.tables.push_back(glyph ? DecodedTables{} : readTables(r, hasAlpha));
    int fillBits = static_cast<int>(r.readUBits(4));
    int lineBits = static_cast<int>(r.readUBits(4));
    shape.tables.back().fillBits = fillBits;
    shape.tables.back().lineBits = lineBits;
    int32_t x = 0, y = 0;
    while (!r.overrun) {
        if (r.readUBits(1)) {
            DecodedEdge e;
            e.from = {x, y};
            const bool straight = r.readUBits(1) != 0;
            e.bits = static_cast<int>(r.readUBits(4)) + 2;
            if (straight) {
                int32_t dx = 0, dy = 0;
                if (r.readUBits(1)) {
                    e.form = 'g';
                    dx = r.readSBits(e.bits);
                    dy = r.readSBits(e.bits);
                } else if (r.readUBits(1)) {
                    e.form = 'v';
                    dy = r.readSBits(e.bits);
                } else {
                    e.form = 'h';
                    dx = r.readSBits(e.bits);
                }
                x += dx, y += dy;
                shape.path.push_back(text("line", {x, y}));
            } else {
                e.form = 'c';
                e.control.x = x + r.readSBits(e.bits);
                e.control.y = y + r.readSBits(e.bits);
                x = e.control.x + r.readSBits(e.bits);
                y = e.control.y + r.readSBits(e.bits);
                shape.path.push_back(text("curve", {e.control.x, e.control.y, x, y}));
            }
            e.to = {x, y};
            shape.edges.push_back(e);
            continue;
        }
        const uint32_t flags = r.readUBits(5);
        if (flags == 0) {
            shape.ended = !r.overrun;
            break;
        }
        shape.styleFlags.push_back(flags);
        if (flags & 1) {
            const int bits = static_cast<int>(r.readUBits(5));
            x = r.readSBits(bits);
            y = r.readSBits(bits);
            shape.path.push_back(text("move", {x, y}));
        }
        if (flags & 2) shape.path.push_back(text("fill0", {r.readUBits(fillBits)}));
        if (flags & 4) shape.path.push_back(text("fill1", {r.readUBits(fillBits)}));
        if (flags & 8) shape.path.push_back(text("line-style", {r.readUBits(lineBits)}));
        if (flags & 0x10) {
            shape.path.push_back("new-styles");
            shape.tables.push_back(readTables(r, hasAlpha));
            fillBits = static_cast<int>(r.readUBits(4));
            lineBits = static_cast<int>(r.readUBits(4));
            shape.tables.back().fillBits = fillBits;
            shape.tables.back().lineBits = lineBits;
        }
    }
    shape.overrun = r.overrun;
    shape.unread = r.remaining();
    return shape;
}

// The whole body was one well-formed shape.
void expectComplete(const DecodedShape& shape) {
    EXPECT_TRUE(shape.ended);
    EXPECT_FALSE(shape.overrun);
    EXPECT_EQ(shape.unread, 0u);
}

constexpr RGBA kRed = packRGBA(200, 10, 20, 128);
constexpr RGBA kGreen = packRGBA(5, 210, 6, 255);
constexpr RGBA kBlue = packRGBA(1, 2, 230, 64);

RGBA asStored(RGBA color, int code) {
    return code == 32 ? color : color | 0xFF000000u;
}

TEST(ShapeBuilder, EachFormRoundTripsStylesAndPath) {
    for (int code : {2, 22, 32}) {
        SCOPED_TRACE(code);
        ShapeBuilder s(code);
        EXPECT_EQ(s.addSolidFill(kRed), 1);
        EXPECT_EQ(s.addSolidFill(kGreen), 2);
        EXPECT_EQ(s.addLineStyle(40, kBlue), 1);
        s.setFill1(2)
            .setLine(1)
            .moveTo(100, -200)
            .lineTo(300, -200)
            .curveTo(400, -100, 300, 0)
            .lineTo(100, -200);
        s.setFill0(1).moveTo(-7, 9).lineTo(0, 0);
        const DecodedShape d = decode(s.body(), s.hasAlpha());
        expectComplete(d);
        ASSERT_EQ(d.tables.size(), 1u);
        ASSERT_EQ(d.tables[0].fills.size(), 2u);
        EXPECT_EQ(d.tables[0].fills[0].type, 0u);
        EXPECT_EQ(d.tables[0].fills[0].color, asStored(kRed, code));
        EXPECT_EQ(d.tables[0].fills[1].color, asStored(kGreen, code));
        ASSERT_EQ(d.tables[0].lines.size(), 1u);
        EXPECT_EQ(d.tables[0].lines[0].width, 40u);
        EXPECT_EQ(d.tables[0].lines[0].color, asStored(kBlue, code));
        EXPECT_EQ(d.tables[0].fillBits, 2);
        EXPECT_EQ(d.tables[0].lineBits, 1);
        const std::vector<std::string> expected = {
            "move 100 -200", "fill1 2",   "line-style 1", "line 300 -200", "curve 400 -100 300 0",
            "line 100 -200", "move -7 9", "fill0 1",      "line 0 0"};
        EXPECT_EQ(d.path, expected);
        // Style changes and the move-to that follows them share a record.
        EXPECT_EQ(d.styleFlags, (std::vector<uint32_t>{0x0D, 0x03}));
    }
}

TEST(ShapeBuilder, StraightEdgesUseTheShortestFormAndFewestBits) {
    struct Case {
        int32_t dx, dy;
        char form;
        int bits;
    };
    const Case cases[] = {
        {5, 0, 'h', 4},       {0, -5, 'v', 4},          {4, -4, 'g', 4},     {1, 0, 'h', 2},
        {-2, 0, 'h', 2},      {2, 0, 'h', 3},           {0, 0, 'h', 2},      {65535, 0, 'h', 17},
        {0, -65536, 'v', 17}, {65535, -65536, 'g', 17}, {-1, 1000, 'g', 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy);
        ShapeBuilder s;
        s.moveTo(-1000, 1000).lineTo(-1000 + c.dx, 1000 + c.dy);
        const DecodedShape d = decode(s.body(), true);
        expectComplete(d);
        ASSERT_EQ(d.edges.size(), 1u);
        EXPECT_EQ(d.edges[0].form, c.form);
        EXPECT_EQ(d.edges[0].bits, c.bits);
        EXPECT_EQ(d.edges[0].to, (Point{-1000 + c.dx, 1000 + c.dy}));
    }
}

TEST(ShapeBuilder, CurvesUseTheFewestBitsForAllFourDeltas) {
    ShapeBuilder s;
    s.moveTo(10, 10).curveTo(11, 9, 11, 11).curveTo(11, 11 + 40000, 11 - 65536, 11 + 40000);
    const DecodedShape d = decode(s.body(), true);
    expectComplete(d);
    ASSERT_EQ(d.edges.size(), 2u);
    EXPECT_EQ(d.edges[0].bits, 3);  // the anchor delta of +2
    EXPECT_EQ(d.edges[1].bits, 17);
    EXPECT_EQ(d.path[2], "curve 11 40011 -65525 40011");
}

// Smallest distance from p to the quadratic curve (p0, c, p1): coarse samples, then refinement.
double distanceToCurve(Point p0, Point c, Point p1, double px, double py) {
    auto distanceAt = [&](double t) {
        const double s = 1 - t;
        const double x = s * s * p0.x + 2 * s * t * c.x + t * t * p1.x;
        const double y = s * s * p0.y + 2 * s * t * c.y + t * t * p1.y;
        return std::hypot(x - px, y - py);
    };
    double bestT = 0, span = 1;
    for (int round = 0; round < 6; ++round) {
        const double lo = std::max(0.0, bestT - span), hi = std::min(1.0, bestT + span);
        for (int i = 0; i <= 1000; ++i) {
            const double t = lo + (hi - lo) * i / 1000;
            if (distanceAt(t) < distanceAt(bestT)) bestT = t;
        }
        span /= 500;
    }
    return distanceAt(bestT);
}

TEST(ShapeBuilder, LargeDeltasSplitIntoRecordsThatFitTheBitCount) {
    const Point start{-1000000, 2000000}, lineEnd{1000000, -1500000};
    const Point control{-2000000, 0}, anchor{3000000, 900000};
    ShapeBuilder s;
    s.moveTo(start.x, start.y).lineTo(lineEnd.x, lineEnd.y).curveTo(control.x, control.y, anchor.x, anchor.y);
    const DecodedShape d = decode(s.body(), true);
    expectComplete(d);
    ASSERT_FALSE(d.path.empty());
    EXPECT_EQ(d.path[0], "move -1000000 2000000");

    size_t lines = 0, curves = 0;
    for (const DecodedEdge& e : d.edges) {
        EXPECT_LE(e.bits, 17);
        if (e.form == 'c') {
            ++curves;
            // Every piece stays on the original curve: its ends and its own mid-point.
            const double midX = 0.25 * e.from.x + 0.5 * e.control.x + 0.25 * e.to.x;
            const double midY = 0.25 * e.from.y + 0.5 * e.control.y + 0.25 * e.to.y;
            EXPECT_LT(distanceToCurve(lineEnd, control, anchor, e.to.x, e.to.y), 2.0);
            EXPECT_LT(distanceToCurve(lineEnd, control, anchor, midX, midY), 2.0);
        } else {
            ++lines;
            EXPECT_EQ(curves, 0u) << "line pieces come first";
            const double cross = double(e.to.x - start.x) * (lineEnd.y - start.y) -
                                 double(e.to.y - start.y) * (lineEnd.x - start.x);
            EXPECT_LT(std::abs(cross) / std::hypot(lineEnd.x - start.x, lineEnd.y - start.y), 1.0);
        }
    }
    // 3.5 million twips in pieces of at most 65536.
    EXPECT_GE(lines, 54u);
    EXPECT_GE(curves, 2u);
    ASSERT_GT(lines, 0u);
    EXPECT_EQ(d.edges[lines - 1].to, lineEnd);
    EXPECT_EQ(d.edges.back().to, anchor);
}

TEST(ShapeBuilder, CountsFrom255UseTheEscape) {
    for (uint32_t count : {254u, 255u, 300u}) {
        SCOPED_TRACE(count);
        ShapeBuilder s(22);
        for (uint32_t i = 1; i <= count; ++i) {
            EXPECT_EQ(s.addSolidFill(packRGBA(i & 0xFF, i >> 8, 7, 255)), static_cast<int>(i));
            EXPECT_EQ(s.addLineStyle(static_cast<uint16_t>(i), kGreen), static_cast<int>(i));
        }
        s.setFill0(count).setLine(count).rectangle(0, 0, 10, 10);
        const ByteWriter body = s.body();
        EXPECT_EQ(body.data()[0], count < 255 ? count : 0xFFu);
        const DecodedShape d = decode(body, false);
        expectComplete(d);
        ASSERT_EQ(d.tables[0].fills.size(), count);
        ASSERT_EQ(d.tables[0].lines.size(), count);
        EXPECT_EQ(d.tables[0].fills.back().color, packRGBA(count & 0xFF, count >> 8, 7, 255));
        EXPECT_EQ(d.tables[0].lines.back().width, count);
        EXPECT_EQ(d.tables[0].fillBits, count < 256 ? 8 : 9);
        EXPECT_EQ(d.tables[0].lineBits, count < 256 ? 8 : 9);
        ASSERT_GE(d.path.size(), 3u);
        EXPECT_EQ(d.path[1], "fill0 " + std::to_string(count));
        EXPECT_EQ(d.path[2], "line-style " + std::to_string(count));
    }
}

// Malformed shapes name styles the table lacks; the index must still reach the reader whole.
TEST(ShapeBuilder, AnIndexBeyondTheTableWidensTheBitCount) {
    ShapeBuilder s;
    s.addSolidFill(kRed);
    s.setFill0(5).setLine(2).moveTo(1, 1).lineTo(2, 2);
    const DecodedShape d = decode(s.body(), true);
    expectComplete(d);
    EXPECT_EQ(d.tables[0].fillBits, 3);
    EXPECT_EQ(d.tables[0].lineBits, 2);
    EXPECT_EQ(d.path, (std::vector<std::string>{"move 1 1", "fill0 5", "line-style 2", "line 2 2"}));
}

TEST(ShapeBuilder, NewStylesWriteTheirTablesWhereTheyWereStarted) {
    ShapeBuilder s(22);
    EXPECT_EQ(s.addSolidFill(kRed), 1);
    s.setFill0(1).rectangle(0, 0, 100, 100).setFill0(0);
    s.newStyles();
    EXPECT_EQ(s.addSolidFill(kGreen), 1);
    EXPECT_EQ(s.addSolidFill(kBlue), 2);
    EXPECT_EQ(s.addLineStyle(20, kRed), 1);
    s.setFill1(2).setLine(1).moveTo(500, 500).lineTo(600, 600);

    const DecodedShape d = decode(s.body(), false);
    expectComplete(d);
    ASSERT_EQ(d.tables.size(), 2u);
    ASSERT_EQ(d.tables[0].fills.size(), 1u);
    EXPECT_EQ(d.tables[0].fills[0].color, asStored(kRed, 22));
    EXPECT_TRUE(d.tables[0].lines.empty());
    EXPECT_EQ(d.tables[0].fillBits, 1);
    EXPECT_EQ(d.tables[0].lineBits, 0);
    ASSERT_EQ(d.tables[1].fills.size(), 2u);
    EXPECT_EQ(d.tables[1].fills[1].color, asStored(kBlue, 22));
    ASSERT_EQ(d.tables[1].lines.size(), 1u);
    EXPECT_EQ(d.tables[1].fillBits, 2);
    EXPECT_EQ(d.tables[1].lineBits, 1);
    // A record's fields in reading order: the move-to comes first.
    const std::vector<std::string> expected = {"move 0 0",     "fill0 1",  "line 100 0",   "line 100 100",
                                               "line 0 100",   "line 0 0", "fill0 0",      "new-styles",
                                               "move 500 500", "fill1 2",  "line-style 1", "line 600 600"};
    EXPECT_EQ(d.path, expected);
    // An index set before the new tables keeps its own record: inside the new-styles record it would
    // name an entry of the new table.
    EXPECT_EQ(d.styleFlags, (std::vector<uint32_t>{0x03, 0x02, 0x10, 0x0D}));
}

TEST(ShapeBuilder, GradientAndBitmapFillsWriteEveryField) {
    const Matrix skewed{2 * kFixedOne, 100, -100, kFixedOne / 2, 1500, -1500};
    const Matrix scaled = matrixScale(20 * kFixedOne, 20 * kFixedOne);
    std::vector<GradientEntry> nine;
    for (uint32_t i = 0; i < 9; ++i)
        nine.push_back({static_cast<uint8_t>(i * 31), packRGBA(i, 2 * i, 3 * i, 200 - i)});
    for (int code : {2, 32}) {
        SCOPED_TRACE(code);
        ShapeBuilder s(code);
        EXPECT_EQ(s.addLinearGradient(skewed, nine), 1);
        EXPECT_EQ(s.addRadialGradient(Matrix{}, {{0, kRed}, {255, kBlue}}), 2);
        EXPECT_EQ(s.addBitmapFill(7, scaled, ShapeBuilder::kClippedBitmapNoSmoothing), 3);
        EXPECT_EQ(s.addBitmapFill(8, Matrix{}), 4);
        s.setFill0(3).rectangle(0, 0, 20, 20);
        const DecodedShape d = decode(s.body(), s.hasAlpha());
        expectComplete(d);
        const std::vector<DecodedFill>& fills = d.tables[0].fills;
        ASSERT_EQ(fills.size(), 4u);
        EXPECT_EQ(fills[0].type, 0x10u);
        EXPECT_EQ(fills[0].matrix, skewed);
        ASSERT_EQ(fills[0].entries.size(), 9u);
        for (uint32_t i = 0; i < 9; ++i) {
            EXPECT_EQ(fills[0].entries[i].first, nine[i].ratio);
            EXPECT_EQ(fills[0].entries[i].second, asStored(nine[i].color, code));
        }
        EXPECT_EQ(fills[1].type, 0x12u);
        EXPECT_EQ(fills[1].matrix, Matrix{});
        ASSERT_EQ(fills[1].entries.size(), 2u);
        EXPECT_EQ(fills[1].entries[1], (std::pair<uint32_t, RGBA>{255, asStored(kBlue, code)}));
        EXPECT_EQ(fills[2].type, 0x43u);
        EXPECT_EQ(fills[2].bitmapId, 7u);
        EXPECT_EQ(fills[2].matrix, scaled);
        EXPECT_EQ(fills[3].type, 0x41u);
        EXPECT_EQ(fills[3].bitmapId, 8u);
    }
}

TEST(ShapeBuilder, BoundsCoverEveryPointAndHalfTheWidestLine) {
    struct Case {
        const char* name;
        void (*draw)(ShapeBuilder&);
        Rect bounds;
    };
    const Case cases[] = {
        {"nothing drawn", [](ShapeBuilder&) {}, Rect{0, 0, 0, 0}},
        {"control points count",
         [](ShapeBuilder& s) { s.moveTo(-100, 50).lineTo(200, 50).curveTo(300, 400, 100, 120); },
         Rect{-100, 300, 50, 400}},
        {"the pen starts at the origin", [](ShapeBuilder& s) { s.lineTo(100, 200); }, Rect{0, 100, 0, 200}},
        {"widest line of any table, half rounded up",
         [](ShapeBuilder& s) {
             s.addLineStyle(40, kRed);
             s.newStyles();
             s.addLineStyle(101, kRed);
             s.moveTo(-100, 50).lineTo(200, 50).curveTo(300, 400, 100, 120);
         },
         Rect{-151, 351, -1, 451}},
        {"a lone move-to", [](ShapeBuilder& s) { s.moveTo(-30, -40); }, Rect{-30, -30, -40, -40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShapeBuilder s;
        c.draw(s);
        EXPECT_EQ(s.bounds(), c.bounds);
    }
}

TEST(ShapeBuilder, ConveniencesDrawClosedPaths) {
    ShapeBuilder s;
    s.rectangle(10, 20, 300, 400).polygon({{0, 0}, {100, 0}, {50, 80}});
    const DecodedShape d = decode(s.body(), true);
    expectComplete(d);
    const std::vector<std::string> expected = {"move 10 20",  "line 310 20", "line 310 420",
                                               "line 10 420", "line 10 20",  "move 0 0",
                                               "line 100 0",  "line 50 80",  "line 0 0"};
    EXPECT_EQ(d.path, expected);

    const Point centre{1000, -500};
    const double r = 400;
    ShapeBuilder c;
    c.circle(centre.x, centre.y, 400);
    const DecodedShape circle = decode(c.body(), true);
    expectComplete(circle);
    ASSERT_FALSE(circle.path.empty());
    EXPECT_EQ(circle.path[0], "move 1400 -500");
    ASSERT_EQ(circle.edges.size(), 8u);
    EXPECT_EQ(circle.edges.back().to, (Point{1400, -500}));
    auto radius = [&](double x, double y) { return std::hypot(x - centre.x, y - centre.y); };
    for (const DecodedEdge& e : circle.edges) {
        EXPECT_EQ(e.form, 'c');
        EXPECT_NEAR(radius(e.to.x, e.to.y), r, 1.0);
        EXPECT_NEAR(radius(e.control.x, e.control.y), r / std::cos(std::numbers::pi / 8), 1.0);
        EXPECT_NEAR(radius(0.25 * e.from.x + 0.5 * e.control.x + 0.25 * e.to.x,
                           0.25 * e.from.y + 0.5 * e.control.y + 0.25 * e.to.y),
                    r, 2.0);
    }
    // The control points lie on the tangents, no further out than the anchors.
    EXPECT_EQ(c.bounds(), (Rect{600, 1400, -900, -100}));
}

TEST(ShapeBuilder, GlyphBodyHasOneFillBitAndNoTables) {
    ShapeBuilder g;
    g.addSolidFill(kRed);
    g.setFill1(1).polygon({{0, 0}, {100, 0}, {0, -100}});
    g.newStyles();
    g.setFill0(1).moveTo(5, 5).lineTo(6, 6);
    const ByteWriter body = g.glyphBody();
    EXPECT_EQ(body.data()[0] >> 4, 1);  // fill bits, then line bits 0
    const DecodedShape d = decode(body, true, true);
    expectComplete(d);
    EXPECT_EQ(d.tables[0].fillBits, 1);
    EXPECT_EQ(d.tables[0].lineBits, 0);
    const std::vector<std::string> expected = {"move 0 0", "fill1 1",  "line 100 0", "line 0 -100",
                                               "line 0 0", "move 5 5", "fill0 1",    "line 6 6"};
    EXPECT_EQ(d.path, expected);
}

TEST(ShapeBuilder, DefineShapeWritesTheFormIdBoundsAndBody) {
    ShapeBuilder s(22);
    // Enough styles for the long tag header.
    for (int i = 0; i < 30; ++i)
        s.addSolidFill(kGreen);
    s.addLineStyle(60, kBlue);
    s.setFill0(30).setLine(1).circle(0, 0, 1000);
    TagList tags;
    defineShape(tags, 9, s);

    TagReader r(tags.bytes().data(), tags.bytes().data() + tags.bytes().size());
    EXPECT_EQ(r.readTagHeader(r.end), 22);
    EXPECT_EQ(r.readU16(), 9);
    EXPECT_EQ(r.readRect(), s.bounds());
    EXPECT_EQ(s.bounds(), (Rect{-1030, 1030, -1030, 1030}));
    const std::vector<uint8_t> rest(r.here(), r.buffer + r.end);
    EXPECT_EQ(rest, s.body().data());
}

}  // namespace
}  // namespace brainmark
