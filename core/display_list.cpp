#include "core/display_list.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "core/button.h"
#include "core/focus_frame.h"
#include "core/movie.h"
#include "geometry/fixed.h"
#include "render/background_layer.h"
#include "render/morph_shape.h"
#include "render/painters.h"
#include "text/static_text.h"

namespace brainmark {

namespace {

constexpr int kTimelinesPerBlock = 32;

bool isDrawable(const Character* c) {
    return c && (c->kind == CharacterKind::Shape || c->kind == CharacterKind::MorphShape ||
                 c->kind == CharacterKind::StaticText || c->kind == CharacterKind::EditText);
}

int64_t area(const Rect& r) {
    if (r.isEmpty()) return 0;
    return int64_t{r.xmax - r.xmin} * int64_t{r.ymax - r.ymin};
}

// Half-open rectangles: [xmin, xmax) x [ymin, ymax).
Rect unionOf(const Rect& a, const Rect& b) {
    if (a.isEmpty()) return b;
    if (b.isEmpty()) return a;
    return Rect{std::min(a.xmin, b.xmin), std::max(a.xmax, b.xmax), std::min(a.ymin, b.ymin),
                std::max(a.ymax, b.ymax)};
}

Rect intersectionOf(const Rect& a, const Rect& b) {
    if (a.isEmpty() || b.isEmpty()) return Rect::empty();
    Rect r{std::max(a.xmin, b.xmin), std::min(a.xmax, b.xmax), std::max(a.ymin, b.ymin),
           std::min(a.ymax, b.ymax)};
    if (r.xmin >= r.xmax || r.ymin >= r.ymax) return Rect::empty();
    return r;
}

bool overlap(const Rect& a, const Rect& b) {
    return !intersectionOf(a, b).isEmpty();
}

Rect band(int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax) {
    return ymin < ymax && xmin < xmax ? Rect{xmin, xmax, ymin, ymax} : Rect::empty();
}

int64_t mergeCost(const Rect& a, const Rect& b) {
    return area(unionOf(a, b)) - area(a) - area(b);
}

// Zeroes a rectangle of pixels (transparent black in every format of 8 bits or more).
void clearPixels(FrameBuffer& buffer, const Rect& r) {
    if (r.isEmpty() || buffer.bitsPerPixel < 8) return;
    int bytes = buffer.bitsPerPixel / 8;
    for (int y = r.ymin; y < r.ymax; ++y) {
        int row = buffer.bottomUp ? buffer.height - 1 - y : y;
        std::memset(buffer.pixels + static_cast<ptrdiff_t>(row) * buffer.stride + r.xmin * bytes, 0,
                    static_cast<size_t>(r.xmax - r.xmin) * bytes);
    }
}

int32_t saturate(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN + 1, INT32_MAX));
}

}  // namespace

// What scripts read as a clip's scale and rotation, taken from its matrix when a place tag sets it.
void initScriptTransform(Timeline& timeline, const Matrix& m) {
    timeline.xScale = static_cast<double>(int64_t{vectorLength(Point{m.a, m.b})} * 100) / 65536;
    timeline.yScale = static_cast<double>(int64_t{vectorLength(Point{m.c, m.d})} * 100) / 65536;
    timeline.rotation = static_cast<double>(atan2Deg(m.b, m.a)) / 65536;
}

bool DisplayObject::isClip() const {
    return character &&
           (character->kind == CharacterKind::Sprite || character->kind == CharacterKind::LoadedMovie);
}

DisplayList::DisplayList() : objects_(kObjectsPerBlock, true), timelines_(kTimelinesPerBlock, true) {
    root_.displayList = this;
    sound = &silentSink_;
    setView(Rect{0, 1440, 0, 1440}, 0, 0, 0, 0);
}

DisplayList::~DisplayList() {
    clear();
}

void DisplayList::clear() {
    bool wasQuiet = quiet;
    quiet = true;
    while (DisplayObject* child = root_.firstChild)
        removeInstance(child);
    removeUnloaded();
    quiet = wasQuiet;
    releaseDetached(nullptr);
    pendingUnload = false;
    if (chainWalks_ == 0) {
        for (Timeline* t : releasedTimelines_)
            timelines_.destroy(t);
        releasedTimelines_.clear();
        releasedMovies_.clear();
    }
    focusObject = dragObject = trackedButton = dropTarget = dropTargetOwner = nullptr;
    tracked = TrackedIdentity{};
    focusRect_ = Rect::empty();
    dirtyCount_ = 0;
    dirtyUnion_ = Rect::empty();
}

// Objects

DisplayObject* DisplayList::newObject() {
    DisplayObject* o = objects_.create();
    if (o) o->displayList = this;
    return o;
}

void DisplayList::insertChild(DisplayObject* parent, DisplayObject* object) {
    // Before the first child at or above the depth: the newest of equal depths comes first.
    DisplayObject** link = &parent->firstChild;
    if (DisplayObject* last = parent->lastChild; last && last->depth < object->depth) link = &last->next;
    while (*link && (*link)->depth < object->depth)
        link = &(*link)->next;
    object->next = *link;
    *link = object;
    object->parent = parent;
    if (!object->next) parent->lastChild = object;
    noteNamingChange();
}

