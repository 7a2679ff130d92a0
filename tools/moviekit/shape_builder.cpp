#include "tools/moviekit/shape_builder.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "format/shape_records.h"

namespace brainmark {

namespace {

// An edge's bit count is u(4) + 2, so one record holds deltas of at most 17 signed bits.
constexpr int64_t kEdgeMin = -(int64_t{1} << 16);
constexpr int64_t kEdgeMax = (int64_t{1} << 16) - 1;
// Index bit counts are 4-bit fields.
constexpr int kMaxIndexBits = 15;

bool fitsEdge(int64_t v) {
    return v >= kEdgeMin && v <= kEdgeMax;
}

// The fewest pieces that could hold the deltas; the callers add pieces while one still overflows.
int64_t firstPieceCount(std::initializer_list<int64_t> deltas) {
    int64_t longest = 0;
    for (int64_t d : deltas) {
        longest = std::max(longest, d < 0 ? -d : d);
    }
    return std::max<int64_t>(1, (longest + kEdgeMax) / (kEdgeMax + 1));
}

int edgeBits(std::initializer_list<int32_t> values) {
    return std::max(2, ByteWriter::signedBits(values));
}

void writeCount(ByteWriter& out, uint32_t count) {
    if (count < 0xFF) {
        out.u8(count);
    } else {
        out.u8(0xFF).u16(count);
    }
}

}  // namespace

ShapeBuilder::ShapeBuilder(int code) : code_(code), tables_(1) {}

int ShapeBuilder::addSolidFill(RGBA color) {
    StyleTable& table = tables_.back();
    table.fills.u8(0x00).color(color, hasAlpha());
    return static_cast<int>(++table.fillCount);
}

int ShapeBuilder::addGradient(uint8_t type, const Matrix& matrix, const std::vector<GradientEntry>& entries) {
    StyleTable& table = tables_.back();
    const size_t count = std::min<size_t>(entries.size(), 0xFF);
    table.fills.u8(type).matrix(matrix).u8(static_cast<uint32_t>(count));
    for (size_t i = 0; i < count; ++i)
        table.fills.u8(entries[i].ratio).color(entries[i].color, hasAlpha());
    return static_cast<int>(++table.fillCount);
}

int ShapeBuilder::addLinearGradient(const Matrix& matrix, const std::vector<GradientEntry>& entries) {
    return addGradient(kLinearGradient, matrix, entries);
}

int ShapeBuilder::addRadialGradient(const Matrix& matrix, const std::vector<GradientEntry>& entries) {
    return addGradient(kRadialGradient, matrix, entries);
}

int ShapeBuilder::addBitmapFill(uint16_t bitmapId, const Matrix& matrix, uint8_t type) {
    StyleTable& table = tables_.back();
    table.fills.u8(type).u16(bitmapId).matrix(matrix);
    return static_cast<int>(++table.fillCount);
}

int ShapeBuilder::addLineStyle(uint16_t widthTwips, RGBA color) {
    StyleTable& table = tables_.back();
    table.lines.u16(widthTwips).color(color, hasAlpha());
    widestLine_ = std::max<uint32_t>(widestLine_, widthTwips);
    return static_cast<int>(++table.lineCount);
}

// The open style record that can take the field, or a new one. A field already present starts a new
// record, so every call stays visible to the reader; a new-styles record takes nothing more, because
// its indices would be written with the old bit counts.
ShapeBuilder::Record& ShapeBuilder::styleRecord(uint32_t flag) {
    if (records_.empty() || records_.back().kind != Kind::Style ||
        (records_.back().flags & (flag | ShapeRecordFlags::kNewStyles))) {
        records_.push_back(Record{});
    }
    Record& record = records_.back();
    record.flags |= flag;
    return record;
}

void ShapeBuilder::include(int64_t x, int64_t y) {
    rectIncludePoint(points_, Point{static_cast<int32_t>(x), static_cast<int32_t>(y)});
}

ShapeBuilder& ShapeBuilder::moveTo(int32_t x, int32_t y) {
    Record& record = styleRecord(ShapeRecordFlags::kMoveTo);
    record.x = x;
    record.y = y;
    penX_ = x;
    penY_ = y;
    include(x, y);
    return *this;
}

ShapeBuilder& ShapeBuilder::lineTo(int32_t x, int32_t y) {
    include(penX_, penY_);
    include(x, y);
    const int64_t dx = int64_t{x} - penX_;
    const int64_t dy = int64_t{y} - penY_;
    // Equal pieces along the line, as few as hold every delta (the range is one wider below zero).
    std::vector<Record> split;
    for (int64_t pieces = firstPieceCount({dx, dy});; ++pieces) {
        split.clear();
        bool fits = true;
        int64_t fromX = penX_, fromY = penY_;
        for (int64_t i = 1; i <= pieces && fits; ++i) {
            const int64_t toX = penX_ + dx * i / pieces;
            const int64_t toY = penY_ + dy * i / pieces;
            fits = fitsEdge(toX - fromX) && fitsEdge(toY - fromY);
            Record record;
            record.kind = Kind::Straight;
            record.x = static_cast<int32_t>(toX - fromX);
            record.y = static_cast<int32_t>(toY - fromY);
            split.push_back(record);
            fromX = toX;
            fromY = toY;
        }
        if (fits) break;
    }
    records_.insert(records_.end(), split.begin(), split.end());
    penX_ = x;
    penY_ = y;
    return *this;
}

ShapeBuilder& ShapeBuilder::curveTo(int32_t controlX, int32_t controlY, int32_t anchorX, int32_t anchorY) {
    include(penX_, penY_);
    include(controlX, controlY);
    include(anchorX, anchorY);
    const double px = penX_, py = penY_;
    const double cx = controlX, cy = controlY;
    const double ax = anchorX, ay = anchorY;
    // A piece over [t0, t1] has its control point at B(t0) + (t1 - t0) * B'(t0) / 2, so its deltas
    // shrink with the piece count; rounding may still push one over, hence the retry.
    std::vector<Record> split;
    const int64_t pieceCount = firstPieceCount({int64_t{controlX} - penX_, int64_t{controlY} - penY_,
                                                int64_t{anchorX} - controlX, int64_t{anchorY} - controlY});
    for (int64_t pieces = pieceCount;; ++pieces) {
        split.clear();
        bool fits = true;
        int64_t fromX = penX_, fromY = penY_;
        for (int64_t i = 0; i < pieces && fits; ++i) {
            const double t0 = static_cast<double>(i) / static_cast<double>(pieces);
            const double t1 = static_cast<double>(i + 1) / static_cast<double>(pieces);
            const double s0 = 1 - t0, s1 = 1 - t1;
            const double bx = s0 * s0 * px + 2 * s0 * t0 * cx + t0 * t0 * ax;
            const double by = s0 * s0 * py + 2 * s0 * t0 * cy + t0 * t0 * ay;
            const double h = t1 - t0;
            const int64_t ctrlX = std::llround(bx + h * (s0 * (cx - px) + t0 * (ax - cx)));
            const int64_t ctrlY = std::llround(by + h * (s0 * (cy - py) + t0 * (ay - cy)));
            const bool last = i + 1 == pieces;
            const int64_t toX = last ? anchorX : std::llround(s1 * s1 * px + 2 * s1 * t1 * cx + t1 * t1 * ax);
            const int64_t toY = last ? anchorY : std::llround(s1 * s1 * py + 2 * s1 * t1 * cy + t1 * t1 * ay);
            Record record;
            record.kind = Kind::Curve;
            fits = fitsEdge(ctrlX - fromX) && fitsEdge(ctrlY - fromY) && fitsEdge(toX - ctrlX) &&
                   fitsEdge(toY - ctrlY);
            record.x = static_cast<int32_t>(ctrlX - fromX);
            record.y = static_cast<int32_t>(ctrlY - fromY);
            record.anchorX = static_cast<int32_t>(toX - ctrlX);
            record.anchorY = static_cast<int32_t>(toY - ctrlY);
            split.push_back(record);
            fromX = toX;
            fromY = toY;
        }
        if (fits) break;
    }
    records_.insert(records_.end(), split.begin(), split.end());
    penX_ = anchorX;
    penY_ = anchorY;
    return *this;
}

ShapeBuilder& ShapeBuilder::setFill0(uint32_t index) {
    styleRecord(ShapeRecordFlags::kFill0).fill0 = index;
    tables_.back().highestFill = std::max(tables_.back().highestFill, index);
    return *this;
}

ShapeBuilder& ShapeBuilder::setFill1(uint32_t index) {
    styleRecord(ShapeRecordFlags::kFill1).fill1 = index;
    tables_.back().highestFill = std::max(tables_.back().highestFill, index);
    return *this;
}

ShapeBuilder& ShapeBuilder::setLine(uint32_t index) {
    styleRecord(ShapeRecordFlags::kLine).line = index;
    tables_.back().highestLine = std::max(tables_.back().highestLine, index);
    return *this;
}

ShapeBuilder& ShapeBuilder::newStyles() {
    Record record;
    record.flags = ShapeRecordFlags::kNewStyles;
    record.table = tables_.size();
    records_.push_back(record);
    tables_.emplace_back();
    return *this;
}

ShapeBuilder& ShapeBuilder::rectangle(int32_t x, int32_t y, int32_t width, int32_t height) {
    return moveTo(x, y).lineTo(x + width, y).lineTo(x + width, y + height).lineTo(x, y + height).lineTo(x, y);
}

ShapeBuilder& ShapeBuilder::circle(int32_t cx, int32_t cy, int32_t r) {
    // Anchors every 45 degrees on the circle; each control point on the bisecting ray, where the
    // tangents at the two anchors meet.
    const double step = std::numbers::pi / 4;
    const double controlRadius = r / std::cos(step / 2);
    auto at = [&](double angle, double radius) {
        return Point{static_cast<int32_t>(std::lround(cx + radius * std::cos(angle))),
                     static_cast<int32_t>(std::lround(cy + radius * std::sin(angle)))};
    };
    const Point start = at(0, r);
    moveTo(start.x, start.y);
    for (int k = 0; k < 8; ++k) {
        const Point control = at((k + 0.5) * step, controlRadius);
        const Point anchor = k == 7 ? start : at((k + 1) * step, r);
        curveTo(control.x, control.y, anchor.x, anchor.y);
    }
    return *this;
}

ShapeBuilder& ShapeBuilder::polygon(std::span<const Point> points) {
    if (points.empty()) return *this;
    moveTo(points[0].x, points[0].y);
    for (size_t i = 1; i < points.size(); ++i)
        lineTo(points[i].x, points[i].y);
    return lineTo(points[0].x, points[0].y);
}

void ShapeBuilder::writeTables(ByteWriter& out, const StyleTable& table) const {
    writeCount(out, table.fillCount);
    out.bytes(table.fills);
    writeCount(out, table.lineCount);
    out.bytes(table.lines);
}

void ShapeBuilder::writeRecords(ByteWriter& out, bool glyph) const {
    auto bitsFor = [](uint32_t count, uint32_t highest) {
        return std::min(kMaxIndexBits, ByteWriter::unsignedBits({count, highest}));
    };
    int fillBits = glyph ? 1 : bitsFor(tables_[0].fillCount, tables_[0].highestFill);
    int lineBits = glyph ? 0 : bitsFor(tables_[0].lineCount, tables_[0].highestLine);
    out.ubits(static_cast<uint32_t>(fillBits), 4).ubits(static_cast<uint32_t>(lineBits), 4);
    for (const Record& record : records_) {
        switch (record.kind) {
            case Kind::Style: {
                if (glyph && (record.flags & ShapeRecordFlags::kNewStyles)) break;
                out.ubits(0, 1).ubits(record.flags, 5);
                if (record.flags & ShapeRecordFlags::kMoveTo) {
                    const int bits = ByteWriter::signedBits({record.x, record.y});
                    out.ubits(static_cast<uint32_t>(bits), 5).sbits(record.x, bits).sbits(record.y, bits);
                }
                if (record.flags & ShapeRecordFlags::kFill0) out.ubits(record.fill0, fillBits);
                if (record.flags & ShapeRecordFlags::kFill1) out.ubits(record.fill1, fillBits);
                if (record.flags & ShapeRecordFlags::kLine) out.ubits(record.line, lineBits);
                if (record.flags & ShapeRecordFlags::kNewStyles) {
                    const StyleTable& table = tables_[record.table];
                    writeTables(out, table);
                    fillBits = bitsFor(table.fillCount, table.highestFill);
                    lineBits = bitsFor(table.lineCount, table.highestLine);
                    out.ubits(static_cast<uint32_t>(fillBits), 4).ubits(static_cast<uint32_t>(lineBits), 4);
                }
                break;
            }
            case Kind::Straight: {
                out.ubits(1, 1).ubits(1, 1);
                if (record.y == 0) {
                    const int bits = edgeBits({record.x});
                    out.ubits(static_cast<uint32_t>(bits - 2), 4)
                        .ubits(0, 1)
                        .ubits(0, 1)
                        .sbits(record.x, bits);
                } else if (record.x == 0) {
                    const int bits = edgeBits({record.y});
                    out.ubits(static_cast<uint32_t>(bits - 2), 4)
                        .ubits(0, 1)
                        .ubits(1, 1)
                        .sbits(record.y, bits);
                } else {
                    const int bits = edgeBits({record.x, record.y});
                    out.ubits(static_cast<uint32_t>(bits - 2), 4).ubits(1, 1);
                    out.sbits(record.x, bits).sbits(record.y, bits);
                }
                break;
            }
            case Kind::Curve: {
                const int bits = edgeBits({record.x, record.y, record.anchorX, record.anchorY});
                out.ubits(1, 1).ubits(0, 1).ubits(static_cast<uint32_t>(bits - 2), 4);
                out.sbits(record.x, bits)
                    .sbits(record.y, bits)
                    .sbits(record.anchorX, bits)
                    .sbits(record.anchorY, bits);
                break;
            }
        }
    }
    out.ubits(0, 6).alignBits();
}

ByteWriter ShapeBuilder::body() const {
    ByteWriter out;
    writeTables(out, tables_[0]);
    writeRecords(out, false);
    return out;
}

ByteWriter ShapeBuilder::glyphBody() const {
    ByteWriter out;
    writeRecords(out, true);
    return out;
}

Rect ShapeBuilder::bounds() const {
    if (points_.isEmpty()) return Rect{0, 0, 0, 0};
    // Rounded up, so an odd width still covers the stroke.
    return rectInset(points_, -static_cast<int32_t>((widestLine_ + 1) / 2));
}

TagList& defineShape(TagList& tags, uint16_t id, const ShapeBuilder& shape) {
    return tags.defineShape(shape.code(), id, shape.bounds(), shape.body());
}

}  // namespace brainmark
