#include "render/shape_parser.h"

#include <cstring>

#include "format/character.h"
#include "format/dictionary.h"
#include "format/shape_records.h"
#include "render/bitmap_image.h"
#include "render/painters.h"
#include "render/rasterizer.h"
#include "render/stroker.h"
#include "support/memory.h"

namespace brainmark {

namespace {
constexpr int kShapeForm3 = 32;
constexpr uint8_t kGradientBit = 0x10;
constexpr uint8_t kBitmapBit = 0x40;

bool boundsNeedClipping(const Rect& b) {
    return !b.isEmpty() && (b.xmin < -EdgeBuilder::kClipLimit || b.xmax > EdgeBuilder::kClipLimit ||
                            b.ymin < -EdgeBuilder::kClipLimit || b.ymax > EdgeBuilder::kClipLimit);
}
}  // namespace

ShapeParser::ShapeParser(RenderPools& pools, const Dictionary* dictionary, const Matrix& device,
                         const ColorTransform& transform, Rasterizer* raster, int factor)
    : pools_(pools),
      dictionary_(dictionary),
      device_(device),
      transform_(transform),
      raster_(raster),
      factor_(factor) {}

ShapeParser::~ShapeParser() {
    if (fills_ != inlineFills_) systemFree(fills_);
    if (lines_ != inlineLines_) systemFree(lines_);
}

bool ShapeParser::growArrays(uint32_t fills, uint32_t lines) {
    if (fills > kInlineStyles) {
        if (fills_ != inlineFills_) systemFree(fills_);
        fills_ = static_cast<FillStyle**>(systemAllocateZeroed(sizeof(FillStyle*) * (fills + 1)));
        if (!fills_) {
            fills_ = inlineFills_;
            fillCount_ = 0;
            return false;
        }
    }
    if (lines > kInlineStyles) {
        if (lines_ != inlineLines_) systemFree(lines_);
        lines_ = static_cast<LineEntry*>(systemAllocateZeroed(sizeof(LineEntry) * (lines + 1)));
        if (!lines_) {
            lines_ = inlineLines_;
            lineCount_ = 0;
            return false;
        }
    }
    return true;
}

FillStyle* ShapeParser::newStyle(ShapeBuild& out, uint32_t index) {
    void* memory = pools_.styles.allocate();
    if (!memory) return nullptr;
    auto* style = new (memory) FillStyle;
    style->orderKey = (styleBase_ + index) & 0xFFFF;
    style->next = out.styles;
    out.styles = style;
    return style;
}

void ShapeParser::readColor(FillStyle& style) {
    setColor(style, reader_.readColorChannels(hasAlpha));
}

void ShapeParser::setColor(FillStyle& style, ColorChannels c) {
    if (transform_.flags) c = cxformApply(transform_, c);
    style.color = premultiplied(c);
    style.transparent = c.alpha != 255;
}

void ShapeParser::prepare(FillStyle& style) {
    if (raster_) prepareFillStyle(style, *raster_, device_);
}

// Reads one fill style; false when the record ran past its tag.
bool ShapeParser::readFillStyle(FillStyle& style) {
    uint8_t type = reader_.readU8();
    if (type & kGradientBit) {
        GradientFill& g = startGradient(style, type);
        g.matrix = reader_.readMatrix();
        uint32_t count = reader_.readU8();
        // Only 8 entries fit; longer gradients are read whole and keep their first 8.
        for (uint32_t i = 0; i < count; ++i) {
            uint8_t ratio = reader_.readU8();
            RGBA color = reader_.readColor(hasAlpha);
            if (i >= GradientFill::kMaxEntries) continue;
            g.ratios[i] = ratio;
            g.colors[i] = color;
            if ((color >> 24) != 255) style.transparent = true;
        }
        finishGradient(style, count);
    } else if (type & kBitmapBit) {
        style.color = ColorChannels{0, 0, 255, 255};
        uint16_t id = reader_.readU16();
        style.bitmap.matrix = reader_.readMatrix();
        Character* bitmap = dictionary_ ? dictionary_->findCharacter(id) : nullptr;
        if (bitmap && bitmap->kind == CharacterKind::Bitmap) {
            style.kind = FillKind::Bitmap;
            style.bitmap.type = type;
            // Masks draw no colour, so their bitmaps need no pixels.
            style.bitmap.bitmap = clipLayer ? nullptr : bitmapImageFor(*bitmap);
            style.bitmap.transform = transform_;
        }
    } else {
        readColor(style);
    }
    return !reader_.overrun;
}

GradientFill& ShapeParser::startGradient(FillStyle& style, uint8_t type) {
    style.kind = FillKind::Gradient;
    style.color = ColorChannels{0, 0, 255, 255};
    GradientFill& g = style.gradient;
    g.type = type == GradientFill::kRadial ? GradientFill::kRadial : GradientFill::kLinear;
    return g;
}

// The gradient's entries are read: keep at most kMaxEntries, and colour-transform them.
void ShapeParser::finishGradient(FillStyle& style, uint32_t count) {
    GradientFill& g = style.gradient;
    g.entryCount =
        static_cast<uint8_t>(count < GradientFill::kMaxEntries ? count : GradientFill::kMaxEntries);
    if (g.entryCount == 0) {
        style.kind = FillKind::Solid;  // nothing to ramp: the placeholder colour
        style.transparent = false;
    } else if (transform_.flags) {
        cxformApply(transform_, std::span<RGBA>(g.colors, g.entryCount));
        if (transform_.alphaMul < 256 || transform_.alphaAdd < 0) style.transparent = true;
    }
}

int32_t ShapeParser::readLineStyle(FillStyle& style) {
    int32_t width = matrixTransformWidth(device_, reader_.readU16());
    readColor(style);
    return width;
}

uint32_t ShapeParser::readStyleCount() {
    uint32_t count = reader_.readU8();
    return count == 0xFF ? reader_.readU16() : count;
}

// Shapes and morphs share the tables' layout and its rules: a style that runs past the tag ends the
// tables (masks included), and masks prepare no painters.
bool ShapeParser::readStyleTables(ShapeBuild& out) {
    if (!beginStyleTables()) return false;
    reader_.alignBits();
    uint32_t fills = readStyleCount();
    if (!growArrays(fills, 0)) return false;
    fillCount_ = 0;
    fills_[0] = nullptr;
    for (uint32_t i = 1; i <= fills; ++i) {
        FillStyle* style = newStyle(out, i);
        if (!style) return false;
        fills_[i] = style;
        fillCount_ = i;
        bool complete = readFill(*style);
        if (!clipLayer) prepare(*style);
        if (!complete) return false;
    }
    uint32_t lines = readStyleCount();
    if (!growArrays(0, lines)) return false;
    lineCount_ = 0;
    lines_[0] = LineEntry{nullptr, 0};
    for (uint32_t i = 1; i <= lines; ++i) {
        FillStyle* style = newStyle(out, fillCount_ + i);
        if (!style) return false;
        int32_t width = readLine(*style);
        lines_[i] = LineEntry{style, width};
        lineCount_ = i;
        if (!clipLayer) prepare(*style);
        if (reader_.overrun) return false;
    }
    return finishStyleTables(out);
}

bool ShapeParser::finishStyleTables(ShapeBuild& out) {
    reader_.alignBits();
    fillBits_ = static_cast<int>(reader_.readUBits(4));
    lineBits_ = static_cast<int>(reader_.readUBits(4));
    if (clipLayer && !applyClipLayer(out)) return false;
    return !reader_.overrun;
}

// A mask contributes only its filled area, as one clip layer shared by all its tables.
bool ShapeParser::applyClipLayer(ShapeBuild& out) {
    if (!clipStyle_) {
        clipStyle_ = newStyle(out, 0);
        if (!clipStyle_) return false;
        clipStyle_->kind = FillKind::Clip;
        clipStyle_->transparent = true;
        clipStyle_->orderKey = 0;
        clipStyle_->prepared = true;
    }
    for (uint32_t i = 1; i <= fillCount_; ++i)
        fills_[i] = clipStyle_;
    for (uint32_t i = 1; i <= lineCount_; ++i)
        lines_[i] = LineEntry{nullptr, 0};
    return true;
}

void ShapeParser::buildShape(const Character& shape, const Rect& deviceBounds, ShapeBuild& out) {
    reader_ = shape.reader();
    if (shape.tagCode == kShapeForm3) hasAlpha = true;
    build(deviceBounds, out);
}

void ShapeParser::build(const Rect& deviceBounds, ShapeBuild& out) {
    EdgeBuilder builder(pools_.edges, out.edges);
    builder.clipping = boundsNeedClipping(deviceBounds);
    builder_ = &builder;
    if (readStyleTables(out)) {
        Stroker stroker(builder, factor_);
        walkRecords(out, &stroker);
    }
    builder_ = nullptr;
}

void ShapeParser::buildOutline(TagReader& reader, FillStyle* fill, const Rect& deviceBounds,
                               ShapeBuild& out) {
    reader_ = reader;
    EdgeBuilder builder(pools_.edges, out.edges);
    builder.clipping = boundsNeedClipping(deviceBounds);
    builder_ = &builder;
    reader_.alignBits();
    fillBits_ = static_cast<int>(reader_.readUBits(4));
    lineBits_ = static_cast<int>(reader_.readUBits(4));
    fillCount_ = 1;
    fills_[0] = nullptr;
    fills_[1] = fill;
    lineCount_ = 0;
    walkRecords(out, nullptr);
    builder_ = nullptr;
    reader = reader_;
}

void ShapeParser::walkRecords(ShapeBuild& out, Stroker* stroker) {
    EdgeBuilder& builder = *builder_;
    Point pen;
    Point devicePen = matrixTransformPoint(device_, pen);
    uint32_t fill0 = 0, fill1 = 0, line = 0;
    FillStyle* fillA = nullptr;
    FillStyle* fillB = nullptr;
    EdgeRule rule = EdgeRule::ToggleA;
    bool strokeOpen = false;
    auto closeStroke = [&] {
        if (strokeOpen) stroker->endStroke();
        strokeOpen = false;
    };

    while (!reader_.overrun) {
        if (reader_.readUBits(1)) {
            Curve edge = readShapeEdge(reader_, device_, pen, devicePen);
            if (reader_.overrun) break;
            pairEdge(edge);
            if (fillA) builder.emit(edge, fillA, fillB, rule);
            if (strokeOpen) stroker->addSegment(edge);
            continue;
        }
        uint32_t flags = reader_.readUBits(5);
        if (flags == 0 || reader_.overrun) break;
        if (flags & ShapeRecordFlags::kMoveTo) {
            int bits = static_cast<int>(reader_.readUBits(5));
            pen.x = reader_.readSBits(bits);
            pen.y = reader_.readSBits(bits);
            devicePen = matrixTransformPoint(device_, pen);
        }
        if (flags & ShapeRecordFlags::kFill0) fill0 = reader_.readUBits(fillBits_);
        if (flags & ShapeRecordFlags::kFill1) fill1 = reader_.readUBits(fillBits_);
        if (flags & ShapeRecordFlags::kLine) line = reader_.readUBits(lineBits_);
        if (flags & ShapeRecordFlags::kNewStyles) {
            closeStroke();
            styleBase_ += fillCount_ + lineCount_;
            if (!readStyleTables(out)) break;
        }
        if (reader_.overrun) break;
        if (flags & (ShapeRecordFlags::kFill0 | ShapeRecordFlags::kFill1)) {
            // An index beyond the current table means no fill.
            fillA = fill0 <= fillCount_ ? fills_[fill0] : nullptr;
            fillB = fill1 <= fillCount_ ? fills_[fill1] : nullptr;
            if (morphRules_ && fill0 == fill1) fillB = nullptr;
            if (!fillA) {
                fillA = fillB;
                fillB = nullptr;
            }
            rule = fillB ? EdgeRule::ToggleBoth : (windingFills ? EdgeRule::Winding : EdgeRule::ToggleA);
        }
        if (stroker && (flags & (ShapeRecordFlags::kMoveTo | ShapeRecordFlags::kLine))) {
            closeStroke();
            const LineEntry* entry = line <= lineCount_ ? &lines_[line] : nullptr;
            if (entry && entry->style && (!morphRules_ || entry->width > 0)) {
                stroker->beginStroke(entry->style, entry->width);
                strokeOpen = true;
            }
        }
    }
    closeStroke();
}

Curve readShapeEdge(TagReader& reader, const Matrix& device, Point& pen, Point& devicePen) {
    Curve edge;
    if (reader.readUBits(1)) {
        int bits = static_cast<int>(reader.readUBits(4)) + 2;
        Point delta;
        if (reader.readUBits(1)) {
            delta.x = reader.readSBits(bits);
            delta.y = reader.readSBits(bits);
        } else if (reader.readUBits(1)) {
            delta.y = reader.readSBits(bits);
        } else {
            delta.x = reader.readSBits(bits);
        }
        pen = Point{wrapAdd(pen.x, delta.x), wrapAdd(pen.y, delta.y)};
        Point next = matrixTransformPoint(device, pen);
        edge = curveFromLine(devicePen, next);
        devicePen = next;
    } else {
        int bits = static_cast<int>(reader.readUBits(4)) + 2;
        int32_t cdx = reader.readSBits(bits);
        int32_t cdy = reader.readSBits(bits);
        int32_t adx = reader.readSBits(bits);
        int32_t ady = reader.readSBits(bits);
        Point control{wrapAdd(pen.x, cdx), wrapAdd(pen.y, cdy)};
        pen = Point{wrapAdd(control.x, adx), wrapAdd(control.y, ady)};
        Point next = matrixTransformPoint(device, pen);
        edge = curveFromPoints(devicePen, matrixTransformPoint(device, control), next);
        devicePen = next;
    }
    return edge;
}

void releaseShapeBuild(RenderPools& pools, ShapeBuild& build) {
    releaseEdges(pools.edges, build.edges);
    while (FillStyle* style = build.styles) {
        build.styles = style->next;
        releaseFillStyle(*style);
        style->~FillStyle();
        pools.styles.release(style);
    }
}

bool hitTestShapeBuild(const ShapeBuild& build, Point p) {
    for (const Edge* e = build.edges; e; e = e->next) {
        if (p.y < e->y0 || p.y >= e->y1 || !e->fillA) continue;
        Curve curve{Point{e->x0, e->y0}, Point{e->cx, e->cy}, Point{e->x1, e->y1}, e->isLine};
        if (curveCrossings(curve, p) == 0) continue;
        switch (e->rule) {
            case EdgeRule::ToggleBoth:
                e->fillA->inside ^= 1;
                if (e->fillB) e->fillB->inside ^= 1;
                break;
            case EdgeRule::ToggleA:
                e->fillA->inside ^= 1;
                break;
            case EdgeRule::Winding:
                e->fillA->inside += e->direction;
                break;
        }
    }
    bool hit = false;
    for (FillStyle* s = build.styles; s; s = s->next) {
        hit |= s->inside != 0;
        s->inside = 0;
    }
    return hit;
}

}  // namespace brainmark
