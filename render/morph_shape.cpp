#include "render/morph_shape.h"

#include "format/character.h"
#include "format/shape_records.h"
#include "format/tag_reader.h"
#include "geometry/fixed.h"

namespace brainmark {

namespace {
constexpr uint8_t kGradientBit = 0x10;
constexpr uint8_t kBitmapBit = 0x40;

// s + r (e - s) for a 16.16 fraction r, rounded half up as fixedMul does; the difference is taken over
// 64 bits, so values from a malformed movie blend without overflow and the result stays between them.
int32_t blend(int32_t s, int32_t e, Fixed r) {
    const int64_t product = int64_t{r} * (int64_t{e} - s);
    return static_cast<int32_t>(s + (product >> 16) + ((product >> 15) & 1));
}

Point blend(Point s, Point e, Fixed r) {
    return Point{blend(s.x, e.x, r), blend(s.y, e.y, r)};
}

Matrix blend(const Matrix& s, const Matrix& e, Fixed r) {
    return Matrix{blend(s.a, e.a, r), blend(s.b, e.b, r),   blend(s.c, e.c, r),
                  blend(s.d, e.d, r), blend(s.tx, e.tx, r), blend(s.ty, e.ty, r)};
}

ColorChannels blend(ColorChannels s, ColorChannels e, Fixed r) {
    auto channel = [r](uint16_t from, uint16_t to) { return static_cast<uint16_t>(blend(from, to, r)); };
    return ColorChannels{channel(s.blue, e.blue), channel(s.green, e.green), channel(s.red, e.red),
                         channel(s.alpha, e.alpha)};
}

RGBA blendPacked(RGBA s, RGBA e, Fixed r) {
    RGBA result = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        result |= static_cast<RGBA>(blend((s >> shift) & 0xFF, (e >> shift) & 0xFF, r)) << shift;
    }
    return result;
}

// Reads the morph tables into the shape parser's style arrays and walks the start shape's records;
// every edge is paired with the end shape's next edge and blended before it is filled and stroked.
class MorphShapeParser : public ShapeParser {
  public:
    MorphShapeParser(RenderPools& pools, const Dictionary* dictionary, const Matrix& device,
                     const ColorTransform& transform, Rasterizer* raster, int factor, uint16_t ratio)
        : ShapeParser(pools, dictionary, device, transform, raster, factor), ratio_(ratio) {
        morphRules_ = true;
        hasAlpha = true;
    }

    void buildMorph(const Character& morph, ShapeBuild& out);

  protected:
    bool beginStyleTables() override;
    bool readFill(FillStyle& style) override;
    int32_t readLine(FillStyle& style) override;
    void pairEdge(Curve& edge) override;

  private:
    bool nextEndEdge(Curve& edge);