void DisplayList::unlinkChild(DisplayObject* object) {
    DisplayObject* parent = object->parent;
    if (!parent) return;
    DisplayObject* previous = nullptr;
    for (DisplayObject** link = &parent->firstChild; *link; previous = *link, link = &(*link)->next) {
        if (*link == object) {
            *link = object->next;
            if (parent->lastChild == object) parent->lastChild = previous;
            break;
        }
    }
    object->next = nullptr;
    object->parent = nullptr;
    noteNamingChange();
}

DisplayObject* DisplayList::findChild(DisplayObject* parent, int32_t depth) {
    if (parent->lastChild && parent->lastChild->depth < depth) return nullptr;
    for (DisplayObject* c = parent->firstChild; c; c = c->next) {
        if (c->depth >= depth) return c->depth == depth ? c : nullptr;
    }
    return nullptr;
}

DisplayObject* DisplayList::findByName(DisplayObject* parent, std::string_view name) {
    for (DisplayObject* c = parent->firstChild; c; c = c->next) {
        if (c->depth >= 0 && equalsCaseless(c->name, name)) return c;
    }
    return nullptr;
}

void DisplayList::markChanged(DisplayObject* object) {
    object->changed = true;
    needsUpdate = true;
}

DisplayObject* DisplayList::placeObject(DisplayObject* parent, const PlaceRecord& record) {
    if (!parent || !record.character || parent->nesting >= kMaxNesting) return nullptr;
    DisplayObject* o = newObject();
    if (!o) return nullptr;
    Character* c = record.character;
    c->dictionary->retain(c);
    o->character = c;
    o->depth = record.depth;
    o->matrix = record.matrix;
    o->colorTransform = record.colorTransform;
    o->ratio = record.ratio;
    o->scriptControlled = record.scriptControlled;
    if (record.flags & PlaceRecord::kHasClipDepth) o->clipDepth = record.clipDepth;
    o->timeline = parent->timeline;
    o->nesting = static_cast<uint16_t>(parent->nesting + 1);
    if ((c->kind == CharacterKind::Sprite || c->kind == CharacterKind::Button) &&
        !(record.flags & PlaceRecord::kHasName)) {
        o->name = "instance" + std::to_string(++instanceCounter);
    } else {
        o->name = record.name;
    }
    insertChild(parent, o);
    markChanged(o);

    switch (c->kind) {
        case CharacterKind::Button: {
            uint8_t state = ButtonState::kIdle;
            if (tracked.parent == parent && tracked.character == c && tracked.depth == o->depth &&
                tracked.ratio == o->ratio && tracked.state != ButtonState::kNotShown) {
                state = tracked.state;
                trackedButton = o;
            }
            showButtonState(*this, o, state);
            break;
        }
        case CharacterKind::Sprite: {
            Timeline* t = timelines_.create(c->dictionary->owner(), c->data, c->sprite.frameCount);
            if (!t) break;
            t->displayList = this;
            t->rootObject = o;
            t->depth = static_cast<uint16_t>(o->depth);
            o->ownTimeline = o->timeline = t;
            pushTimeline(t);
            break;
        }
        case CharacterKind::LoadedMovie: {
            Timeline* t = &c->dictionary->owner().timeline;
            t->displayList = this;
            t->rootObject = o;
            t->depth = static_cast<uint16_t>(o->depth);
            o->timeline = t;
            pushTimeline(t);
            break;
        }
        default:
            break;
    }
    if (o->isClip() && o->timeline != parent->timeline) startClip(o, record);
    return o;
}

void DisplayList::startClip(DisplayObject* object, const PlaceRecord& record) {
    Timeline* t = object->timeline;
    if (record.flags & PlaceRecord::kHasClipEvents) {
        t->attachClipEvents(record.clipEvents);
        t->raiseClipEvent(ClipEvent::kLoad);
    }
    initScriptTransform(*t, object->matrix);
    t->seekFrame(0, false);
}

DisplayObject* DisplayList::moveObject(DisplayObject* parent, const PlaceRecord& record) {
    DisplayObject* o = parent ? findChild(parent, record.depth) : nullptr;
    if (!o || o->scriptControlled) return nullptr;
    markChanged(o);
    if ((record.flags & PlaceRecord::kHasCharacter) && record.character && record.character != o->character) {
        CharacterKind oldKind = o->character->kind;
        CharacterKind newKind = record.character->kind;
        auto isContainer = [](CharacterKind k) {
            return k == CharacterKind::Sprite || k == CharacterKind::Button;
        };
        if (oldKind == newKind || (!isContainer(oldKind) && !isContainer(newKind))) {
            freeCache(o);
            // A button's children come from its records: the old ones go, the new ones come below.
            const uint8_t buttonState = o->buttonState;
            if (oldKind == CharacterKind::Button) showButtonState(*this, o, ButtonState::kNotShown);
            Character* old = o->character;
            record.character->dictionary->retain(record.character);
            o->character = record.character;
            if (o->ownsCharacter) {
                old->dictionary->release(old);
                old->dictionary->destroyPrivate(old);
                o->ownsCharacter = false;
            } else {
                old->dictionary->release(old);
            }
            if (oldKind == CharacterKind::Button) {
                if (trackedButton == o) tracked.character = o->character;
                showButtonState(*this, o, buttonState);
            }
        }
    }
    if (record.flags & PlaceRecord::kHasMatrix) {
        o->matrix = record.matrix;
        if (o->isClip()) initScriptTransform(*o->timeline, o->matrix);
    }
    if (record.flags & PlaceRecord::kHasColorTransform) o->colorTransform = record.colorTransform;
    if (record.flags & PlaceRecord::kHasRatio) o->ratio = record.ratio;
    return o;
}

