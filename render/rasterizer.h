#pragma once

#include <cstdint>

#include "geometry/rect.h"
#include "render/edge.h"
#include "render/fill_style.h"
#include "render/frame_buffer.h"
#include "render/lanes.h"
#include "render/pixel_format.h"
#include "support/block_pool.h"

namespace brainmark {

struct ActiveEdge;
struct ActiveSlot;
struct LayerList;
struct PixelSum;
struct RunEntries;
struct ScanSpan;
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
    void sortSlots(int count);
    void processScanline(int y);
    bool rowIsUniform(int32_t y) const;
    bool bucketsBetween(int32_t y0, int32_t y1) const;
    int32_t firstStartFrom(int32_t y) const;
    int retireEdgesEndingBy(int32_t y);
    void stepCurve(ActiveEdge& edge, int32_t scanline);
    void applyRule(ActiveEdge& edge);
    void toggle(FillStyle* fill, int32_t x);
    void clearStack();
    int findInStack(const FillStyle* fill) const;
    bool showsInList(int index, int visible) const;
    void insertFill(FillStyle* fill);
    void removeFill(FillStyle* fill);
    bool hiddenAbove(const FillStyle* fill) const;
    bool hiddenAboveInsertion(const FillStyle* fill) const;
    void flush(int32_t x);
    void paintSpan(int32_t from, int32_t x);
    int collectLayers(StackEntry* layers, int capacity) const;
    void paintEntries(const StackEntry* entries, int count, int x0, int x1);
    void releaseActiveEdges();
    void startSubScanline(int32_t y);
    void recordSpan(int32_t a, int32_t b);
    uint32_t recordList(int32_t x);
    uint32_t newList(uint32_t hint);
    bool sameList(uint32_t a, uint32_t b) const;
    Lanes listColorAt(uint32_t index, int row, int column, bool forceOpaque);
    Lanes runColorAt(const RunEntries& run, int row, int column);
    void resolveRun(int32_t x0, int32_t x1, RunEntries& run, int row);
    void resolveRow(int pixelRow);
    template <int kFactor>
    void resolveMerged(int pixelRow, RunEntries& run);
    template <int kFactor>
    bool resolveSummed();
    FillStyle* wholeRowFill() const;
    void fillDeferredRows();
    void addPartial(int column, Lanes amount);
    void emitPending(int column, Lanes accumulated);
    void freeRuns();

    static constexpr int kMaxFactor = 4;
    static constexpr int kPrefetch = 8;     // active edges fetched ahead of the scan
    static constexpr int kListLayers = 12;  // a recorded list keeps its first 11 layers and its bottom one
    static constexpr uint32_t kNoList = 0xFFFFFFFF;
    static constexpr int kNoColumn = -32000;

    int factor_ = 1;
    int shift_ = 0;  // log2 of the factor
    FrameBuffer* buffer_ = nullptr;
    Rect clip_ = Rect::empty();
    Rect subClip_ = Rect::empty();

    Edge** buckets_ = nullptr;
    int bucketCapacity_ = 0;
    int bucketCount_ = 0;
    int usedBuckets_ = 0;  // buckets at and above this one are empty
    bool pendingWork_ = false;
    uint32_t layerCounter_ = 0;

    // The active edges in x order, and scratch room of the same size for merging new ones in.
    ActiveSlot* active_ = nullptr;
    ActiveSlot* mergeScratch_ = nullptr;
    int activeCount_ = 0;
    int activeCapacity_ = 0;
    bool activeSorted_ = false;  // set by an activation, which leaves the slots in x order
    // The fills covering the scan position, highest order key first.
    StackEntry* stack_ = nullptr;
    int stackSize_ = 0;
    int stackCapacity_ = 0;
    int topOpaque_ = -1;      // index of the first opaque, unclipped layer
    int specialLayers_ = 0;   // clip layers and clipped layers in the stack
    int nonSolidLayers_ = 0;  // gradient and bitmap layers in the stack
    int clippedOpaque_ = 0;   // opaque layers with a clip link in the stack
    int32_t pendingX_ = 0;

    // Supersampling: the spans each sub-scanline of the pixel row recorded, and the layer lists they
    // name. A row whose sub-scanlines all saw the same spans keeps only the first one's.
    ScanSpan* spans_[kMaxFactor] = {};
    size_t spanCount_[kMaxFactor] = {};
    size_t spanCapacity_[kMaxFactor] = {};
    bool repeatedRow_ = false;
    ScanSpan* spanEnd_ = nullptr;     // where the sub-scanline being scanned records its next span
    int sub_ = 0;                     // the sub-scanline being scanned
    int32_t scanRow_ = 0;             // and its row in sub-pixels
    ActiveEdge* crossing_ = nullptr;  // the edge whose crossing the scan is applying
    size_t hintCursor_ = 0;           // into the spans of the sub-scanline above
    uint32_t currentList_ = kNoList;
    bool listDirty_ = true;         // the stack changed in a way that shows since currentList_ was recorded
    bool scratchReserved_ = false;  // the sub-scanline's spans, lists and layers have room
    FillStyle** layerArena_ = nullptr;
    size_t layerCount_ = 0;
    size_t layerCapacity_ = 0;
    LayerList* lists_ = nullptr;
    size_t listCount_ = 0;
    size_t listCapacity_ = 0;
    int32_t listsSince_ = 0;  // the sub-scanline from which the recorded lists are kept
    static constexpr size_t kKeptLists = 16384;
    size_t nonPlainLists_ = 0;  // recorded lists that are not plain
    // Resolving by sums: one per pixel column of the clip and two past it, zero between rows.
    PixelSum* sums_ = nullptr;
    size_t sumCapacity_ = 0;
    // Rows after a repeated row that is one opaque colour from edge to edge, not yet filled.
    FillStyle* wholeRowFill_ = nullptr;
    int deferredFirst_ = 0;
    int deferredRows_ = 0;
    // Resolving: the partly covered pixel being summed.
    int pendingColumn_ = kNoColumn;
    Lanes accumulator_{};

    BlockPool activePool_;
    BlockPool rampPool_;
    BlockPool lookupPool_;
};

}  // namespace brainmark
