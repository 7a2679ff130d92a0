// The display list's view, update pass, shape caches, masks and rendering.

#include <algorithm>
#include <cstring>

#include "core/display_list.h"
#include "core/display_list_parts.h"
#include "core/focus_frame.h"
#include "render/background_layer.h"
#include "render/morph_shape.h"
#include "render/painters.h"
#include "text/static_text.h"

namespace brainmark {

namespace {

// Zeroes a box of pixels (transparent black in every format of 8 bits or more).
void clearPixels(FrameBuffer& buffer, const PixelBox& r) {
    if (r.isEmpty() || buffer.bitsPerPixel < 8) return;
    int bytes = buffer.bitsPerPixel / 8;
    for (int y = r.top; y < r.bottom; ++y) {
        int row = buffer.bottomUp ? buffer.height - 1 - y : y;
        std::memset(buffer.pixels + static_cast<ptrdiff_t>(row) * buffer.stride + r.left * bytes, 0,
                    static_cast<size_t>(r.right - r.left) * bytes);
    }
}

// The stage in sub-pixels: the frame buffer's area, or a square of kNoBufferExtent pixels while there
// is no buffer to draw into.
PixelBox stageOf(const FrameBuffer* buffer, int factor) {
    return buffer && buffer->pixels
               ? scaled(PixelBox::ofSize(buffer->width, buffer->height), factor)
               : scaled(PixelBox::ofSize(DisplayList::kNoBufferExtent, DisplayList::kNoBufferExtent), factor);
}

// The pixels a box of sub-pixels touches.
PixelBox pixelsCovering(const PixelBox& subpixels, int factor) {
    const int shift = factor == 4 ? 2 : factor == 2 ? 1 : 0;
    const int32_t round = factor - 1;
    return PixelBox{subpixels.left >> shift, subpixels.top >> shift, (subpixels.right + round) >> shift,
                    (subpixels.bottom + round) >> shift};
}

// In device sub-pixels; empty for what has no bounds on the stage.
Rect objectBounds(const DisplayObject* object) {
    const Character* c = object->character;
    if (!hasStageBounds(c) || c->bounds.isEmpty()) return Rect::empty();
    Rect local = c->kind == CharacterKind::MorphShape ? morphBounds(*c, object->ratio) : c->bounds;
    return matrixTransformRect(object->deviceMatrix, local);
}

}  // namespace

// Background and view

void DisplayList::setBackground(RGBA color, int priority) {
    if (priority <= backgroundPriority_) return;
    if (color != background_) addDirty(dirty_.stage());
    background_ = color;
    backgroundPriority_ = priority;
}

void DisplayList::resetBackground() {
    if (backgroundPriority_ > 1) return;
    background_ = kDefaultBackground;
    backgroundPriority_ = 0;
    addDirty(dirty_.stage());
}

void DisplayList::setView(const Rect& source, int clientWidth, int clientHeight, int quality, int scaleMode) {
    int q = std::clamp(quality, 0, 2);
    int d = 1 << q;
    int64_t sourceWidth = std::max<int64_t>(int64_t{source.xmax} - source.xmin, 16);
    int64_t sourceHeight = std::max<int64_t>(int64_t{source.ymax} - source.ymin, 16);
    int64_t sx = (std::max<int64_t>(int64_t{d} * clientWidth, 16) << 16) / sourceWidth;
    int64_t sy = (std::max<int64_t>(int64_t{d} * clientHeight, 16) << 16) / sourceHeight;
    if (scaleMode == 3) {
        sx = sy = int64_t{d} * 65536 / 20;
    } else {
        sx = sy = std::min(sx, sy);
    }
    Matrix m;
    m.a = saturateCoord(sx);
    m.d = saturateCoord(sy);
    // The source centre lands on the client centre (subpixels), rounded to nearest.
    int64_t nx = int64_t{d} * clientWidth * 65536 - (int64_t{source.xmin} + source.xmax) * sx;
    int64_t ny = int64_t{d} * clientHeight * 65536 - (int64_t{source.ymin} + source.ymax) * sy;
    m.tx = saturateCoord((nx + 65536) >> 17);
    m.ty = saturateCoord((ny + 65536) >> 17);
    const PixelBox stage = stageOf(buffer_, d);
    if (m == viewMatrix_ && d == antialiasFactor_ && stage == dirty_.stage() && q == quality_) return;
    viewMatrix_ = m;
    antialiasFactor_ = d;
    quality_ = q;
    dirty_.setStage(stage, d);
    invalidateAll();
}

void DisplayList::attachFrameBuffer(FrameBuffer* buffer) {
    buffer_ = buffer;
    dirty_.setStage(stageOf(buffer_, antialiasFactor_), antialiasFactor_);
    invalidateAll();
}

void DisplayList::setSmoothing(bool allowed) {
    if (raster_.smoothingAllowed == allowed) return;
    raster_.smoothingAllowed = allowed;
    invalidateAll();
}

void DisplayList::invalidateAll() {
    struct Walk {
        static void mark(DisplayObject* o) {
            for (DisplayObject* c = o->firstChild; c; c = c->next) {
                c->changed = true;
                mark(c);
            }
        }
    };
    Walk::mark(&root_);
    needsUpdate = true;
    dirty_.clear();
    addDirty(dirty_.stage());
}

// Update pass and dirty region

void DisplayList::updateObject(DisplayObject* object, const Matrix& parentMatrix,
                               const ColorTransform& parentTransform, bool ancestorChanged) {
    bool changed = object->changed || ancestorChanged;
    if (changed) {
        object->deviceMatrix = matrixConcat(object->matrix, parentMatrix);
        object->deviceTransform = parentTransform;
        cxformConcat(object->deviceTransform, object->colorTransform);
        freeCache(object);
        if (object->drawn) addDirtyBounds(object->bounds);
        object->drawn = false;
        object->bounds = objectBounds(object);
        if (object->visible) addDirtyBounds(object->bounds);
        object->changed = false;
    }
    for (DisplayObject* c = object->firstChild; c; c = c->next) {
        updateObject(c, object->deviceMatrix, object->deviceTransform, changed);
    }
}

void DisplayList::updateBounds() {
    if (!needsUpdate) return;
    needsUpdate = false;
    root_.deviceMatrix = viewMatrix_;
    root_.deviceTransform = ColorTransform::identity();
    for (DisplayObject* c = root_.firstChild; c; c = c->next) {
        updateObject(c, root_.deviceMatrix, root_.deviceTransform, false);
    }
}

void DisplayList::addDirty(const PixelBox& subpixels) {
    dirty_.add(subpixels);
}

void DisplayList::addDirtyBounds(const Rect& bounds) {
    if (!bounds.isEmpty()) dirty_.add(boundsAsBox(bounds));
}

void DisplayList::finishMerging() {
    dirty_.finishMerging();
}

std::vector<PixelBox> DisplayList::dirtyRects() const {
    std::span<const PixelBox> boxes = dirty_.boxes();
    return std::vector<PixelBox>(boxes.begin(), boxes.end());
}

PixelBox DisplayList::renderDirty() {
    updateBounds();
    PixelBox shown;
    if (dirty_.isEmpty() || !buffer_ || !buffer_->pixels) {
        dirty_.clear();
        return shown;
    }
    dirty_.finishMerging();
    const PixelBox buffer = PixelBox::ofSize(buffer_->width, buffer_->height);
    for (const PixelBox& subpixels : dirty_.boxes()) {
        const PixelBox pixels = intersect(pixelsCovering(subpixels, antialiasFactor_), buffer);
        if (pixels.isEmpty()) continue;
        shown = unite(shown, pixels);
        renderRect(pixels);
    }
    dirty_.clear();
    return shown;
}

// Drawing

void DisplayList::freeCache(DisplayObject* object) {
    if (object->cacheBuilt) releaseShapeBuild(pools_, object->cache);
    object->cache = ShapeBuild{};
    object->cacheBuilt = object->cachePrepared = object->cacheIsMask = false;
    object->clipStyle = nullptr;
}

bool DisplayList::buildCache(DisplayObject* object, bool asMask) {
    bool prepared = buffer_ && buffer_->pixels;
    if (object->cacheBuilt && object->cacheIsMask == asMask && (object->cachePrepared || !prepared))
        return true;
    freeCache(object);
    const Character* c = object->character;
    if (!c || !buildsShape(c->kind)) return false;
    if (prepared && (raster_.frameBuffer() != buffer_ || raster_.factor() != antialiasFactor_)) {
        // Painters are prepared for the rasterizer's target, which a hit test may reach before any render.
        attachRaster(PixelBox::ofSize(buffer_->width, buffer_->height));
    }
    Rasterizer* raster = prepared ? &raster_ : nullptr;
    object->clipStyle = nullptr;
    if (c->kind == CharacterKind::StaticText) {
        buildStaticText(pools_, *c->dictionary, *c, object->deviceMatrix, object->deviceTransform, raster,
                        antialiasFactor_, object->cache, asMask ? &object->clipStyle : nullptr);
    } else if (c->kind == CharacterKind::MorphShape) {
        buildMorphShape(pools_, c->dictionary, *c, object->ratio, object->deviceMatrix,
                        object->deviceTransform, raster, antialiasFactor_, asMask, object->cache,
                        &object->clipStyle);
    } else {
        ShapeParser parser(pools_, c->dictionary, object->deviceMatrix, object->deviceTransform, raster,
                           antialiasFactor_);
        parser.clipLayer = asMask;
        Rect bounds =
            object->bounds.isEmpty() ? matrixTransformRect(object->deviceMatrix, c->bounds) : object->bounds;
        parser.buildShape(*c, bounds, object->cache);
        if (asMask) object->clipStyle = parser.clipStyle();
    }
    object->cacheBuilt = true;
    object->cachePrepared = prepared;
    object->cacheIsMask = asMask;
    return true;
}

// Registers a mask's shape as a clip layer and returns it, or nullptr when it has none. A mask that is a
// clip masks with the first shape it shows.
FillStyle* DisplayList::registerMask(DisplayObject* mask, FillStyle* clipLink) {
    DisplayObject* source = mask;
    while (source && !(source->character && buildsShape(source->character->kind))) {
        DisplayObject* c = source->firstChild;
        while (c && !c->visible)
            c = c->next;
        source = c;
    }
    if (!source || !buildCache(source, true) || !source->clipStyle) return nullptr;
    raster_.registerObject(source->cache.edges, source->cache.styles,
                           clipLink ? clipLink : FillStyle::outermostClip());
    mask->drawn = true;
    return source->clipStyle;
}

void DisplayList::drawObject(DisplayObject* object, const PixelBox& area, FillStyle* clipLink) {
    const Character* c = object->character;
    if (c && buildsShape(c->kind) && overlap(boundsAsBox(object->bounds), area) &&
        buildCache(object, false)) {
        if (object->cache.edges || object->cache.styles) {
            raster_.registerObject(object->cache.edges, object->cache.styles, clipLink);
        }
        object->drawn = true;
    }
    if (object->firstChild) drawChildren(object, area, clipLink);
}

void DisplayList::drawChildren(DisplayObject* parent, const PixelBox& area, FillStyle* clipLink) {
    // The masks open among these children, innermost last, above the scopes of the enclosing calls.
    const size_t base = maskScopes_.size();
    FillStyle* link = clipLink;
    bool hidden = false;  // inside a mask that draws nothing
    for (DisplayObject* c = parent->firstChild; c; c = c->next) {
        while (maskScopes_.size() > base && c->depth > maskScopes_.back().endDepth) {
            link = maskScopes_.back().saved;
            hidden = maskScopes_.back().savedHidden;
            maskScopes_.pop_back();
        }
        if (!c->visible && !c->clipDepth) continue;
        if (c->clipDepth) {
            FillStyle* mask = hidden || !c->visible ? nullptr : registerMask(c, link);
            maskScopes_.push_back(MaskScope{c->clipDepth, link, hidden});
            link = mask;
            hidden = mask == nullptr;
            continue;
        }
        if (hidden) continue;
        drawObject(c, area, link);
    }
    maskScopes_.resize(base);
}

void DisplayList::renderRect(const PixelBox& pixels, DisplayObject* subtree) {
    if (!buffer_ || !buffer_->pixels) return;
    raster_.dither = antialiasFactor_ == 1 ? DitherMode::Ordered : DitherMode::ErrorDiffusion;
    attachRaster(pixels);
    raster_.resetEdges();
    BackgroundLayer backgroundLayer;
    if (transparentStage) {
        clearPixels(*buffer_, intersect(pixels, PixelBox::ofSize(buffer_->width, buffer_->height)));
        backgroundLayer.registerWith(raster_, 0);
    } else {
        backgroundLayer.registerWith(raster_, background_);
    }
    const PixelBox area = rasterArea();
    FocusFrameLayer focusFrame;
    if (!area.isEmpty()) {
        if (subtree) {
            drawObject(subtree, area, nullptr);
        } else {
            drawChildren(&root_, area, nullptr);
            if (focusRectShown_) focusFrame.registerWith(raster_, area, focusRect_, antialiasFactor_);
        }
    }
    raster_.render();
    renderedPixels += static_cast<uint64_t>(pixels.area());
}

void DisplayList::attachRaster(const PixelBox& pixels) {
    raster_.attachTarget(buffer_, pixels, antialiasFactor_);
}

PixelBox DisplayList::rasterArea() const {
    return raster_.subClip();
}

}  // namespace brainmark
