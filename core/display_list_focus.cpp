// The keyboard focus on the display list: what can take it, and the frame that shows where it is.

#include "core/display_list.h"
#include "core/display_list_parts.h"

namespace brainmark {

namespace {

void addFocusable(DisplayObject* parent, std::vector<DisplayObject*>& out) {
    for (DisplayObject* c = parent->firstChild; c; c = c->next) {
        if (!c->visible || c->clipDepth) continue;
        if (c->character && c->character->kind == CharacterKind::Button) out.push_back(c);
        // Selectable text fields join the list here once edit text exists.
        if (c->firstChild) addFocusable(c, out);
    }
}

}  // namespace

void DisplayList::collectFocusable(std::vector<DisplayObject*>& out) {
    out.clear();
    updateBounds();
    addFocusable(&root_, out);
}

void DisplayList::setFocusRect(const Rect& pixels) {
    if (pixels == focusRect_) return;
    // The frame covers its last row and column: the sub-pixels repainted end one pixel further.
    auto mark = [this](const Rect& r) {
        if (r.isEmpty() || !focusRectShown_) return;
        int64_t d = antialiasFactor_;
        addDirty(PixelBox{saturateCoord(r.xmin * d), saturateCoord(r.ymin * d),
                          saturateCoord((int64_t{r.xmax} + 1) * d),
                          saturateCoord((int64_t{r.ymax} + 1) * d)});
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
