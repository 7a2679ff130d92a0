#include "render/shape_renderer.h"

#include "format/character.h"
#include "render/background_layer.h"
#include "render/painters.h"

namespace brainmark {

ShapeRenderer::ShapeRenderer(int factor) {
    raster_.setFactor(factor);
    factor_ = raster_.factor();
}

ShapeRenderer::~ShapeRenderer() {
    clear();
}

void ShapeRenderer::clear() {
    for (Entry& e : entries_)
        releaseShapeBuild(pools_, e.build);
    entries_.clear();
    masks_.clear();
}

void ShapeRenderer::setTarget(FrameBuffer* buffer, int factor) {
    clear();
    buffer_ = buffer;
    raster_.setFactor(factor);
    factor_ = raster_.factor();
    raster_.dither = factor_ == 1 ? DitherMode::Ordered : DitherMode::ErrorDiffusion;
    if (buffer_) raster_.attachTarget(buffer_, PixelBox::ofSize(buffer_->width, buffer_->height), factor_);
}

Matrix ShapeRenderer::deviceMatrix(const Matrix& matrix) const {
    return matrixConcat(matrix, matrixScale(factor_ * kFixedOne, factor_ * kFixedOne));
}

void ShapeRenderer::add(const Character& shape, const Dictionary* dictionary, const Matrix& matrix,
                        const ColorTransform& transform) {
    Matrix device = deviceMatrix(matrix);
    ShapeParser parser(pools_, dictionary, device, transform, buffer_ ? &raster_ : nullptr, factor_);
    parser.windingFills = windingFills;
    Entry entry{ShapeBuild{}, masks_.empty() ? nullptr : masks_.back(), false};
    parser.buildShape(shape, matrixTransformRect(device, shape.bounds), entry.build);
    entries_.push_back(entry);
}

void ShapeRenderer::beginMask(const Character& shape, const Dictionary* dictionary, const Matrix& matrix) {
    Matrix device = deviceMatrix(matrix);
    ShapeParser parser(pools_, dictionary, device, ColorTransform::identity(), buffer_ ? &raster_ : nullptr,
                       factor_);
    parser.clipLayer = true;
    Entry entry{ShapeBuild{}, masks_.empty() ? FillStyle::outermostClip() : masks_.back(), true};
    parser.buildShape(shape, matrixTransformRect(device, shape.bounds), entry.build);
    entries_.push_back(entry);
    masks_.push_back(parser.clipStyle());
}

void ShapeRenderer::addBuild(const ShapeBuild& build) {
    entries_.push_back(Entry{build, masks_.empty() ? nullptr : masks_.back(), false});
}

void ShapeRenderer::endMask() {
    if (!masks_.empty()) masks_.pop_back();
}

void ShapeRenderer::render(RGBA background) {
    if (buffer_) render(PixelBox::ofSize(buffer_->width, buffer_->height), background);
}

void ShapeRenderer::render(const PixelBox& pixels, RGBA background) {
    if (!buffer_) return;
    raster_.attachTarget(buffer_, pixels, factor_);
    raster_.resetEdges();
    BackgroundLayer backgroundLayer;
    backgroundLayer.registerWith(raster_, background);
    for (Entry& e : entries_)
        raster_.registerObject(e.build.edges, e.build.styles, e.clipLink);
    raster_.render();
}

bool ShapeRenderer::hit(size_t index, Point pixel) const {
    if (index >= entries_.size()) return false;
    return hitTestShapeBuild(entries_[index].build, Point{pixel.x * factor_, pixel.y * factor_});
}

}  // namespace brainmark
