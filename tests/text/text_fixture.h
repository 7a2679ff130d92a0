#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "core/movie.h"
#include "render/background_layer.h"
#include "render/frame_buffer.h"
#include "render/painters.h"
#include "render/rasterizer.h"
#include "render/shape_parser.h"
#include "text/static_text.h"
#include "tools/moviekit/font_builder.h"
#include "tools/moviekit/movie_builder.h"
#include "tools/moviekit/text_builder.h"

namespace brainmark {

constexpr RGBA kRed = packRGBA(255, 0, 0, 255);
constexpr RGBA kBlue = packRGBA(0, 0, 255, 255);
constexpr uint32_t kWhitePixel = 0xFFFFFFFF;
constexpr uint32_t kRedPixel = 0xFFFF0000;
constexpr uint32_t kBluePixel = 0xFF0000FF;

// A movie made with moviekit, loaded whole.
struct LoadedMovie {
    explicit LoadedMovie(const MovieBuilder& builder) : bytes(builder.build()) {
        movie.writeData(bytes.data(), bytes.size());
        movie.defineAll();
    }
    const Character* find(uint16_t id) const { return movie.dictionary.findCharacter(id); }

    std::vector<uint8_t> bytes;
    Movie movie;
};

// A font whose glyph 0 fills the whole EM square above the baseline (so a glyph at height h twips is
// an h x h square with its bottom on the baseline) and whose glyph 1 is its left half. Codes 'A', 'B'.
inline FontBuilder squareFont() {
    FontBuilder font;
    font.name = "Squares";
    font.addGlyph(glyphRectangle(0, -1024, 1024, 1024), 'A', 1024);
    font.addGlyph(glyphRectangle(0, -1024, 512, 1024), 'B', 512);
    return font;
}

// Static texts drawn straight through a Rasterizer into a 32-bit frame buffer, as the display list
// draws them. The default matrix maps one twip to one pixel.
class TextScene {
  public:
    TextScene(int width, int height, int factor = 1) : factor_(factor) {
        createOffscreenFrameBuffer(frame, 32, nullptr, width, height, false);
        raster.setFactor(factor);
        raster.attachTarget(&frame, PixelBox::ofSize(width, height), factor);
    }
    ~TextScene() {
        for (ShapeBuild& b : builds_)
            releaseShapeBuild(pools, b);
        releaseFrameBuffer(frame);
    }
    TextScene(const TextScene&) = delete;
    TextScene& operator=(const TextScene&) = delete;

    void load(const MovieBuilder& builder) { movie_ = std::make_unique<LoadedMovie>(builder); }
    const Character* find(uint16_t id) const { return movie_->find(id); }
    const Dictionary& dictionary() const { return movie_->movie.dictionary; }

    // Builds a text above the ones built before; with `asMask` it clips everything built after it.
    ShapeBuild& add(uint16_t id, const Matrix& matrix = Matrix::identity(),
                    const ColorTransform& transform = ColorTransform::identity(), bool asMask = false) {
        builds_.emplace_back();
        FillStyle* clip = nullptr;
        buildStaticText(pools, dictionary(), *find(id), device(matrix), transform, &raster, factor_,
                        builds_.back(), asMask ? &clip : nullptr);
        links_.push_back(asMask ? FillStyle::outermostClip() : mask_);
        if (asMask) mask_ = clip;
        return builds_.back();
    }
    // A solid rectangle in pixels, above what was added before.
    void addRectangle(const Rect& pixels, RGBA color) {
        builds_.emplace_back();
        void* memory = pools.styles.allocate();
        auto* style = new (memory) FillStyle;
        makeSolidStyle(*style, ColorChannels{static_cast<uint16_t>((color >> 16) & 0xFF),
                                             static_cast<uint16_t>((color >> 8) & 0xFF),
                                             static_cast<uint16_t>(color & 0xFF), 255});
        style->orderKey = 1;
        prepareFillStyle(*style, raster, device(Matrix::identity()));
        builds_.back().styles = style;
        EdgeBuilder edges(pools.edges, builds_.back().edges);
        edges.emitRectangle(pixels, device(Matrix::identity()), style);
        links_.push_back(mask_);
    }

    void render(RGBA background = 0xFFFFFFFF) {
        raster.attachTarget(&frame, PixelBox::ofSize(frame.width, frame.height), factor_);
        raster.resetEdges();
        BackgroundLayer backgroundLayer;
        backgroundLayer.registerWith(raster, background);
        for (size_t i = 0; i < builds_.size(); ++i)
            raster.registerObject(builds_[i].edges, builds_[i].styles, links_[i]);
        raster.render();
    }

    // Pixel (x, y) as packed 0xAARRGGBB.
    uint32_t pixel(int x, int y) const {
        const uint8_t* p = frame.pixels + y * frame.stride + x * 4;
        return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
    }
    // How many pixels of the row [x0, x1) have this colour.
    int countInRow(int y, int x0, int x1, uint32_t color) const {
        int n = 0;
        for (int x = x0; x < x1; ++x)
            n += pixel(x, y) == color;
        return n;
    }

    FrameBuffer frame;
    RenderPools pools;
    Rasterizer raster;

  private:
    Matrix device(const Matrix& matrix) const {
        return matrixConcat(matrix, matrixScale(factor_ * kFixedOne, factor_ * kFixedOne));
    }

    int factor_;
    std::unique_ptr<LoadedMovie> movie_;
    std::deque<ShapeBuild> builds_;
    std::vector<FillStyle*> links_;
    FillStyle* mask_ = nullptr;
};

}  // namespace brainmark