void DisplayList::removeObject(DisplayObject* parent, int32_t depth) {
    if (DisplayObject* o = parent ? findChild(parent, depth) : nullptr) removeInstance(o);
}

void DisplayList::removeInstance(DisplayObject* object) {
    if (!object) return;
    if (object->isClip() && !quiet) {
        if (object->timeline->unloading) return;
        std::vector<Timeline*> unloaded;
        bool queued = false;
        while (DisplayObject* child = object->firstChild)
            takeOutForUnload(child, unloaded, queued);
        if (object->timeline->raiseClipEvent(ClipEvent::kUnload)) queued = true;
        object->timeline->unloading = true;
        unloaded.push_back(object->timeline);
        for (Timeline* t : unloaded)
            actionQueue.unqueue(t, true);
        if (queued) {
            if (object->drawn) addDirty(object->bounds);
            object->drawn = false;
            clearReferences(object);
            DisplayObject* parent = object->parent;
            unlinkChild(object);
            object->depth = -object->depth - 1;
            insertChild(parent, object);
            pendingUnload = true;
            return;
        }
    }
    if (object->drawn) addDirty(object->bounds);
    releaseSubtree(object);
    releaseObject(object);
}

// Takes a descendant of a clip being removed out of the tree, children first. Clips get their unload
// event; one whose unload actions are queued stays alive, detached, until the actions have run.
void DisplayList::takeOutForUnload(DisplayObject* object, std::vector<Timeline*>& unloaded, bool& queued) {
    while (DisplayObject* child = object->firstChild)
        takeOutForUnload(child, unloaded, queued);
    if (object->drawn) addDirty(object->bounds);
    object->drawn = false;
    unlinkChild(object);
    clearReferences(object);
    if (object->isClip() && !object->timeline->unloading) {
        if (object->timeline->raiseClipEvent(ClipEvent::kUnload)) queued = true;
        object->timeline->unloading = true;
        unloaded.push_back(object->timeline);
    }
    if (object->isClip() && queued) {
        detachedUnloading_.push_back(object);
        pendingUnload = true;
        return;
    }
    releaseObject(object);
}

void DisplayList::releaseSubtree(DisplayObject* object) {
    while (DisplayObject* child = object->firstChild) {
        if (child->drawn) addDirty(child->bounds);
        releaseSubtree(child);
        releaseObject(child);
    }
}

void DisplayList::clearReferences(DisplayObject* object) {
    if (focusObject == object) {
        focusObject = nullptr;
        setFocusRect(Rect::empty());
    }
    if (dragObject == object) dragObject = nullptr;
    if (dropTarget == object) dropTarget = nullptr;
    if (dropTargetOwner == object) dropTargetOwner = dropTarget = nullptr;
    if (trackedButton == object) {
        trackedButton = nullptr;
        tracked = TrackedIdentity{};
    }
}

void DisplayList::freeCache(DisplayObject* object) {
    if (object->cacheBuilt) releaseShapeBuild(pools_, object->cache);
    object->cache = ShapeBuild{};
    object->cacheBuilt = object->cachePrepared = object->cacheIsMask = false;
    object->clipStyle = nullptr;
}

void DisplayList::releaseTimeline(Timeline* timeline) {
    actionQueue.unqueue(timeline, false);
    timeline->rootObject = nullptr;
    if (sound) sound->stopAll(*timeline);
    if (chainWalks_ > 0) {
        // The tick is walking the chain: the record stays linked, marked, until the walk ends.
        timeline->released = true;
        releasedTimelines_.push_back(timeline);
        return;
    }
    unlinkTimeline(timeline);
    timelines_.destroy(timeline);
}

void DisplayList::releaseMovie(std::unique_ptr<Movie> movie) {
    movie->timeline.rootObject = nullptr;
    actionQueue.unqueue(&movie->timeline, false);
    if (chainWalks_ > 0) {
        movie->timeline.released = true;
        releasedMovies_.push_back(std::move(movie));
    }
}

void DisplayList::releaseObject(DisplayObject* object) {
    if (releaseObserver) releaseObserver->objectReleased(object);
    clearReferences(object);
    freeCache(object);
    unlinkChild(object);
    if (object->ownTimeline) {
        releaseTimeline(object->ownTimeline);
        object->ownTimeline = nullptr;
    }
    if (Character* c = object->character) {
        c->dictionary->release(c);
        if (object->ownsCharacter) c->dictionary->destroyPrivate(c);
    }
    object->character = nullptr;
    if (object->loadedMovie) releaseMovie(std::move(object->loadedMovie));
    objects_.destroy(object);
}

void DisplayList::removeQuietly(DisplayObject* object) {
    bool wasQuiet = quiet;
    quiet = true;
    removeInstance(object);
    quiet = wasQuiet;
}

