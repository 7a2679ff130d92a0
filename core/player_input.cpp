#include <algorithm>
#include <climits>
#include <vector>

#include "core/button.h"
#include "core/button_tracker.h"
#include "core/key_codes.h"
#include "core/player.h"
#include "geometry/fixed.h"
#include "geometry/matrix.h"

namespace brainmark {
namespace {

bool isButton(const DisplayObject* o) {
    return o && o->character && o->character->kind == CharacterKind::Button;
}

bool onStage(Player& player, Point pixel) {
    Host* host = player.host();
    if (!host) return true;
    return pixel.x >= 0 && pixel.y >= 0 && pixel.x < host->clientWidth() && pixel.y < host->clientHeight();
}

// Raises a clip event on every live timeline; when one had a handler, its actions run at once and a
// tick follows, as the frame may be due.
bool raiseEverywhere(Player& player, uint16_t mask) {
    DisplayList& list = player.displayList;
    bool any = false;
    list.beginChainWalk();
    for (Timeline* t = list.timelineChain(); t; t = t->nextInChain) {
        if (!t->released && t->raiseClipEvent(mask)) any = true;
    }
    list.endChainWalk();
    if (!any) return false;
    player.runActions();
    player.tick();
    if (player.updateAfterEvent) {
        player.updateAfterEvent = false;
        player.render();
    }
    return true;
}

void setCapture(Player& player, bool captured) {
    if (Host* host = player.host()) host->setCapture(captured);
}

// The pointer position (device pixels) in a parent's coordinates (twips).
Point pointerIn(Player& player, DisplayObject* parent) {
    DisplayList& list = player.displayList;
    list.updateBounds();
    const int d = list.antialiasFactor();
    const Matrix& device = parent ? parent->deviceMatrix : list.viewMatrix();
    Point sub{static_cast<int32_t>(
                  std::clamp<int64_t>(int64_t{player.pointer.position.x} * d, INT32_MIN / 2, INT32_MAX / 2)),
              static_cast<int32_t>(
                  std::clamp<int64_t>(int64_t{player.pointer.position.y} * d, INT32_MIN / 2, INT32_MAX / 2))};
    return matrixTransformPoint(matrixInvert(device), sub);
}

// Pointer tracking at a point: runs the button transitions it causes and what they queued.
bool trackPointer(Player& player, Point pixel, bool pressed, bool fromTick) {
    DisplayList& list = player.displayList;
    DisplayObject* hit = list.buttonHitTest(pixel);
    // Text fields take the pointer here (capture, focus, selection) once edit text exists.
    player.pointer.overText = 0;
    player.pointer.previousPressed = pressed;
    bool changed = trackButtons(list, hit, pressed);
    if (changed) {
        list.setFocusRect(Rect::empty());
        player.runActions();
        if (!fromTick) player.render();
        player.updateCursor();
        setCapture(player, list.trackedButton && pressed);
    }
    if (onStage(player, pixel)) {
        player.pointer.position = pixel;
        player.pointer.state = pressed ? 1 : 0;
    } else {
        player.pointer.state = -1;
    }
    return changed;
}

// Moves a zoomed view by a pointer delta, keeping the movie frame covered.
void panBy(Player& player, Point delta) {
    if (player.view.zoomRect.isEmpty()) return;
    const Matrix& view = player.displayList.viewMatrix();
    const int64_t d = player.displayList.antialiasFactor();
    if (view.a <= 0 || view.d <= 0) return;
    int64_t dx = -int64_t{delta.x} * d * 65536 / view.a;
    int64_t dy = -int64_t{delta.y} * d * 65536 / view.d;
    Rect& zoom = player.view.zoomRect;
    const Rect& frame = player.frameRect;
    dx = std::clamp<int64_t>(dx, int64_t{frame.xmin} - zoom.xmin,
                             std::max<int64_t>(0, int64_t{frame.xmax} - zoom.xmax));
    dy = std::clamp<int64_t>(dy, int64_t{frame.ymin} - zoom.ymin,
                             std::max<int64_t>(0, int64_t{frame.ymax} - zoom.ymax));
    if (dx > 0 && zoom.xmax >= frame.xmax) dx = 0;
    if (dy > 0 && zoom.ymax >= frame.ymax) dy = 0;
    if (dx < 0 && zoom.xmin <= frame.xmin) dx = 0;
    if (dy < 0 && zoom.ymin <= frame.ymin) dy = 0;
    zoom.xmin += static_cast<int32_t>(dx), zoom.xmax += static_cast<int32_t>(dx);
    zoom.ymin += static_cast<int32_t>(dy), zoom.ymax += static_cast<int32_t>(dy);
    player.updateView(Player::ViewUpdate::Render);
}

// The focusable instances with their bounds and Tab order key.
struct Focusable {
    DisplayObject* object;
    Rect bounds;
    int64_t key;
};

// The Tab order key of device bounds.
int64_t tabKey(const Rect& r) {
    return r.xmin / 3 + int64_t{r.ymin} * 2;
}

std::vector<Focusable> focusables(DisplayList& list) {
    std::vector<DisplayObject*> objects;
    list.collectFocusable(objects);
    std::vector<Focusable> result;
    result.reserve(objects.size());
    for (DisplayObject* o : objects) {
        Rect r = list.buttonBounds(o);
        if (r.isEmpty()) continue;
        result.push_back({o, r, tabKey(r)});
    }
    return result;
}

bool rangesOverlap(int32_t aMin, int32_t aMax, int32_t bMin, int32_t bMax) {
    return aMin <= bMax && bMin <= aMax;
}

int32_t rangeGap(int32_t aMin, int32_t aMax, int32_t bMin, int32_t bMax) {
    if (rangesOverlap(aMin, aMax, bMin, bMax)) return 0;
    int64_t gap = aMax < bMin ? int64_t{bMin} - aMax : int64_t{aMin} - bMax;
    return static_cast<int32_t>(std::min<int64_t>(gap, INT32_MAX / 2));
}

// The arrow-key neighbour of the focus rectangle in a direction (a key-press code), or nullptr.
DisplayObject* neighbour(const std::vector<Focusable>& items, DisplayObject* current, const Rect& from,
                         int code) {
    const bool vertical = code == keycode::Up || code == keycode::Down;
    struct Best {
        DisplayObject* object = nullptr;
        bool overlaps = false;
        bool below = false;
        int32_t gap = 0;
    } best;
    for (const Focusable& item : items) {
        if (item.object == current) continue;
        const Rect& r = item.bounds;
        bool candidate = code == keycode::Up      ? r.ymax < from.ymax
                         : code == keycode::Down  ? from.ymax < r.ymax
                         : code == keycode::Right ? from.xmax < r.xmax
                                                  : r.xmin < from.xmin;
        if (!candidate) continue;
        Best next;
        next.object = item.object;
        next.overlaps = vertical ? rangesOverlap(r.xmin, r.xmax, from.xmin, from.xmax)
                                 : rangesOverlap(r.ymin, r.ymax, from.ymin, from.ymax);
        next.below = from.ymax < r.ymin;
        next.gap = vectorLength(Point{rangeGap(r.xmin, r.xmax, from.xmin, from.xmax),
                                      rangeGap(r.ymin, r.ymax, from.ymin, from.ymax)});
        bool wins = false;
        if (!best.object) {
            wins = true;
        } else if (next.overlaps != best.overlaps) {
            wins = next.overlaps;
        } else if (next.overlaps || code != keycode::Down) {
            wins = next.gap < best.gap;
        } else if (next.below) {
            wins = best.below && next.gap < best.gap;
        } else {
            wins = best.below || next.gap < best.gap;
        }
        if (wins) best = next;
    }
    return best.object;
}

DisplayObject* tabTarget(const std::vector<Focusable>& sorted, DisplayObject* current,
                         const Rect& currentBounds, bool backward) {
    if (sorted.empty()) return nullptr;
    if (!current || currentBounds.isEmpty()) return backward ? sorted.back().object : sorted.front().object;
    const int64_t key = tabKey(currentBounds);
    if (backward) {
        for (auto it = sorted.rbegin(); it != sorted.rend(); ++it) {
            if (it->key < key) return it->object;
        }
        return sorted.back().object;
    }
    for (const Focusable& item : sorted) {
        if (item.key > key) return item.object;
    }
    return sorted.front().object;
}

std::vector<Focusable> tabOrder(DisplayList& list) {
    std::vector<Focusable> items = focusables(list);
    std::stable_sort(items.begin(), items.end(),
                     [](const Focusable& a, const Focusable& b) { return a.key < b.key; });
    return items;
}

// Enter or space on a focused button: a click with the pointer over it.
void pressFocused(Player& player, DisplayObject* item) {
    DisplayList& list = player.displayList;
    if (!isButton(item)) return;
    // The pointer may have taken tracking elsewhere since the focus came: the button is over first.
    if (list.trackedButton != item) trackButtons(list, item, false);
    trackButtons(list, item, true);
    trackButtons(list, item, false);
    player.runActions();
    player.render();
    // The click may have changed the stage: the focus moves on when nothing is where it was.
    const Rect where = list.focusRect();
    std::vector<Focusable> items = tabOrder(list);
    for (const Focusable& f : items) {
        if (f.bounds == where) return;
    }
    player.setFocus(tabTarget(items, list.focusObject, where, false));
}

bool navigate(Player& player, int code, int modifiers) {
    DisplayList& list = player.displayList;
    DisplayObject* current = list.focusObject;
    if (code == keycode::Tab) {
        std::vector<Focusable> items = tabOrder(list);
        if (items.empty()) return current != nullptr;
        player.setFocus(tabTarget(items, current, current ? list.focusRect() : Rect::empty(),
                                  (modifiers & kShiftModifier) != 0));
        return true;
    }
    if (!current) return false;
    switch (code) {
        case keycode::Up:
        case keycode::Down:
        case keycode::Left:
        case keycode::Right:
            if (!list.focusRect().isEmpty()) {
                if (DisplayObject* next = neighbour(focusables(list), current, list.focusRect(), code)) {
                    player.setFocus(next);
                }
            }
            return true;
        case keycode::Enter:
        case ' ':
            pressFocused(player, current);
            return true;
        default:
            // Keys do not reach what lies behind a focused item.
            return true;
    }
}

// The first key condition of a button on stage that answers the code: its actions run.
bool runKeyCondition(Player& player, int code) {
    if (code <= 0 || code > 0x7F) return false;
    DisplayList& list = player.displayList;
    std::vector<DisplayObject*> objects;
    list.collectFocusable(objects);
    for (DisplayObject* o : objects) {
        if (!isButton(o) || !isSecondFormButton(*o->character)) continue;
        uint16_t conditions = 0;
        ByteRange actions;
        for (ButtonConditionReader reader(*o->character); reader.next(conditions, actions);) {
            if ((conditions >> 9) != code) continue;
            list.actionQueue.queue(actions, o->timeline);
            player.runActions();
            player.render();
            return true;
        }
    }
    return false;
}

}  // namespace

void Player::mouseMove(int x, int y, bool pressed) {
    if (!started) return;
    const Point previous = pointer.position;
    pointer.position = Point{x, y};
    raiseEverywhere(*this, ClipEvent::kMouseMove);
    moveDraggedClip();
    if (pointer.panning) {
        panBy(*this, Point{x - previous.x, y - previous.y});
        return;
    }
    trackPointer(*this, Point{x, y}, pressed, false);
}

void Player::mouseDown(int x, int y) {
    if (!started) return;
    pointer.position = Point{x, y};
    raiseEverywhere(*this, ClipEvent::kMouseDown);
    trackPointer(*this, Point{x, y}, true, false);
    if (!displayList.trackedButton) {
        if (!view.zoomRect.isEmpty()) {
            pointer.panning = true;
            setCapture(*this, true);
            updateCursor();
        } else {
            setCapture(*this, false);
        }
    }
}

void Player::mouseUp(int x, int y) {
    if (!started) return;
    pointer.position = Point{x, y};
    raiseEverywhere(*this, ClipEvent::kMouseUp);
    moveDraggedClip();
    if (pointer.panning) {
        pointer.panning = false;
        updateCursor();
    } else {
        trackPointer(*this, Point{x, y}, false, false);
    }
    setCapture(*this, false);
}

void Player::mouseLeave() {
    if (!started) return;
    pointer.panning = false;
    pointer.state = -1;
    if (trackButtons(displayList, nullptr, false)) {
        runActions();
        render();
    }
    updateCursor();
}

void Player::captureLost() {
    pointer.panning = false;
    pointer.state = 0;
    updateCursor();
}

void Player::keyDown(int virtualKey, int character) {
    if (!started) return;
    lastKey.code = virtualKey;
    lastKey.character = character;
    raiseEverywhere(*this, ClipEvent::kKeyDown);
}

void Player::keyUp(int virtualKey, int character) {
    if (!started) return;
    lastKey.code = virtualKey;
    lastKey.character = character;
    raiseEverywhere(*this, ClipEvent::kKeyUp);
}

void Player::keyPress(int code, int modifiers) {
    if (!started) return;
    if (runKeyCondition(*this, code)) return;
    if (navigate(*this, code, modifiers)) return;
    // A focused text field takes the key here once edit text exists.
}

void Player::setFocus(DisplayObject* item) {
    // Whatever the pointer tracked lets go first, as if released away from it.
    for (int i = 0; i < 2 && displayList.trackedButton; ++i)
        trackButtons(displayList, nullptr, false);
    displayList.focusObject = item;
    if (isButton(item)) {
        trackButtons(displayList, item, false);
        displayList.setFocusRect(displayList.buttonBounds(item));
    } else {
        displayList.setFocusRect(Rect::empty());
    }
    pointer.state = -1;
    runActions();
    render();
    updateCursor();
}

void Player::followPointer() {
    moveDraggedClip();
    if (!pointer.panning && pointer.overText == 0 && pointer.state != -1)
        trackPointer(*this, pointer.position, pointer.state == 1, true);
}

void Player::updateCursor() {
    if (!host_) return;
    Host::Cursor cursor = Host::Cursor::Arrow;
    if (pointer.cursorHidden) {
        cursor = Host::Cursor::Blank;
    } else if (displayList.trackedButton || pointer.overText == 1) {
        cursor = Host::Cursor::Hand;
    } else if (pointer.overText == 2) {
        cursor = Host::Cursor::Text;
    } else if (!view.zoomRect.isEmpty()) {
        cursor = Host::Cursor::Grab;
    }
    host_->setCursor(cursor);
}

// Drags

void Player::startDrag(DisplayObject* clip, bool lockCentre, const Rect& constraint) {
    if (!clip) return;
    displayList.dragObject = clip;
    drag.lockCentre = lockCentre;
    drag.constraint = constraint;
    clip->scriptControlled = true;
    const Point grip = pointerIn(*this, clip->parent);
    drag.offset = Point{wrapAdd(clip->matrix.tx, -grip.x), wrapAdd(clip->matrix.ty, -grip.y)};
    displayList.dropTargetOwner = clip;
    displayList.dropTarget = nullptr;
}

void Player::stopDrag() {
    displayList.dragObject = nullptr;
    drag.lockCentre = false;
    drag.constraint = Rect::empty();
}

void Player::moveDraggedClip() {
    DisplayObject* clip = displayList.dragObject;
    if (!clip || !clip->parent) return;
    Point at = pointerIn(*this, clip->parent);
    if (!drag.lockCentre) at = Point{wrapAdd(at.x, drag.offset.x), wrapAdd(at.y, drag.offset.y)};
    if (!drag.constraint.isEmpty()) {
        at.x = std::clamp(at.x, drag.constraint.xmin, std::max(drag.constraint.xmin, drag.constraint.xmax));
        at.y = std::clamp(at.y, drag.constraint.ymin, std::max(drag.constraint.ymin, drag.constraint.ymax));
    }
    if (at.x != clip->matrix.tx || at.y != clip->matrix.ty) {
        clip->matrix.tx = at.x;
        clip->matrix.ty = at.y;
        displayList.markChanged(clip);
    }
    // What the clip lies over: the topmost clip under the pointer outside the dragged one.
    displayList.updateBounds();
    const bool wasVisible = clip->visible;
    clip->visible = false;
    DisplayObject* under = displayList.hitTest(pointer.position);
    clip->visible = wasVisible;
    while (under && !under->isClip())
        under = under->parent;
    displayList.dropTargetOwner = clip;
    displayList.dropTarget = under;
}

}  // namespace brainmark
