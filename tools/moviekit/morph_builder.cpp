#include "tools/moviekit/morph_builder.h"

#include <algorithm>
#include <span>

namespace brainmark {

namespace {

void writeCount(ByteWriter& out, uint32_t count) {
    if (count < 0xFF) {
        out.u8(count);
    } else {
        out.u8(0xFF).u16(count);
    }
}

// A ShapeBuilder without styles writes two empty table counts before its bit counts and records.
constexpr size_t kEmptyTables = 2;

std::span<const uint8_t> records(const ByteWriter& body) {
    return std::span<const uint8_t>(body.data()).subspan(kEmptyTables);
}

Rect widened(const ShapeBuilder& shape, uint16_t widestLine) {
    return rectInset(shape.bounds(), -static_cast<int32_t>((widestLine + 1) / 2));
}

}  // namespace

int MorphBuilder::addSolidFill(RGBA startColor, RGBA endColor) {
    fills_.u8(0x00).color(startColor, true).color(endColor, true);
    return static_cast<int>(++fillCount_);
}

int MorphBuilder::addGradient(uint8_t type, const Matrix& startMatrix, const Matrix& endMatrix,
                              const std::vector<MorphGradientEntry>& entries) {
    const size_t count = std::min<size_t>(entries.size(), 0xFF);
    fills_.u8(type).matrix(startMatrix).matrix(endMatrix).u8(static_cast<uint32_t>(count));
    for (size_t i = 0; i < count; ++i) {
        const MorphGradientEntry& e = entries[i];
        fills_.u8(e.start.ratio).color(e.start.color, true).u8(e.end.ratio).color(e.end.color, true);
    }
    return static_cast<int>(++fillCount_);
}

int MorphBuilder::addLinearGradient(const Matrix& startMatrix, const Matrix& endMatrix,
                                    const std::vector<MorphGradientEntry>& entries) {
    return addGradient(ShapeBuilder::kLinearGradient, startMatrix, endMatrix, entries);
}

int MorphBuilder::addRadialGradient(const Matrix& startMatrix, const Matrix& endMatrix,
                                    const std::vector<MorphGradientEntry>& entries) {
    return addGradient(ShapeBuilder::kRadialGradient, startMatrix, endMatrix, entries);
}

int MorphBuilder::addBitmapFill(uint16_t bitmapId, const Matrix& startMatrix, const Matrix& endMatrix,
                                uint8_t type) {
    fills_.u8(type).u16(bitmapId).matrix(startMatrix).matrix(endMatrix);
    return static_cast<int>(++fillCount_);
}

int MorphBuilder::addLineStyle(uint16_t startWidth, uint16_t endWidth, RGBA startColor, RGBA endColor) {
    lines_.u16(startWidth).u16(endWidth).color(startColor, true).color(endColor, true);
    widestStart_ = std::max(widestStart_, startWidth);
    widestEnd_ = std::max(widestEnd_, endWidth);
    return static_cast<int>(++lineCount_);
}

ByteWriter MorphBuilder::body() const {
    ByteWriter tablesAndStart;
    writeCount(tablesAndStart, fillCount_);
    tablesAndStart.bytes(fills_);
    writeCount(tablesAndStart, lineCount_);
    tablesAndStart.bytes(lines_);
    tablesAndStart.bytes(records(start.body()));
    ByteWriter out;
    out.u32(endOffset.value_or(static_cast<uint32_t>(tablesAndStart.size())));
    out.bytes(tablesAndStart).bytes(records(end.body()));
    return out;
}

Rect MorphBuilder::startBounds() const {
    return widened(start, widestStart_);
}

Rect MorphBuilder::endBounds() const {
    return widened(end, widestEnd_);
}

TagList& defineMorphShape(TagList& tags, uint16_t id, const MorphBuilder& morph) {
    return tags.defineMorphShape(id, morph.startBounds(), morph.endBounds(), morph.body());
}

}  // namespace brainmark