    Fixed ratio_;
    bool tablesRead_ = false;
    // The end shape: its own cursor, limited to the tag, and pen.
    TagReader end_;
    Point endPen_;
    Point endDevicePen_;
    int endFillBits_ = 0;
    int endLineBits_ = 0;
    bool endExhausted_ = false;
};

void MorphShapeParser::buildMorph(const Character& morph, ShapeBuild& out) {
    reader_ = morph.reader();
    uint32_t endOffset = reader_.readU32();
    end_ = reader_;
    end_.skip(endOffset);  // an offset beyond the tag leaves the end shape empty
    endFillBits_ = static_cast<int>(end_.readUBits(4));
    endLineBits_ = static_cast<int>(end_.readUBits(4));
    endDevicePen_ = matrixTransformPoint(device_, endPen_);
    // Blended points lie within the union of the two bounds at every ratio.
    build(rectUnion(matrixTransformRect(device_, morph.bounds),
                    matrixTransformRect(device_, morph.morph.endBounds)),
          out);
}

bool MorphShapeParser::readFill(FillStyle& style) {
    const TagReader atType = reader_;
    uint8_t type = reader_.readU8();
    if (type & kGradientBit) {
        GradientFill& g = startGradient(style, type);
        Matrix startMatrix = reader_.readMatrix();
        Matrix endMatrix = reader_.readMatrix();
        g.matrix = blend(startMatrix, endMatrix, ratio_);
        uint32_t count = reader_.readU8();
        // As in shapes, only the first 8 entries are kept.
        for (uint32_t i = 0; i < count; ++i) {
            uint8_t startRatio = reader_.readU8();
            RGBA startColor = reader_.readColor(true);
            uint8_t endRatio = reader_.readU8();
            RGBA endColor = reader_.readColor(true);
            if (i >= GradientFill::kMaxEntries) continue;
            g.ratios[i] = static_cast<uint8_t>(blend(startRatio, endRatio, ratio_));
            g.colors[i] = blendPacked(startColor, endColor, ratio_);
            // Judged on both ends, so that the painters chosen do not change with the ratio.
            if ((startColor >> 24) != 255 || (endColor >> 24) != 255) style.transparent = true;
        }
        finishGradient(style, count);
    } else if (type & kBitmapBit) {
        // The shape's bitmap path reads the type, the id and the start matrix; the bitmap matrix does not
        // blend, so the end matrix is passed over.
        reader_ = atType;
        readFillStyle(style);
        reader_.readMatrix();
    } else {
        ColorChannels startColor = reader_.readColorChannels(true);
        ColorChannels endColor = reader_.readColorChannels(true);
        setColor(style, blend(startColor, endColor, ratio_));
    }
    return !reader_.overrun;
}

// A morph has one pair of tables: a new-styles record among its records ends the shape.
bool MorphShapeParser::beginStyleTables() {
    if (tablesRead_) return false;
    tablesRead_ = true;
    return true;
}

int32_t MorphShapeParser::readLine(FillStyle& style) {
    uint16_t startWidth = reader_.readU16();
    uint16_t endWidth = reader_.readU16();
    ColorChannels startColor = reader_.readColorChannels(true);
    ColorChannels endColor = reader_.readColorChannels(true);
    setColor(style, blend(startColor, endColor, ratio_));
    return matrixTransformWidth(device_, blend(startWidth, endWidth, ratio_));
}

void MorphShapeParser::pairEdge(Curve& edge) {
    Curve end;
    // Once the end shape has no more edges, the start edge stands for both ends.
    if (!nextEndEdge(end)) return;
    edge.p0 = blend(edge.p0, end.p0, ratio_);
    edge.control = blend(edge.control, end.control, ratio_);
    edge.p1 = blend(edge.p1, end.p1, ratio_);
    edge.isLine = edge.isLine && end.isLine;
}

// The end shape's next edge. Its style changes index the same tables and are passed over, its move-tos
// move its pen, and any run of them may come before an edge; its end record, a new-styles record or
// the end of the tag leaves it without further edges.
bool MorphShapeParser::nextEndEdge(Curve& edge) {
    while (!endExhausted_ && !end_.overrun) {
        if (end_.readUBits(1)) {
            edge = readShapeEdge(end_, device_, endPen_, endDevicePen_);
            if (end_.overrun) break;
            return true;
        }
        uint32_t flags = end_.readUBits(5);
        if (flags == 0 || (flags & ShapeRecordFlags::kNewStyles)) break;
        if (flags & ShapeRecordFlags::kMoveTo) {
            int bits = static_cast<int>(end_.readUBits(5));
            endPen_.x = end_.readSBits(bits);
            endPen_.y = end_.readSBits(bits);
            endDevicePen_ = matrixTransformPoint(device_, endPen_);
        }
        if (flags & ShapeRecordFlags::kFill0) end_.readUBits(endFillBits_);
        if (flags & ShapeRecordFlags::kFill1) end_.readUBits(endFillBits_);
        if (flags & ShapeRecordFlags::kLine) end_.readUBits(endLineBits_);
    }
    endExhausted_ = true;
    return false;
}
}  // namespace

void buildMorphShape(RenderPools& pools, const Dictionary* dictionary, const Character& morph, uint16_t ratio,
                     const Matrix& device, const ColorTransform& transform, Rasterizer* raster, int factor,
                     bool asMask, ShapeBuild& out, FillStyle** clipStyle) {
    MorphShapeParser parser(pools, dictionary, device, transform, raster, factor, ratio);
    parser.clipLayer = asMask;
    parser.buildMorph(morph, out);
    if (clipStyle) *clipStyle = asMask ? parser.clipStyle() : nullptr;
}

Rect morphBounds(const Character& morph, uint16_t ratio) {
    const Rect& s = morph.bounds;
    const Rect& e = morph.morph.endBounds;
    if (s.isEmpty() || e.isEmpty()) return s.isEmpty() ? e : s;
    return Rect{blend(s.xmin, e.xmin, ratio), blend(s.xmax, e.xmax, ratio), blend(s.ymin, e.ymin, ratio),
                blend(s.ymax, e.ymax, ratio)};
}

}  // namespace brainmark
