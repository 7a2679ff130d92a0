#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/action_queue.h"
#include "core/dirty_region.h"
#include "core/sound_sink.h"
#include "core/timeline.h"
#include "format/character.h"
#include "geometry/color.h"
#include "geometry/color_transform.h"
#include "geometry/matrix.h"
#include "geometry/pixel_box.h"
#include "geometry/rect.h"
#include "render/frame_buffer.h"
#include "render/rasterizer.h"
#include "render/shape_parser.h"
#include "support/block_pool.h"

namespace brainmark {

class DisplayList;
class Movie;
struct EditText;

// One placed instance of a character.
struct DisplayObject {
    // Removed clips wait for their unload actions at (-depth - 1).
    static constexpr int32_t kFirstScriptDepth = 16384;

    DisplayList* displayList = nullptr;
    DisplayObject* parent = nullptr;
    DisplayObject* next = nullptr;  // next sibling, ascending depth
    DisplayObject* firstChild = nullptr;
    // The last child when known (nullptr: not known). Clips duplicated at rising depths append, so
    // placing and finding at the end needs no walk.
    DisplayObject* lastChild = nullptr;
    Character* character = nullptr;
    int32_t depth = 0;
    uint16_t ratio = 0;
    std::string name;
    // Its own timeline for a clip or loaded movie, otherwise the parent clip's.
    Timeline* timeline = nullptr;
    Matrix matrix;
    ColorTransform colorTransform;
    // Device sub-pixels as last drawn: the box around the transformed corners, which the dirty region
    // and the render area take as half-open.
    Rect bounds;
    bool scriptControlled = false;
    uint8_t buttonState = 0;
    bool drawn = false;
    bool changed = false;
    bool visible = true;
    uint16_t clipDepth = 0;
    EditText* editText = nullptr;
    // A clip's timeline record (nullptr for a loaded movie, whose movie holds its timeline).
    Timeline* ownTimeline = nullptr;
    std::unique_ptr<Movie> loadedMovie;
    // The character is a private record made for this instance (an emptied clip, a loaded movie).
    bool ownsCharacter = false;

    // Transform from the root, as of the last update pass.
    Matrix deviceMatrix;
    ColorTransform deviceTransform;
    // Edges and fills for deviceMatrix, built on first draw and freed when the object changes.
    ShapeBuild cache;
    bool cacheBuilt = false;
    bool cachePrepared = false;      // painters are set up (a frame buffer existed when it was built)
    bool cacheIsMask = false;        // built as a clip layer
    FillStyle* clipStyle = nullptr;  // the clip layer of a mask build
    uint16_t nesting = 0;            // ancestors below the stage

    bool isClip() const;
};

// Told when an object goes for good, so what other parts keep for it (a clip's variables) goes too.
class ReleaseObserver {
  public:
    virtual ~ReleaseObserver() = default;
    virtual void objectReleased(DisplayObject* object) = 0;
};

// The input of a placement, decoded from a place tag or made by a script.
struct PlaceRecord {
    static constexpr uint8_t kMove = 0x01;
    static constexpr uint8_t kHasCharacter = 0x02;
    static constexpr uint8_t kHasMatrix = 0x04;
    static constexpr uint8_t kHasColorTransform = 0x08;
    static constexpr uint8_t kHasRatio = 0x10;
    static constexpr uint8_t kHasName = 0x20;
    static constexpr uint8_t kHasClipDepth = 0x40;
    static constexpr uint8_t kHasClipEvents = 0x80;

    Matrix matrix;
    ColorTransform colorTransform;
    uint8_t flags = 0;
    Character* character = nullptr;
    int32_t depth = 0;
    uint16_t ratio = 0;
    uint16_t clipDepth = 0;
    bool scriptControlled = false;
    std::string_view name;
    ByteRange clipEvents;
};

// The tree of everything on the stage, with what rendering needs: background, view transform, the
// region to repaint, the chain of live timelines and the queue of actions they raised. The tree and
// the lifetimes of what leaves it are in display_list.cpp; the view, the update pass and drawing in
// display_list_draw.cpp; hit testing in display_list_hit.cpp; the keyboard focus in
// display_list_focus.cpp.
class DisplayList {
  public:
    static constexpr int kObjectsPerBlock = 32;
    static constexpr RGBA kDefaultBackground = 0xFFFFFFFF;
    // The stage area while no frame buffer exists, in pixels.
    static constexpr int kNoBufferExtent = 2000;
    // Clips nest at most this deep; a placement below it does nothing (a clip that places itself).
    static constexpr int kMaxNesting = 128;

    DisplayList();
    ~DisplayList();
    DisplayList(const DisplayList&) = delete;
    DisplayList& operator=(const DisplayList&) = delete;

    DisplayObject* root() { return &root_; }

