#pragma once

#include <cstdint>

#include "render/edge.h"
#include "render/fill_style.h"
#include "render/frame_buffer.h"
#include "render/lanes.h"
#include "render/pixel_format.h"
#include "render/rect.h"
#include "support/block_pool.h"

namespace brainmark {

struct ActiveEdge;
struct ActiveSlot;
struct CoverageRun;
struct LayerList;
struct StackEntry;

// Draws a frame's worth of display objects in one scan. Objects register their cached edges and
// styles back to front; render() then steps every edge together from top to bottom, keeps the stack
// of fills covering each point of a scanline, and hands each span with its stack to the painters.
// With a supersample factor above 1 the spans of each sub-scanline are recorded as coverage runs and
// resolved into pixels when the pixel row is complete.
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

    // Points the rasterizer at a frame buffer and an update rectangle (pixels, inclusive of xmin/ymin,
    // exclusive of xmax/ymax). A factor of 0 keeps the current one.
    void attachTarget(FrameBuffer* buffer, const Rect& update, int factor = 0);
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
    DitherMode dither = DitherMode::Ordered;

    // What painters use.
    PixelTarget target;
    const PixelFormatOps* ops = nullptr;
    const FrameBuffer* frameBuffer() const { return buffer_; }
    BlockPool& rampPool() { return rampPool_; }
    BlockPool& lookupPool() { return lookupPool_; }
    // The clip in pixels and in sub-pixels; rows ymin..ymax-1, columns xmin..xmax-1.
    const Rect& clip() const { return clip_; }
    const Rect& subClip() const { return subClip_; }

private:
    // Reads [x0, x1) of the current row as the composition sees it (white when destination reads are off).
    void readRow(int x0, int x1, Lanes* colors) const;
    // Composes a stack of layers (top first; the last one is opaque or the list reaches the
    // destination) for [x0, x1) of the current row and writes it. Used by the scan and by the
    // supersampling resolve for runs covered alike on every sub-scanline.
    void paintLayers(FillStyle* const* layers, int count, int x0, int x1);
    bool activateBucket(int y);
    bool reserveSlots(int needed);
    void mergeActive(int fresh);
    void sortActiveEdges();
    void processScanline(int y);
    bool rowIsUniform(int32_t y) const;
    void repeatFirstSubScanline();
    int retireEdgesEndingBy(int32_t y);
    void stepCurve(ActiveEdge& edge, int32_t scanline);
    void applyRule(ActiveEdge& edge);
    void toggle(FillStyle* fill, int32_t x);
    void clearStack();
    int findInStack(const FillStyle* fill) const;
    void insertFill(FillStyle* fill);
    void removeFill(FillStyle* fill);
    bool hiddenAbove(const FillStyle* fill) const;
    bool hiddenAboveInsertion(const FillStyle* fill) const;
    void flush(int32_t x);
    int collectLayers(StackEntry* layers, int capacity) const;
    void paintEntries(const StackEntry* entries, int count, int x0, int x1);
    void releaseActiveEdges();
    void startRow(int pixelRow);
    void recordRuns(int32_t a, int32_t b);
    int64_t recordList(int64_t hint);
    bool sameList(uint32_t a, uint32_t b) const;
    Lanes solidListColor(uint32_t index);
    Lanes listColorAt(uint32_t index, int row, int column, bool forceOpaque);
    Lanes runColorAt(const CoverageRun& run, int row, int column);
    void resolveRow(int pixelRow);
    void freeRuns();
    void emitPending(int column, Lanes accumulated);

    int factor_ = 1;
    int shift_ = 0;  // log2 of the factor
    FrameBuffer* buffer_ = nullptr;
    Rect clip_ = Rect::empty();
    Rect subClip_ = Rect::empty();

    Edge** buckets_ = nullptr;
    int bucketCapacity_ = 0;
    int bucketCount_ = 0;
    bool pendingWork_ = false;
    uint32_t layerCounter_ = 0;

    // The active edges in x order, and scratch room of the same size for merging new ones in.
    ActiveSlot* active_ = nullptr;
    ActiveSlot* mergeScratch_ = nullptr;
    int activeCount_ = 0;
    int activeCapacity_ = 0;
    // The fills covering the scan position, highest order key first.
    StackEntry* stack_ = nullptr;
    int stackSize_ = 0;
    int stackCapacity_ = 0;
    int topOpaque_ = -1;     // index of the first opaque, unclipped layer
    int specialLayers_ = 0;  // clip layers and clipped layers in the stack
    int nonSolidLayers_ = 0; // gradient and bitmap layers in the stack
    int clippedOpaque_ = 0;  // opaque layers with a clip link in the stack
    int32_t pendingX_ = 0;

    // Supersampling: the coverage runs of the pixel row being scanned.
    CoverageRun* runs_ = nullptr;
    CoverageRun* cursor_ = nullptr;
    int runsRow_ = -1;
    // The layer lists recorded for the pixel row being scanned.
    StackEntry* layerArena_ = nullptr;
    size_t layerCount_ = 0;
    size_t layerCapacity_ = 0;
    LayerList* lists_ = nullptr;
    size_t listCount_ = 0;
    size_t listCapacity_ = 0;

    BlockPool activePool_;
    BlockPool runPool_;
    BlockPool rampPool_;
    BlockPool lookupPool_;
};

}  // namespace brainmark