void DisplayList::removeUnloaded() {
    if (!pendingUnload) return;
    bool wasQuiet = quiet;
    quiet = true;
    std::vector<DisplayObject*> waiting;
    for (Timeline* t = chain_; t; t = t->nextInChain) {
        if (t->unloading && !t->released && t->rootObject && t->rootObject->parent)
            waiting.push_back(t->rootObject);
    }
    // Detached clips first: they may show characters of a movie that a waiting clip takes with it.
    releaseDetached(nullptr);
    for (DisplayObject* o : waiting)
        removeInstance(o);
    quiet = wasQuiet;
    pendingUnload = false;
}

void DisplayList::releaseDetached(const Movie* owner) {
    std::vector<DisplayObject*> keep;
    std::vector<DisplayObject*> detached;
    detached.swap(detachedUnloading_);
    for (DisplayObject* o : detached) {
        if (owner && (!o->character || &o->character->dictionary->owner() != owner)) {
            keep.push_back(o);
            continue;
        }
        releaseSubtree(o);
        releaseObject(o);
    }
    detachedUnloading_.insert(detachedUnloading_.end(), keep.begin(), keep.end());
}

// Timelines

void DisplayList::pushTimeline(Timeline* timeline) {
    timeline->displayList = this;
    timeline->released = false;
    timeline->nextInChain = chain_;
    chain_ = timeline;
}

void DisplayList::unlinkTimeline(Timeline* timeline) {
    for (Timeline** link = &chain_; *link; link = &(*link)->nextInChain) {
        if (*link == timeline) {
            *link = timeline->nextInChain;
            break;
        }
    }
    timeline->nextInChain = nullptr;
}

void DisplayList::endChainWalk() {
    if (--chainWalks_ > 0) return;
    std::vector<Timeline*> timelines;
    timelines.swap(releasedTimelines_);
    for (Timeline* t : timelines) {
        unlinkTimeline(t);
        timelines_.destroy(t);
    }
    releasedMovies_.clear();
}

// Rebuilds

void DisplayList::saveChildren(DisplayObject* parent) {
    saved_.push_back(SavedChildren{parent, parent->firstChild});
    parent->firstChild = nullptr;
    parent->lastChild = nullptr;
}

void DisplayList::replaceInList(DisplayObject* oldObject, DisplayObject* newObject) {
    // The old object takes the new one's place; the new one leaves quietly.
    DisplayObject* parent = newObject->parent;
    for (DisplayObject** link = &parent->firstChild; *link; link = &(*link)->next) {
        if (*link == newObject) {
            *link = oldObject;
            oldObject->next = newObject->next;
            break;
        }
    }
    if (parent->lastChild == newObject) parent->lastChild = oldObject;
    oldObject->parent = parent;
    noteNamingChange();
    newObject->next = nullptr;
    newObject->parent = nullptr;  // already out of the list
    if (trackedButton == newObject) trackedButton = oldObject;
    bool wasQuiet = quiet;
    quiet = true;
    if (newObject->drawn) addDirty(newObject->bounds);
    releaseSubtree(newObject);
    releaseObject(newObject);
    quiet = wasQuiet;
}

