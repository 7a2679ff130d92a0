#include "core/button_tracker.h"

#include "core/button.h"
#include "core/display_list.h"
#include "core/movie.h"

namespace brainmark {
namespace {

// The sound entry of a button-sound tag that a transition plays: 0 to idle, 1 to over, 2 press,
// 3 release inside; -1 for none.
int soundEntry(int transition) {
    switch (transition) {
        case ButtonTransition::kOverToIdle:
        case ButtonTransition::kOutsideToIdle:
        case ButtonTransition::kDownToIdle:
            return 0;
        case ButtonTransition::kIdleToOver:
        case ButtonTransition::kIdleToDown:
            return 1;
        case ButtonTransition::kOverToDown:
            return 2;
        case ButtonTransition::kDownToOver:
            return 3;
        default:
            return -1;
    }
}

// Steps over a start record (flags and the fields they announce); false when it runs past the end.
bool skipSoundInfo(TagReader& r) {
    uint8_t flags = r.readU8();
    if (flags & 0x01) r.readU32();
    if (flags & 0x02) r.readU32();
    if (flags & 0x04) r.readU16();
    if (flags & 0x08) r.skip(uint32_t{r.readU8()} * 8);
    return !r.overrun;
}

void playSound(DisplayList& list, DisplayObject* button, int transition) {
    const Character& c = *button->character;
    int entry = soundEntry(transition);
    if (entry < 0 || !c.button.sounds || !button->timeline || !c.dictionary) return;
    TagReader r = c.button.sounds.reader();
    for (int i = 0; i <= entry; ++i) {
        const uint8_t* start = r.here();
        uint16_t id = r.readU16();
        if (r.overrun) return;
        if (id == 0) continue;
        if (!skipSoundInfo(r)) return;
        if (i < entry) continue;
        const Character* sound = c.dictionary->findCharacter(id);
        // The entry has the layout of a start-sound tag's body: the id, then the start record.
        if (sound && sound->kind == CharacterKind::Sound)
            list.sound->startSound(*button->timeline, ByteRange{start, r.here()});
    }
}

void queueActions(DisplayList& list, DisplayObject* button, int transition) {
    const Character& c = *button->character;
    if (!isSecondFormButton(c)) {
        if (transition != ButtonTransition::kDownToOver) return;
        if (ByteRange actions = firstFormActions(c)) list.actionQueue.queue(actions, button->timeline);
        return;
    }
    uint16_t conditions = 0;
    ByteRange actions;
    for (ButtonConditionReader reader(c); reader.next(conditions, actions);) {
        if (conditions & (1u << transition)) list.actionQueue.queue(actions, button->timeline);
    }
}

}  // namespace

void runButtonTransition(DisplayList& list, DisplayObject* button, int transition) {
    if (!button || !button->character || button->character->kind != CharacterKind::Button) return;
    const uint8_t state = stateAfterTransition(transition);
    showButtonState(list, button, state);
    queueActions(list, button, transition);
    playSound(list, button, transition);
    if (state == ButtonState::kIdle) {
        list.trackedButton = nullptr;
        list.tracked = DisplayList::TrackedIdentity{};
    } else {
        list.trackedButton = button;
        list.tracked = DisplayList::TrackedIdentity{button->parent, button->character, button->depth,
                                                    button->ratio, state};
    }
}

bool trackButtons(DisplayList& list, DisplayObject* hit, bool pressed) {
    bool changed = false;
    // A second round only when the first left no tracked button while the pointer is over one.
    for (int round = 0; round < 2; ++round) {
        DisplayObject* current = list.trackedButton;
        const uint8_t state = current ? current->buttonState : ButtonState::kIdle;
        const bool moved = hit != current;
        DisplayObject* target = current;
        int transition = -1;
        switch (state) {
            case ButtonState::kOver:
                if (moved)
                    transition = ButtonTransition::kOverToIdle;
                else if (pressed)
                    transition = ButtonTransition::kOverToDown;
                break;
            case ButtonState::kDown:
                if (!moved && pressed) break;
                if (moved && tracksAsMenu(*current->character))
                    transition = ButtonTransition::kDownToIdle;
                else
                    transition = moved ? ButtonTransition::kDownToOutside : ButtonTransition::kDownToOver;
                break;
            case ButtonState::kDownOutside:
                if (moved && pressed) break;
                transition = moved ? ButtonTransition::kOutsideToIdle : ButtonTransition::kOutsideToDown;
                break;
            default:
                if (hit && (!pressed || tracksAsMenu(*hit->character))) {
                    target = hit;
                    transition = pressed ? ButtonTransition::kIdleToDown : ButtonTransition::kIdleToOver;
                }
                break;
        }
        if (transition < 0) break;
        runButtonTransition(list, target, transition);
        changed = true;
        if (list.trackedButton || !hit || target == hit) break;
    }
    return changed;
}

}  // namespace brainmark
