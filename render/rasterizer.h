#pragma once

#include <cstdint>

#include "geometry/pixel_box.h"
#include "render/coverage_resolve.h"
#include "render/edge.h"
#include "render/edge_list.h"
#include "render/fill_stack.h"
#include "render/fill_style.h"
#include "render/frame_buffer.h"
#include "render/lanes.h"
#include "render/pixel_format.h"
#include "support/block_pool.h"

namespace brainmark {

// Draws a frame's worth of display objects in one scan. Objects register their cached edges and
// styles back to front; render() then steps every edge together from top to bottom, keeps the stack
// of fills covering each point of a scanline, and hands each span with its stack to the painters.
// With a supersample factor above 1 the spans of each sub-scanline are recorded as coverage runs and
// resolved into pixels when the pixel row is complete.
//
// Three parts do the work, handing each other only what the scan passes along: the edge list
// (edge_list.h) buckets the edges and steps them in x order, the fill stack (fill_stack.h) keeps the
// fills covering the scan position and the layer lists spans name, and the coverage resolve
// (coverage_resolve.h) turns spans and runs into painter calls and pixels. The rasterizer drives them
// row by row and applies each edge's fill rule as the scan crosses it.
class Rasterizer {
  public:
    static constexpr int kMaxLayers = 255;
    static constexpr int kChunk = 256;
    static constexpr int kRampRecords = 16;
    static constexpr int kLookupRecords = 8;

    Rasterizer();
    ~Rasterizer();
    Rasterizer(const Rasterizer&) = delete;
    Rasterizer& operator=(const Rasterizer&) = delete;

    // Points the rasterizer at a frame buffer and the box of its pixels to update. A factor of 0 keeps
    // the current one.
    void attachTarget(FrameBuffer* buffer, const PixelBox& pixels, int factor = 0);
    void resetEdges();
    // Registers an object's edges and styles above everything registered before.
    void registerObject(Edge* edges, FillStyle* styles, FillStyle* clipLink);
    void render();
    // Renders what is registered so far, before something else draws into the frame buffer.
    void flushPending();

    int factor() const { return factor_; }
    void setFactor(int factor) { factor_ = factor == 2 || factor == 4 ? factor : 1; }

    // Reading the frame buffer while composing; off, it reads as white with alpha 0.
    bool destinationRead = false;
    bool smoothingAllowed = false;
    // Rows whose layer lists are all opaque solid colours are resolved by summing the spans' colours
    // per pixel, which gives the very pixels of sweeping them run by run; off, every row is swept.
    bool summedRows = true;
    DitherMode dither = DitherMode::Ordered;

    // What painters use.
    PixelTarget target;
    const PixelFormatOps* ops = nullptr;
    const FrameBuffer* frameBuffer() const { return buffer_; }
    BlockPool& rampPool() { return rampPool_; }
    BlockPool& lookupPool() { return lookupPool_; }
    // The box being updated, within the frame buffer, in pixels and in sub-pixels; empty when there is
    // nothing to draw.
    const PixelBox& clip() const { return clip_; }
    const PixelBox& subClip() const { return subClip_; }

  private:
    void processScanline(int32_t y);
    void startSubScanline(int32_t y);
    void applyRule(ActiveEdge& edge);
    void toggle(FillStyle* fill, int32_t x);
    void flush(int32_t x);
    void recordSpan(int32_t a, int32_t b);
    uint32_t recordList(int32_t x);

    int factor_ = 1;
    int shift_ = 0;  // log2 of the factor
    FrameBuffer* buffer_ = nullptr;
    PixelBox clip_;
    PixelBox subClip_;
    bool pendingWork_ = false;
    uint32_t layerCounter_ = 0;

    EdgeList edges_;
    FillStack fills_;
    CoverageResolve coverage_{*this, fills_};
    // The scan position: where the last crossing was, the edge being crossed and its sub-scanline.
    int32_t pendingX_ = 0;
    ActiveEdge* crossing_ = nullptr;
    int32_t scanRow_ = 0;

    BlockPool rampPool_;
    BlockPool lookupPool_;
};

}  // namespace brainmark
