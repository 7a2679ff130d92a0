#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/movie.h"
#include "render/frame_buffer.h"
#include "render/shape_renderer.h"
#include "tools/moviekit/shape_builder.h"

namespace brainmark {

// Shapes made with moviekit, loaded as a movie, drawn with the identity matrix (one twip of the shape
// is one pixel) into a 32-bit frame buffer.
class RenderScene {
  public:
    RenderScene(int width, int height, int factor = 1, int bits = 32) {
        createOffscreenFrameBuffer(frame, bits, nullptr, width, height, false);
        renderer.setTarget(&frame, factor);
    }
    ~RenderScene() {
        renderer.clear();
        releaseFrameBuffer(frame);
    }

    // Defines the shapes; returns their characters in order.
    std::vector<const Character*> load(const std::vector<ShapeBuilder>& shapes) {
        MovieBuilder b;
        for (size_t i = 0; i < shapes.size(); ++i)
            defineShape(b, static_cast<uint16_t>(i + 1), shapes[i]);
        bytes_ = b.build();
        movie_ = std::make_unique<Movie>();
        movie_->writeData(bytes_.data(), bytes_.size());
        movie_->defineAll();
        std::vector<const Character*> result;
        for (size_t i = 0; i < shapes.size(); ++i)
            result.push_back(movie_->dictionary.findCharacter(static_cast<uint16_t>(i + 1)));
        return result;
    }
    const Dictionary* dictionary() const { return movie_ ? &movie_->dictionary : nullptr; }

    // Loads and adds the shapes with the identity matrix, then renders over the background.
    void draw(const std::vector<ShapeBuilder>& shapes, RGBA background = 0xFFFFFFFF) {
        for (const Character* c : load(shapes))
            renderer.add(*c, dictionary(), Matrix::identity());
        renderer.render(background);
    }

    // Pixel (x, y) as packed 0xAARRGGBB.
    uint32_t pixel(int x, int y) const {
        const uint8_t* p = frame.pixels + y * frame.stride + x * 4;
        return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
    }

    FrameBuffer frame;
    ShapeRenderer renderer;

  private:
    std::vector<uint8_t> bytes_;
    std::unique_ptr<Movie> movie_;
};

inline ShapeBuilder filledRectangle(int x, int y, int w, int h, RGBA color) {
    ShapeBuilder s;
    s.setFill0(static_cast<uint32_t>(s.addSolidFill(color)));
    s.rectangle(x, y, w, h);
    return s;
}

}  // namespace brainmark
