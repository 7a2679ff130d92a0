#pragma once

#include <vector>

#include "geometry/color_transform.h"
#include "geometry/matrix.h"
#include "geometry/pixel_box.h"
#include "render/frame_buffer.h"
#include "render/rasterizer.h"
#include "render/shape_parser.h"

namespace brainmark {

class Dictionary;
struct Character;

// Renders shape characters into a frame buffer the way a frame renders its display list: each shape
// is built once for its transform, registered back to front over an optional background, and scanned
// in one pass. Tests and benchmarks draw through this; the display list uses the same steps.
class ShapeRenderer {
  public:
    explicit ShapeRenderer(int factor = 1);
    ~ShapeRenderer();
    ShapeRenderer(const ShapeRenderer&) = delete;
    ShapeRenderer& operator=(const ShapeRenderer&) = delete;

    // Sets the frame buffer and the supersample factor; shapes already added are rebuilt.
    void setTarget(FrameBuffer* buffer, int factor);
    // Adds a shape above the ones added before; `matrix` maps twips to pixels. A shape added with
    // beginMask masks the shapes added after it until endMask.
    void add(const Character& shape, const Dictionary* dictionary, const Matrix& matrix,
             const ColorTransform& transform = ColorTransform::identity());
    void beginMask(const Character& shape, const Dictionary* dictionary, const Matrix& matrix);
    // Adds a build made elsewhere (morph shapes) from pools(), prepared for rasterizer(), above the
    // shapes added before; the renderer releases it with them.
    void addBuild(const ShapeBuild& build);
    void endMask();
    void clear();

    // Draws every added shape into a box of the buffer's pixels; background 0 draws no background.
    void render(const PixelBox& pixels, RGBA background);
    void render(RGBA background);

    // Whether a pixel-space point hits the shape added at this index.
    bool hit(size_t index, Point pixel) const;

    Rasterizer& rasterizer() { return raster_; }
    RenderPools& pools() { return pools_; }
    // A twips-to-pixels matrix as the matrix to device subpixels.
    Matrix deviceMatrix(const Matrix& matrix) const;

    // Shapes added while this is set fill with the non-zero winding rule instead of toggling.
    bool windingFills = false;

  private:
    struct Entry {
        ShapeBuild build;
        FillStyle* clipLink;
        bool isMask;
    };
    RenderPools pools_;
    Rasterizer raster_;
    FrameBuffer* buffer_ = nullptr;
    int factor_ = 1;
    std::vector<Entry> entries_;
    std::vector<FillStyle*> masks_;
};

}  // namespace brainmark