    DisplayObject* placeObject(DisplayObject* parent, const PlaceRecord& record);
    DisplayObject* moveObject(DisplayObject* parent, const PlaceRecord& record);
    void removeObject(DisplayObject* parent, int32_t depth);
    // Removes this instance (which must be in the tree) as removeObject removes what it finds.
    void removeInstance(DisplayObject* object);
    // The child at exactly this depth, or nullptr.
    static DisplayObject* findChild(DisplayObject* parent, int32_t depth);
    static DisplayObject* findByName(DisplayObject* parent, std::string_view name);

    // Changes whenever a clip in any list is placed, taken out, re-linked or renamed, so that what is
    // built from clip paths (reference texts) knows when to build it again.
    static uint64_t namingGeneration() { return namingGeneration_.load(std::memory_order_relaxed); }
    static void noteNamingChange() { namingGeneration_.fetch_add(1, std::memory_order_relaxed); }

    // Around the replay of a backward seek.
    void saveChildren(DisplayObject* parent);
    void reconcileChildren(DisplayObject* parent);

    // Script operations on a clip instance.
    DisplayObject* duplicateClip(DisplayObject* clip, int32_t depth, std::string_view name);
    void removeClip(DisplayObject* clip);
    DisplayObject* emptyClip(DisplayObject* clip);
    void swapDepths(DisplayObject* parentA, int32_t depthA, DisplayObject* parentB, int32_t depthB);
    // The placement that puts `character` where `clip` is, with its transform, ratio, name, clip depth,
    // clip events and script control; it owns a copy of the name, so the clip may go first.
    struct Replacement {
        Replacement(const DisplayObject& clip, Character* character);
        PlaceRecord record;
        std::string name;
    };

    void setBackground(RGBA color, int priority);
    void resetBackground();
    RGBA background() const { return background_; }

    // The movie-to-device transform from a source rectangle (twips), the client size (pixels), the
    // quality level (0 to 2) and the scale mode (0 show all, 3 no scale).
    void setView(const Rect& source, int clientWidth, int clientHeight, int quality, int scaleMode);
    const Matrix& viewMatrix() const { return viewMatrix_; }
    int antialiasFactor() const { return antialiasFactor_; }
    void attachFrameBuffer(FrameBuffer* buffer);
    // Whether bitmap fills may be smoothed; fills are prepared with it, so a change redraws everything.
    void setSmoothing(bool allowed);
    FrameBuffer* frameBuffer() const { return buffer_; }

    void markChanged(DisplayObject* object);
    void updateBounds();
    // A box of device sub-pixels that must be repainted (with the region's margin around it).
    void addDirty(const PixelBox& subpixels);
    void invalidateAll();
    // Updates, renders every dirty box and returns their union in pixels (empty when none).
    PixelBox renderDirty();
    // Renders one box of pixels of the tree, or of `subtree` only.
    void renderRect(const PixelBox& pixels, DisplayObject* subtree = nullptr);
    // The dirty boxes after the final merge, in sub-pixels (for tests and hosts that want them).
    std::vector<PixelBox> dirtyRects() const;
    void finishMerging();
    // The topmost object under a device point (pixels), or nullptr.
    DisplayObject* hitTest(Point pixel, bool includeInvisible = false);
    // The topmost visible button whose hit area holds a device point (pixels), walking in drawing order
    // with clip layers; nullptr when none. Text fields will answer here too once they exist.
    DisplayObject* buttonHitTest(Point pixel);
    // A button's hit area in device pixels, inclusive (the last row and column it covers): the union
    // of its transformed hit-area records.
    Rect buttonBounds(DisplayObject* button);
    // What can take the keyboard focus, in drawing order, skipping invisible instances and their
    // subtrees: every button (and, once they exist, every selectable text field).
    void collectFocusable(std::vector<DisplayObject*>& out);
    // The keyboard focus frame in device pixels, inclusive as buttonBounds gives it (empty for none),
    // drawn after everything else; a change repaints the old and the new area.
    void setFocusRect(const Rect& pixels);
    const Rect& focusRect() const { return focusRect_; }
    // Scripts may turn the frame off.
    void showFocusRect(bool shown);
    bool focusRectShown() const { return focusRectShown_; }

    // The chain of live timelines.
    void pushTimeline(Timeline* timeline);
    void unlinkTimeline(Timeline* timeline);
    Timeline* timelineChain() const { return chain_; }
    // While the chain is walked, released timelines and movies stay until the walk ends.
    void beginChainWalk() { ++chainWalks_; }
    void endChainWalk();
    // After the outermost action run: removes the clips that waited for their unload actions.
    void removeUnloaded();
    // Releases the clips taken out for their unload actions that show characters of `owner` (all of
    // them for nullptr); a movie going away calls this before its characters go.
    void releaseDetached(const Movie* owner);
    // Drops every object under the root and every pending record (the player is cleared).
    void clear();

