#pragma once

#include <cstdint>

#include "format/tag_reader.h"
#include "geometry/color_transform.h"
#include "geometry/matrix.h"
#include "geometry/rect.h"
#include "render/edge.h"
#include "render/edge_builder.h"
#include "render/fill_style.h"
#include "support/block_pool.h"

namespace brainmark {

class Dictionary;
class Rasterizer;
class Stroker;
struct Character;

// The pools that a display list's shapes draw their records from.
struct RenderPools {
    static constexpr int kEdgesPerBlock = 600;
    static constexpr int kStylesPerBlock = 64;

    BlockPool edges{sizeof(Edge), kEdgesPerBlock, true};
    BlockPool styles{sizeof(FillStyle), kStylesPerBlock, true};
};

// What a display object caches of its shape: the colour layers and the device-space edges.
struct ShapeBuild {
    FillStyle* styles = nullptr;
    Edge* edges = nullptr;
};

// Reads a shape character once for one transform and builds its styles and edges.
class ShapeParser {
  public:
    static constexpr int kInlineStyles = 256;

    // `raster` may be null (no frame buffer): edges are built but no painters prepared. `factor` is the
    // supersample factor the device matrix includes.
    ShapeParser(RenderPools& pools, const Dictionary* dictionary, const Matrix& device,
                const ColorTransform& transform, Rasterizer* raster, int factor);
    virtual ~ShapeParser();
    ShapeParser(const ShapeParser&) = delete;
    ShapeParser& operator=(const ShapeParser&) = delete;

    // The shape becomes a mask: every fill is one clip layer and lines are dropped.
    bool clipLayer = false;
    // Single fills wind instead of toggling (glyph outlines).
    bool windingFills = false;
    // Colours carry alpha (the third shape form sets this itself).
    bool hasAlpha = false;

    // Builds a shape character (tag 2, 22 or 32); `deviceBounds` are its bounds under the device
    // matrix. What was built before an allocation failure stays in `out`.
    void buildShape(const Character& shape, const Rect& deviceBounds, ShapeBuild& out);
    // Builds shape records without style tables over an existing fill (glyphs); `reader` is at the
    // fill and line bit counts.
    void buildOutline(TagReader& reader, FillStyle* fill, const Rect& deviceBounds, ShapeBuild& out);

    // The shared clip layer of a mask, once built.
    FillStyle* clipStyle() const { return clipStyle_; }

  protected:
    // Morph shapes (render/morph_shape.cpp) read their style entries through the hooks below and pair
    // each edge with the end shape's.
    struct LineEntry {
        FillStyle* style;
        int32_t width;
    };

    bool readStyleTables(ShapeBuild& out);
    // Whether a style-tables record may start here (a morph has only one).
    virtual bool beginStyleTables() { return true; }
    // One fill style; false when it ran past the tag.
    virtual bool readFill(FillStyle& style) { return readFillStyle(style); }
    // One line style's colour into `style`; returns its device width.
    virtual int32_t readLine(FillStyle& style) { return readLineStyle(style); }
    uint32_t readStyleCount();
    int32_t readLineStyle(FillStyle& style);
    // A gradient fill of this type byte: the head before its matrix and entries, then the tail after them.
    GradientFill& startGradient(FillStyle& style, uint8_t type);
    void finishGradient(FillStyle& style, uint32_t count);
    // Called with every edge before it is filled and stroked.
    virtual void pairEdge(Curve&) {}
    // Reads the tables at reader_ and walks the records after them.
    void build(const Rect& deviceBounds, ShapeBuild& out);
    FillStyle* newStyle(ShapeBuild& out, uint32_t index);
    void readColor(FillStyle& style);
    // Applies the colour transform, premultiplies and sets the transparent flag.
    void setColor(FillStyle& style, ColorChannels c);
    // Reads the index bit counts after the style tables; a mask's styles become its clip layer.
    bool finishStyleTables(ShapeBuild& out);
    // A mask's fills all become its one clip layer and its lines none.
    bool applyClipLayer(ShapeBuild& out);
    bool readFillStyle(FillStyle& style);
    void prepare(FillStyle& style);
    void walkRecords(ShapeBuild& out, Stroker* stroker);
    bool growArrays(uint32_t fills, uint32_t lines);

    RenderPools& pools_;
    const Dictionary* dictionary_;
    Matrix device_;
    ColorTransform transform_;
    Rasterizer* raster_;
    int factor_;
    TagReader reader_;

    uint32_t styleBase_ = 0;
    uint32_t fillCount_ = 0;
    uint32_t lineCount_ = 0;
    FillStyle* inlineFills_[kInlineStyles + 1] = {};
    LineEntry inlineLines_[kInlineStyles + 1] = {};
    FillStyle** fills_ = inlineFills_;
    LineEntry* lines_ = inlineLines_;
    int fillBits_ = 0;
    int lineBits_ = 0;
    FillStyle* clipStyle_ = nullptr;
    EdgeBuilder* builder_ = nullptr;
    // Morph rules: an edge with the same fill index on both sides has one fill, and lines of device
    // width 0 are not drawn.
    bool morphRules_ = false;
};

// Reads an edge record after its leading 1 bit: moves the pen (twips) and its device position, and
// returns the edge in device coordinates.
Curve readShapeEdge(TagReader& reader, const Matrix& device, Point& pen, Point& devicePen);

// Returns a build's edges and styles to their pools, with the styles' prepared tables.
void releaseShapeBuild(RenderPools& pools, ShapeBuild& build);

// Whether a device point (in the units of the edges) lies inside any fill or stroke of the build.
bool hitTestShapeBuild(const ShapeBuild& build, Point p);

}  // namespace brainmark
