// Hit testing on the display list: the topmost object or button under a point, and buttons' areas.

#include <algorithm>

#include "core/button.h"
#include "core/display_list.h"
#include "core/display_list_parts.h"
#include "format/dictionary.h"
#include "render/morph_shape.h"
#include "text/static_text.h"

namespace brainmark {

namespace {

// Whether a character drawn with `matrix` (device sub-pixels) covers the point: its outline is built
// for the test and released after it.
bool hitCharacter(RenderPools& pools, int factor, const Character& c, const Matrix& matrix, Point p) {
    if (!buildsShape(c.kind)) return false;
    Rect local = c.kind == CharacterKind::MorphShape ? morphBounds(c, 0) : c.bounds;
    Rect bounds = matrixTransformRect(matrix, local);
    if (!rectContainsPoint(bounds, p)) return false;
    ShapeBuild build;
    const ColorTransform identity = ColorTransform::identity();
    if (c.kind == CharacterKind::StaticText) {
        buildStaticText(pools, *c.dictionary, c, matrix, identity, nullptr, factor, build);
    } else if (c.kind == CharacterKind::MorphShape) {
        buildMorphShape(pools, c.dictionary, c, 0, matrix, identity, nullptr, factor, false, build);
    } else {
        ShapeParser parser(pools, c.dictionary, matrix, identity, nullptr, factor);
        parser.buildShape(c, bounds, build);
    }
    bool hit = hitTestShapeBuild(build, p);
    releaseShapeBuild(pools, build);
    return hit;
}

}  // namespace

bool DisplayList::hitObject(DisplayObject* object, Point p) {
    if (!hasStageBounds(object->character) || !rectContainsPoint(object->bounds, p)) return false;
    // Edit text has no outline yet: its box takes the pointer.
    if (object->character->kind == CharacterKind::EditText) return true;
    if (!buildCache(object, object->cacheIsMask && object->cacheBuilt)) return false;
    return hitTestShapeBuild(object->cache, p);
}

// Walks a parent's children in drawing order, passing over those a mask keeps the point out of;
// `hit` gives the hit of one child and its subtree (nullptr: none) and the topmost one wins.
template <typename Hit>
DisplayObject* DisplayList::topmostUnderMasks(DisplayObject* parent, Point p, bool includeInvisible,
                                              Hit hit) {
    DisplayObject* result = nullptr;
    int32_t maskEnd = INT32_MIN;
    bool insideMask = true;
    for (DisplayObject* c = parent->firstChild; c; c = c->next) {
        if (c->depth > maskEnd) insideMask = true;
        if (!c->visible && !includeInvisible) continue;
        if (c->clipDepth) {
            DisplayObject* source = c;
            while (source && !hasStageBounds(source->character))
                source = source->firstChild;
            insideMask = source && hitObject(source, p);
            maskEnd = c->clipDepth;
            continue;
        }
        if (!insideMask && c->depth <= maskEnd) continue;
        if (DisplayObject* found = hit(c)) result = found;
    }
    return result;
}

DisplayObject* DisplayList::hitChildren(DisplayObject* parent, Point p, bool includeInvisible) {
    return topmostUnderMasks(parent, p, includeInvisible, [&](DisplayObject* c) -> DisplayObject* {
        DisplayObject* found = hitObject(c, p) ? c : nullptr;
        if (c->firstChild) {
            if (DisplayObject* inner = hitChildren(c, p, includeInvisible)) found = inner;
        }
        return found;
    });
}

DisplayObject* DisplayList::hitTest(Point pixel, bool includeInvisible) {
    updateBounds();
    int d = antialiasFactor_;
    Point p{pixel.x * d + d / 2, pixel.y * d + d / 2};
    return hitChildren(&root_, p, includeInvisible);
}

// Buttons

bool DisplayList::hitButton(DisplayObject* button, Point p) {
    const Character& c = *button->character;
    if (!c.dictionary) return false;
    ButtonRecord record;
    for (ButtonRecordReader records(c); records.next(record);) {
        if (!(record.states & ButtonRecord::kHitArea)) continue;
        const Character* shown = c.dictionary->findCharacter(record.characterId);
        if (!shown) continue;
        const Matrix matrix = matrixConcat(record.matrix, button->deviceMatrix);
        if (hitCharacter(pools_, antialiasFactor_, *shown, matrix, p)) return true;
    }
    return false;
}

DisplayObject* DisplayList::hitButtons(DisplayObject* parent, Point p) {
    return topmostUnderMasks(parent, p, false, [&](DisplayObject* c) -> DisplayObject* {
        DisplayObject* found =
            c->character && c->character->kind == CharacterKind::Button && hitButton(c, p) ? c : nullptr;
        // Selectable text fields are hit-tested here once edit text exists.
        if (c->firstChild) {
            if (DisplayObject* inner = hitButtons(c, p)) found = inner;
        }
        return found;
    });
}

DisplayObject* DisplayList::buttonHitTest(Point pixel) {
    updateBounds();
    int d = antialiasFactor_;
    Point p{static_cast<int32_t>(saturateCoord(int64_t{pixel.x} * d + d / 2)),
            static_cast<int32_t>(saturateCoord(int64_t{pixel.y} * d + d / 2))};
    return hitButtons(&root_, p);
}

Rect DisplayList::buttonBounds(DisplayObject* button) {
    updateBounds();
    Rect sub = Rect::empty();
    if (!button || !button->character || button->character->kind != CharacterKind::Button) return sub;
    const Character& c = *button->character;
    ButtonRecord record;
    for (ButtonRecordReader records(c); c.dictionary && records.next(record);) {
        if (!(record.states & ButtonRecord::kHitArea)) continue;
        const Character* shown = c.dictionary->findCharacter(record.characterId);
        if (!shown || shown->bounds.isEmpty()) continue;
        Rect local = shown->kind == CharacterKind::MorphShape ? morphBounds(*shown, 0) : shown->bounds;
        sub = rectUnion(sub, matrixTransformRect(matrixConcat(record.matrix, button->deviceMatrix), local));
    }
    if (sub.isEmpty()) return sub;
    // Floor division, so that bounds left of the window stay left of it.
    auto pixel = [d = int64_t{antialiasFactor_}](int32_t v) -> int64_t {
        return v >= 0 ? v / d : -((-int64_t{v} + d - 1) / d);
    };
    // The last pixel is the one the far edge still covers.
    auto last = [&](int32_t lo, int32_t hi) {
        return static_cast<int32_t>(
            std::max(pixel(lo), pixel(saturateCoord(int64_t{hi} + antialiasFactor_ - 1)) - 1));
    };
    return Rect{static_cast<int32_t>(pixel(sub.xmin)), last(sub.xmin, sub.xmax),
                static_cast<int32_t>(pixel(sub.ymin)), last(sub.ymin, sub.ymax)};
}

}  // namespace brainmark