void DisplayList::reconcileChildren(DisplayObject* parent) {
    DisplayObject* old = nullptr;
    for (size_t i = saved_.size(); i-- > 0;) {
        if (saved_[i].parent == parent) {
            old = saved_[i].children;
            saved_.erase(saved_.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    }
    DisplayObject* cursor = parent->firstChild;
    DisplayObject* previous = nullptr;  // the new-list object before the cursor
    noteNamingChange();
    auto insertAtCursor = [&](DisplayObject* o) {
        parent->lastChild = nullptr;  // found again by the next insertion at the end
        o->parent = parent;
        o->next = cursor;
        if (previous) {
            previous->next = o;
        } else {
            parent->firstChild = o;
        }
        previous = o;
    };
    while (old) {
        DisplayObject* o = old;
        old = old->next;
        o->next = nullptr;
        while (cursor && cursor->depth < o->depth) {
            previous = cursor;
            cursor = cursor->next;
        }
        if (cursor && cursor->depth == o->depth) {
            DisplayObject* n = cursor;
            bool sameTransform = o->matrix == n->matrix && cxformEqual(o->colorTransform, n->colorTransform);
            bool oldIsClip = o->isClip();
            bool replace;
            bool takeTransform = false;
            if (o->character == n->character && o->ratio == n->ratio && o->clipDepth == n->clipDepth) {
                if (!sameTransform && !oldIsClip) {
                    replace = false;
                } else {
                    replace = true;
                    takeTransform = !sameTransform && !o->scriptControlled;
                }
            } else {
                replace = o->ratio == n->ratio && oldIsClip && n->isClip();
                takeTransform = replace && !sameTransform && !o->scriptControlled;
            }
            if (replace) {
                if (takeTransform) {
                    o->matrix = n->matrix;
                    o->colorTransform = n->colorTransform;
                    markChanged(o);
                }
                DisplayObject* after = n->next;
                replaceInList(o, n);
                previous = o;
                cursor = after;
            } else {
                insertAtCursor(o);
                removeInstance(o);
                // The removal may have left it at a negative depth; the cursor stays on the new object.
                previous = nullptr;
                for (DisplayObject* c = parent->firstChild; c && c != cursor; c = c->next)
                    previous = c;
            }
            continue;
        }
        insertAtCursor(o);
        if (o->depth >= 0 && o->depth < DisplayObject::kFirstScriptDepth) {
            removeInstance(o);
            previous = nullptr;
            for (DisplayObject* c = parent->firstChild; c && c != cursor; c = c->next)
                previous = c;
        }
    }
}

// Script operations

DisplayObject* DisplayList::duplicateClip(DisplayObject* clip, int32_t depth, std::string_view name) {
    if (!clip || !clip->parent || !clip->isClip() || clip->loadedMovie ||
        (clip->character && clip->character->kind == CharacterKind::LoadedMovie)) {
        return nullptr;
    }
    DisplayObject* parent = clip->parent;
    // Everything the copy needs is taken before the depth is emptied: it may hold the clip itself.
    PlaceRecord record;
    record.flags = PlaceRecord::kHasCharacter | PlaceRecord::kHasMatrix | PlaceRecord::kHasName;
    record.character = clip->character;
    record.matrix = clip->matrix;
    record.colorTransform = clip->colorTransform;
    if (clip->colorTransform.flags) record.flags |= PlaceRecord::kHasColorTransform;
    record.ratio = 0xFFFF;
    std::string copiedName(name);
    record.name = copiedName;
    record.clipDepth = clip->clipDepth;
    if (clip->clipDepth) record.flags |= PlaceRecord::kHasClipDepth;
    record.clipEvents = clip->timeline->clipEvents();
    if (record.clipEvents) record.flags |= PlaceRecord::kHasClipEvents;
    record.scriptControlled = clip->scriptControlled;
    record.depth = depth;
    Character* character = clip->character;
    character->dictionary->retain(character);
    removeObject(parent, depth);
    DisplayObject* copy = placeObject(parent, record);
    character->dictionary->release(character);
    return copy;
}

void DisplayList::removeClip(DisplayObject* clip) {
    if (clip && clip->parent) removeInstance(clip);
}

DisplayObject* DisplayList::emptyClip(DisplayObject* clip) {
    if (!clip || !clip->parent || !clip->parent->timeline) return nullptr;
    DisplayObject* parent = clip->parent;
    Movie& owner = parent->timeline->owner();
    Character* temporary = owner.dictionary.createPrivate(CharacterKind::Sprite);
    if (!temporary) return nullptr;
    temporary->id = 0xFFFC;
    temporary->bounds = clip->character ? clip->character->bounds : Rect::empty();
    Replacement replacement(*clip, temporary);
    PlaceRecord& record = replacement.record;
    record.flags = static_cast<uint8_t>((record.flags | PlaceRecord::kHasName) & ~PlaceRecord::kHasClipDepth);
    removeInstance(clip);
    DisplayObject* o = placeObject(parent, record);
    if (!o) {
        owner.dictionary.destroyPrivate(temporary);
        return nullptr;
    }
    o->ownsCharacter = true;
    return o;
}

DisplayList::Replacement::Replacement(const DisplayObject& clip, Character* character) : name(clip.name) {
    record.flags = PlaceRecord::kHasCharacter | PlaceRecord::kHasMatrix | PlaceRecord::kHasColorTransform |
                   PlaceRecord::kHasRatio;
    record.character = character;
    record.depth = clip.depth;
    record.matrix = clip.matrix;
    record.colorTransform = clip.colorTransform;
    record.ratio = clip.ratio;
    record.name = name;
    if (!name.empty()) record.flags |= PlaceRecord::kHasName;
    record.clipDepth = clip.clipDepth;
    if (clip.clipDepth) record.flags |= PlaceRecord::kHasClipDepth;
    if (clip.isClip() && clip.timeline && clip.timeline->clipEvents()) {
        record.clipEvents = clip.timeline->clipEvents();
        record.flags |= PlaceRecord::kHasClipEvents;
    }
    record.scriptControlled = clip.scriptControlled;
}

void DisplayList::swapDepths(DisplayObject* parentA, int32_t depthA, DisplayObject* parentB, int32_t depthB) {
    DisplayObject* a = parentA ? findChild(parentA, depthA) : nullptr;
    DisplayObject* b = parentB ? findChild(parentB, depthB) : nullptr;
    if (!a) return;
    unlinkChild(a);
    if (b) {
        unlinkChild(b);
        b->depth = depthA;
        insertChild(parentA, b);
        markChanged(b);
        b->scriptControlled = true;
    }
    a->depth = depthB;
    insertChild(parentB, a);
    a->scriptControlled = true;
    markChanged(a);
}

// Background and view

void DisplayList::setBackground(RGBA color, int priority) {
    if (priority <= backgroundPriority_) return;
    if (color != background_) addDirty(stage_);
    background_ = color;
    backgroundPriority_ = priority;
}

void DisplayList::resetBackground() {
    if (backgroundPriority_ > 1) return;
    background_ = kDefaultBackground;
    backgroundPriority_ = 0;
    addDirty(stage_);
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
    m.a = saturate(sx);
    m.d = saturate(sy);
    // The source centre lands on the client centre (subpixels), rounded to nearest.
    int64_t nx = int64_t{d} * clientWidth * 65536 - (int64_t{source.xmin} + source.xmax) * sx;
    int64_t ny = int64_t{d} * clientHeight * 65536 - (int64_t{source.ymin} + source.ymax) * sy;
    m.tx = saturate((nx + 65536) >> 17);
    m.ty = saturate((ny + 65536) >> 17);
    Rect stage = buffer_ && buffer_->pixels ? Rect{0, buffer_->width * d, 0, buffer_->height * d}
                                            : Rect{0, kNoBufferExtent * d, 0, kNoBufferExtent * d};
    if (m == viewMatrix_ && d == antialiasFactor_ && stage == stage_ && q == quality_) return;
    viewMatrix_ = m;
    antialiasFactor_ = d;
    quality_ = q;
    stage_ = stage;
    invalidateAll();
}

void DisplayList::attachFrameBuffer(FrameBuffer* buffer) {
    buffer_ = buffer;
    Rect stage = buffer_ && buffer_->pixels
                     ? Rect{0, buffer_->width * antialiasFactor_, 0, buffer_->height * antialiasFactor_}
                     : Rect{0, kNoBufferExtent * antialiasFactor_, 0, kNoBufferExtent * antialiasFactor_};
    stage_ = stage;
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
    dirtyCount_ = 0;
    dirtyUnion_ = Rect::empty();
    addDirty(stage_);
}

// Update pass and dirty rectangles

Rect DisplayList::objectBounds(const DisplayObject* object) const {
    const Character* c = object->character;
    if (!isDrawable(c) || c->bounds.isEmpty()) return Rect::empty();
    Rect local = c->kind == CharacterKind::MorphShape ? morphBounds(*c, object->ratio) : c->bounds;
    return matrixTransformRect(object->deviceMatrix, local);
}

void DisplayList::updateObject(DisplayObject* object, const Matrix& parentMatrix,
                               const ColorTransform& parentTransform, bool ancestorChanged) {
    bool changed = object->changed || ancestorChanged;
    if (changed) {
        object->deviceMatrix = matrixConcat(object->matrix, parentMatrix);
        object->deviceTransform = parentTransform;
        cxformConcat(object->deviceTransform, object->colorTransform);
        freeCache(object);
        if (object->drawn) addDirty(object->bounds);
        object->drawn = false;
        object->bounds = objectBounds(object);
        if (object->visible) addDirty(object->bounds);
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

void DisplayList::addDirty(const Rect& subpixels) {
    if (subpixels.isEmpty()) return;
    int32_t grow = 2 * antialiasFactor_;
    Rect r{saturate(int64_t{subpixels.xmin} - grow), saturate(int64_t{subpixels.xmax} + grow),
           saturate(int64_t{subpixels.ymin} - grow), saturate(int64_t{subpixels.ymax} + grow)};
    // Whole pixels, so the bands that overlapping rectangles become never share a pixel row.
    int32_t mask = ~(antialiasFactor_ - 1);
    r = Rect{r.xmin & mask, saturate((int64_t{r.xmax} + antialiasFactor_ - 1) & mask), r.ymin & mask,
             saturate((int64_t{r.ymax} + antialiasFactor_ - 1) & mask)};
    r = intersectionOf(r, stage_);
    if (r.isEmpty()) return;
    dirtyUnion_ = unionOf(dirtyUnion_, r);
    dirty_[dirtyCount_++] = DirtyRect{r, area(r)};
    mergeBestPair(dirtyCount_ == kMaxDirty);
}

void DisplayList::mergeBestPair(bool force) {
    if (dirtyCount_ < 2) return;
    int bestI = 0, bestJ = 1;
    int64_t best = INT64_MAX;
    for (int i = 0; i < dirtyCount_; ++i) {
        for (int j = i + 1; j < dirtyCount_; ++j) {
            int64_t cost = mergeCost(dirty_[i].rect, dirty_[j].rect);
            if (cost < best) {
                best = cost;
                bestI = i;
                bestJ = j;
            }
        }
    }
    if (!force && best > 0) return;
    Rect merged = unionOf(dirty_[bestI].rect, dirty_[bestJ].rect);
    dirty_[bestI] = DirtyRect{merged, area(merged)};
    removeDirty(bestJ);
}

void DisplayList::removeDirty(int index) {
    for (int k = index; k + 1 < dirtyCount_; ++k)
        dirty_[k] = dirty_[k + 1];
    --dirtyCount_;
}

void DisplayList::finishMerging() {
    while (dirtyCount_ >= 2) {
        bool negative = false;
        for (int i = 0; i < dirtyCount_ && !negative; ++i) {
            for (int j = i + 1; j < dirtyCount_; ++j) {
                if (mergeCost(dirty_[i].rect, dirty_[j].rect) < 0) {
                    negative = true;
                    break;
                }
            }
        }
        if (!negative) break;
        mergeBestPair(true);
    }
    // Overlapping pairs become bands, so no pixel is rendered twice. Each split strictly shrinks the
    // overlap; a pair that still overlaps after a few rounds is merged.
    for (int round = 0; round < 8; ++round) {
        bool any = false;
        for (int i = 0; i < dirtyCount_; ++i) {
            for (int j = i + 1; j < dirtyCount_; ++j) {
                Rect& a = dirty_[i].rect;
                Rect& b = dirty_[j].rect;
                if (!overlap(a, b)) continue;
                any = true;
                const Rect& upper = a.ymin <= b.ymin ? a : b;
                const Rect& other = &upper == &a ? b : a;
                const Rect& lower = a.ymax >= b.ymax ? a : b;
                const Rect& otherLow = &lower == &a ? b : a;
                Rect top = band(upper.xmin, upper.xmax, upper.ymin, other.ymin);
                Rect middle = band(std::min(a.xmin, b.xmin), std::max(a.xmax, b.xmax),
                                   std::max(a.ymin, b.ymin), std::min(a.ymax, b.ymax));
                Rect bottom = band(lower.xmin, lower.xmax, otherLow.ymax, lower.ymax);
                Rect first, second;
                if (area(unionOf(top, middle)) - area(top) - area(middle) <=
                    area(unionOf(middle, bottom)) - area(middle) - area(bottom)) {
                    first = unionOf(top, middle);
                    second = bottom;
                } else {
                    first = top;
                    second = unionOf(middle, bottom);
                }
                if (first.isEmpty() || second.isEmpty()) {
                    // One band is all that is left: the pair becomes one rectangle.
                    a = first.isEmpty() ? second : first;
                    dirty_[i].area = area(a);
                    removeDirty(j--);
                    continue;
                }
                a = first;
                b = second;
                dirty_[i].area = area(first);
                dirty_[j].area = area(second);
            }
        }
        if (!any) return;
    }
    while (true) {
        bool merged = false;
        for (int i = 0; i < dirtyCount_ && !merged; ++i) {
            for (int j = i + 1; j < dirtyCount_; ++j) {
                if (overlap(dirty_[i].rect, dirty_[j].rect)) {
                    dirty_[i].rect = unionOf(dirty_[i].rect, dirty_[j].rect);
                    dirty_[i].area = area(dirty_[i].rect);
                    removeDirty(j);
                    merged = true;
                    break;
                }
            }
        }
        if (!merged) return;
    }
}

std::vector<Rect> DisplayList::dirtyRects() const {
    std::vector<Rect> result;
    for (int i = 0; i < dirtyCount_; ++i)
        result.push_back(dirty_[i].rect);
    return result;
}

Rect DisplayList::renderDirty() {
    updateBounds();
    Rect shown = Rect::empty();
    if (dirtyCount_ == 0 || !buffer_ || !buffer_->pixels) {
        dirtyCount_ = 0;
        dirtyUnion_ = Rect::empty();
        return shown;
    }
    finishMerging();
    int shift = antialiasFactor_ == 4 ? 2 : antialiasFactor_ == 2 ? 1 : 0;
    int32_t round = antialiasFactor_ - 1;
    for (int i = 0; i < dirtyCount_; ++i) {
        const Rect& r = dirty_[i].rect;
        Rect pixels{r.xmin >> shift, (r.xmax + round) >> shift, r.ymin >> shift, (r.ymax + round) >> shift};
        pixels = intersectionOf(pixels, Rect{0, buffer_->width, 0, buffer_->height});
        if (pixels.isEmpty()) continue;
        shown = unionOf(shown, pixels);
        renderRect(pixels);
    }
    dirtyCount_ = 0;
    dirtyUnion_ = Rect::empty();
    return shown;
}

// Drawing

bool DisplayList::buildCache(DisplayObject* object, bool asMask) {
    bool prepared = buffer_ && buffer_->pixels;
    if (object->cacheBuilt && object->cacheIsMask == asMask && (object->cachePrepared || !prepared))
        return true;
    freeCache(object);
    const Character* c = object->character;
    if (!c || (c->kind != CharacterKind::Shape && c->kind != CharacterKind::MorphShape &&
               c->kind != CharacterKind::StaticText)) {
        return false;
    }
    if (prepared && (raster_.frameBuffer() != buffer_ || raster_.factor() != antialiasFactor_)) {
        // Painters are prepared for the rasterizer's target, which a hit test may reach before any render.
        raster_.attachTarget(buffer_, PixelBox::ofSize(buffer_->width, buffer_->height), antialiasFactor_);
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
    while (source && !isDrawable(source->character)) {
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

void DisplayList::drawObject(DisplayObject* object, const Rect& area, FillStyle* clipLink) {
    if (isDrawable(object->character) && overlap(object->bounds, area) && buildCache(object, false)) {
        if (object->cache.edges || object->cache.styles) {
            raster_.registerObject(object->cache.edges, object->cache.styles, clipLink);
        }
        object->drawn = true;
    }
    if (object->firstChild) drawChildren(object, area, clipLink);
}

void DisplayList::drawChildren(DisplayObject* parent, const Rect& area, FillStyle* clipLink) {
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

void DisplayList::renderRect(const Rect& pixels, DisplayObject* subtree) {
    if (!buffer_ || !buffer_->pixels) return;
    raster_.dither = antialiasFactor_ == 1 ? DitherMode::Ordered : DitherMode::ErrorDiffusion;
    raster_.attachTarget(buffer_, PixelBox{pixels.xmin, pixels.ymin, pixels.xmax, pixels.ymax},
                         antialiasFactor_);
    raster_.resetEdges();
    BackgroundLayer backgroundLayer;
    if (transparentStage) {
        clearPixels(*buffer_, intersectionOf(pixels, Rect{0, buffer_->width, 0, buffer_->height}));
        backgroundLayer.registerWith(raster_, 0);
    } else {
        backgroundLayer.registerWith(raster_, background_);
    }
    const PixelBox& sub = raster_.subClip();
    const Rect area = sub.isEmpty() ? Rect::empty() : Rect{sub.left, sub.right, sub.top, sub.bottom};
    FocusFrameLayer focusFrame;
    if (!area.isEmpty()) {
        if (subtree) {
            drawObject(subtree, area, nullptr);
        } else {
            drawChildren(&root_, area, nullptr);
            if (focusRectShown_) focusFrame.registerWith(raster_, focusRect_, antialiasFactor_);
        }
    }
    raster_.render();
    renderedPixels += static_cast<uint64_t>(std::max<int64_t>(0, int64_t{pixels.xmax - pixels.xmin}) *
                                            std::max<int64_t>(0, int64_t{pixels.ymax - pixels.ymin}));
}

// Hit testing

bool DisplayList::hitObject(DisplayObject* object, Point p) {
    if (!isDrawable(object->character) || !rectContainsPoint(object->bounds, p)) return false;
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
            while (source && !isDrawable(source->character))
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

// Buttons and focus

bool DisplayList::hitCharacter(const Character& c, const Matrix& matrix, Point p) {
    if (c.kind != CharacterKind::Shape && c.kind != CharacterKind::MorphShape &&
        c.kind != CharacterKind::StaticText) {
        return false;
    }
    Rect local = c.kind == CharacterKind::MorphShape ? morphBounds(c, 0) : c.bounds;
    Rect bounds = matrixTransformRect(matrix, local);
    if (!rectContainsPoint(bounds, p)) return false;
    ShapeBuild build;
    const ColorTransform identity = ColorTransform::identity();
    if (c.kind == CharacterKind::StaticText) {
        buildStaticText(pools_, *c.dictionary, c, matrix, identity, nullptr, antialiasFactor_, build);
    } else if (c.kind == CharacterKind::MorphShape) {
        buildMorphShape(pools_, c.dictionary, c, 0, matrix, identity, nullptr, antialiasFactor_, false,
                        build);
    } else {
        ShapeParser parser(pools_, c.dictionary, matrix, identity, nullptr, antialiasFactor_);
        parser.buildShape(c, bounds, build);
    }
    bool hit = hitTestShapeBuild(build, p);
    releaseShapeBuild(pools_, build);
    return hit;
}

bool DisplayList::hitButton(DisplayObject* button, Point p) {
    const Character& c = *button->character;
    if (!c.dictionary) return false;
    ButtonRecord record;
    for (ButtonRecordReader records(c); records.next(record);) {
        if (!(record.states & ButtonRecord::kHitArea)) continue;
        const Character* shown = c.dictionary->findCharacter(record.characterId);
        if (shown && hitCharacter(*shown, matrixConcat(record.matrix, button->deviceMatrix), p)) return true;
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
    Point p{static_cast<int32_t>(saturate(int64_t{pixel.x} * d + d / 2)),
            static_cast<int32_t>(saturate(int64_t{pixel.y} * d + d / 2))};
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
        sub = unionOf(sub, matrixTransformRect(matrixConcat(record.matrix, button->deviceMatrix), local));
    }
    if (sub.isEmpty()) return sub;
    // Floor division, so that bounds left of the window stay left of it.
    auto pixel = [d = int64_t{antialiasFactor_}](int32_t v) -> int64_t {
        return v >= 0 ? v / d : -((-int64_t{v} + d - 1) / d);
    };
    // The last pixel is the one the far edge still covers.
    auto last = [&](int32_t lo, int32_t hi) {
        return static_cast<int32_t>(
            std::max(pixel(lo), pixel(saturate(int64_t{hi} + antialiasFactor_ - 1)) - 1));
    };
    return Rect{static_cast<int32_t>(pixel(sub.xmin)), last(sub.xmin, sub.xmax),
                static_cast<int32_t>(pixel(sub.ymin)), last(sub.ymin, sub.ymax)};
}

void DisplayList::addFocusable(DisplayObject* parent, std::vector<DisplayObject*>& out) {
    for (DisplayObject* c = parent->firstChild; c; c = c->next) {
        if (!c->visible || c->clipDepth) continue;
        if (c->character && c->character->kind == CharacterKind::Button) out.push_back(c);
        // Selectable text fields join the list here once edit text exists.
        if (c->firstChild) addFocusable(c, out);
    }
}

void DisplayList::collectFocusable(std::vector<DisplayObject*>& out) {
    out.clear();
    updateBounds();
    addFocusable(&root_, out);
}

void DisplayList::setFocusRect(const Rect& pixels) {
    if (pixels == focusRect_) return;
    auto mark = [this](const Rect& r) {
        if (r.isEmpty() || !focusRectShown_) return;
        int64_t d = antialiasFactor_;
        addDirty(Rect{saturate(r.xmin * d), saturate((int64_t{r.xmax} + 1) * d), saturate(r.ymin * d),
                      saturate((int64_t{r.ymax} + 1) * d)});
    };
    mark(focusRect_);
    focusRect_ = pixels;
    mark(focusRect_);
}

void DisplayList::showFocusRect(bool shown) {
    if (shown == focusRectShown_) return;
    Rect current = focusRect_;
    setFocusRect(Rect::empty());
    focusRectShown_ = shown;
    setFocusRect(current);
}

}  // namespace brainmark
