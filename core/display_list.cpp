#include "core/display_list.h"

#include <utility>

#include "core/button.h"
#include "core/movie.h"
#include "geometry/fixed.h"

namespace brainmark {

namespace {

constexpr int kTimelinesPerBlock = 32;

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
    dirty_.setStage(PixelBox::ofSize(kNoBufferExtent, kNoBufferExtent), antialiasFactor_);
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
    dirty_.clear();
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
            if (object->drawn) addDirtyBounds(object->bounds);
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
    if (object->drawn) addDirtyBounds(object->bounds);
    releaseSubtree(object);
    releaseObject(object);
}

// Takes a descendant of a clip being removed out of the tree, children first. Clips get their unload
// event; one whose unload actions are queued stays alive, detached, until the actions have run.
void DisplayList::takeOutForUnload(DisplayObject* object, std::vector<Timeline*>& unloaded, bool& queued) {
    while (DisplayObject* child = object->firstChild)
        takeOutForUnload(child, unloaded, queued);
    if (object->drawn) addDirtyBounds(object->bounds);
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
        if (child->drawn) addDirtyBounds(child->bounds);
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
    if (newObject->drawn) addDirtyBounds(newObject->bounds);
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

}  // namespace brainmark