    ActionQueue actionQueue;
    SoundSink* sound = nullptr;  // never null: a silent sink until the mixer is attached
    uint32_t instanceCounter = 0;
    bool pendingUnload = false;
    bool quiet = false;
    bool needsUpdate = false;
    bool frameClockRunning = false;
    // Renders over transparent pixels instead of the background colour (images with alpha).
    bool transparentStage = false;
    bool editTextsCreatedInRebuild = false;
    // Objects the player's input state refers to; a removal clears them.
    DisplayObject* focusObject = nullptr;
    DisplayObject* dragObject = nullptr;
    DisplayObject* trackedButton = nullptr;
    // The topmost clip under the pointer when `dropTargetOwner` was last dragged.
    DisplayObject* dropTarget = nullptr;
    DisplayObject* dropTargetOwner = nullptr;
    ReleaseObserver* releaseObserver = nullptr;
    // What identifies the tracked button across a rebuild.
    struct TrackedIdentity {
        DisplayObject* parent = nullptr;
        Character* character = nullptr;
        int32_t depth = 0;
        uint16_t ratio = 0;
        uint8_t state = 0;
    } tracked;
    // Rendering passes (pixels) since creation; hosts and benchmarks read it.
    uint64_t renderedPixels = 0;

  private:
    static inline std::atomic<uint64_t> namingGeneration_{1};
    struct SavedChildren {
        DisplayObject* parent;
        DisplayObject* children;
    };
    struct MaskScope {
        int32_t endDepth;
        FillStyle* saved;
        bool savedHidden;
    };

    // The tree and the lifetimes of what leaves it (display_list.cpp).
    DisplayObject* newObject();
    void insertChild(DisplayObject* parent, DisplayObject* object);
    void unlinkChild(DisplayObject* object);
    void startClip(DisplayObject* object, const PlaceRecord& record);
    void releaseSubtree(DisplayObject* object);
    void releaseObject(DisplayObject* object);
    void releaseTimeline(Timeline* timeline);
    void releaseMovie(std::unique_ptr<Movie> movie);
    void clearReferences(DisplayObject* object);
    void takeOutForUnload(DisplayObject* object, std::vector<Timeline*>& unloaded, bool& queued);
    void replaceInList(DisplayObject* oldObject, DisplayObject* newObject);

    // The update pass, the shapes' caches and drawing (display_list_draw.cpp).
    // Repaints where an object was or is drawn.
    void addDirtyBounds(const Rect& bounds);
    void updateObject(DisplayObject* object, const Matrix& parentMatrix,
                      const ColorTransform& parentTransform, bool ancestorChanged);
    void freeCache(DisplayObject* object);
    bool buildCache(DisplayObject* object, bool asMask);
    FillStyle* registerMask(DisplayObject* mask, FillStyle* clipLink);
    void drawChildren(DisplayObject* parent, const PixelBox& area, FillStyle* clipLink);
    void drawObject(DisplayObject* object, const PixelBox& area, FillStyle* clipLink);
    // The two crossings to the rasterizer's own rectangle type: its target and its clip in sub-pixels.
    void attachRaster(const PixelBox& pixels);
    PixelBox rasterArea() const;

    // Hit testing (display_list_hit.cpp).
    template <typename Hit>
    DisplayObject* topmostUnderMasks(DisplayObject* parent, Point p, bool includeInvisible, Hit hit);
    DisplayObject* hitChildren(DisplayObject* parent, Point p, bool includeInvisible);
    bool hitObject(DisplayObject* object, Point p);
    DisplayObject* hitButtons(DisplayObject* parent, Point p);
    bool hitButton(DisplayObject* button, Point p);

    DisplayObject root_;
    TypedPool<DisplayObject> objects_;
    TypedPool<Timeline> timelines_;
    RenderPools pools_;
    Rasterizer raster_;
    SoundSink silentSink_;
    FrameBuffer* buffer_ = nullptr;

    RGBA background_ = kDefaultBackground;
    int backgroundPriority_ = 0;
    Matrix viewMatrix_;
    int antialiasFactor_ = 1;
    int quality_ = -1;
    // Its stage is the frame buffer's area in sub-pixels (kNoBufferExtent square while there is none).
    DirtyRegion dirty_;

    std::vector<SavedChildren> saved_;
    Timeline* chain_ = nullptr;
    int chainWalks_ = 0;
    std::vector<Timeline*> releasedTimelines_;
    std::vector<std::unique_ptr<Movie>> releasedMovies_;
    std::vector<DisplayObject*> detachedUnloading_;
    std::vector<MaskScope> maskScopes_;
    Rect focusRect_ = Rect::empty();
    bool focusRectShown_ = true;
};

}  // namespace brainmark
