#include "core/button.h"

#include "core/display_list.h"
#include "core/movie.h"
#include "format/tag_table.h"

namespace brainmark {

bool isSecondFormButton(const Character& button) {
    return button.tagCode == static_cast<uint8_t>(TagCode::DefineButton2);
}

bool tracksAsMenu(const Character& button) {
    return isSecondFormButton(button) && (button.button.flags & 1);
}

ButtonRecordReader::ButtonRecordReader(const Character& button)
    : reader_(button.reader()),
      colors_(button.button.colorTransform.reader()),
      secondForm_(isSecondFormButton(button)) {
    if (secondForm_) reader_.readU16();  // the offset of the condition records
}

bool ButtonRecordReader::next(ButtonRecord& record) {
    if (done_) return false;
    reader_.alignBits();
    record.states = reader_.readU8();
    if (record.states == 0 || reader_.overrun) {
        complete_ = !reader_.overrun;
        done_ = true;
        return false;
    }
    record.characterId = reader_.readU16();
    record.layer = reader_.readU16();
    record.matrix = reader_.readMatrix();
    if (secondForm_) {
        record.colorTransform = reader_.readColorTransform(true);
    } else {
        record.colorTransform = ColorTransform::identity();
        if (colors_.remaining() > 0) {
            ColorTransform cx = colors_.readColorTransform(false);
            if (!colors_.overrun) record.colorTransform = cx;
        }
    }
    if (reader_.overrun) {
        done_ = true;
        return false;
    }
    return true;
}

ButtonConditionReader::ButtonConditionReader(const Character& button) {
    if (!isSecondFormButton(button) || !button.data) return;
    TagReader r = button.reader();
    uint16_t offset = r.readU16();
    // The offset counts from its own field; it must lie past that field and leave room for a header.
    if (r.overrun || offset < 2 || offset > button.data.size()) return;
    at_ = button.data.begin + offset;
    end_ = button.data.end;
}

bool ButtonConditionReader::next(uint16_t& conditions, ByteRange& actions) {
    if (!at_ || end_ - at_ < 4) return false;
    uint16_t offset = static_cast<uint16_t>(at_[0] | at_[1] << 8);
    conditions = static_cast<uint16_t>(at_[2] | at_[3] << 8);
    const uint8_t* next = nullptr;
    if (offset != 0) {
        if (offset < 4 || offset > end_ - at_) {
            at_ = nullptr;
            return false;
        }
        next = at_ + offset;
    }
    actions = ByteRange{at_ + 4, next ? next : end_};
    at_ = next;
    return true;
}

ByteRange firstFormActions(const Character& button) {
    if (isSecondFormButton(button) || !button.data) return {};
    ButtonRecordReader records(button);
    ButtonRecord record;
    while (records.next(record)) {
    }
    if (!records.complete() || records.end() >= button.data.end) return {};
    return ByteRange{records.end(), button.data.end};
}

uint8_t buttonStateMask(uint8_t state) {
    switch (state) {
        case ButtonState::kIdle:
            return ButtonRecord::kUp;
        case ButtonState::kOver:
            return ButtonRecord::kOver;
        case ButtonState::kDown:
            return ButtonRecord::kDown;
        case ButtonState::kDownOutside:
            return ButtonRecord::kOver;
        default:
            return 0;
    }
}

uint8_t stateAfterTransition(int transition) {
    switch (transition) {
        case ButtonTransition::kIdleToOver:
        case ButtonTransition::kDownToOver:
            return ButtonState::kOver;
        case ButtonTransition::kOverToDown:
        case ButtonTransition::kOutsideToDown:
        case ButtonTransition::kIdleToDown:
            return ButtonState::kDown;
        case ButtonTransition::kDownToOutside:
            return ButtonState::kDownOutside;
        default:
            return ButtonState::kIdle;
    }
}

namespace {

// A record that shows a character the button is already inside would place copies without end.
bool insideItself(const DisplayObject* button, const Character* shown) {
    for (const DisplayObject* o = button; o; o = o->parent) {
        if (o->character == shown) return true;
    }
    return false;
}

}  // namespace

void showButtonState(DisplayList& list, DisplayObject* button, uint8_t state) {
    const uint8_t old = button->buttonState;
    if (!button->character || state == old) return;
    const Character& c = *button->character;
    const uint8_t newMask = buttonStateMask(state);
    const uint8_t oldMask = buttonStateMask(old);
    ButtonRecord record;
    for (ButtonRecordReader records(c); records.next(record);) {
        if ((record.states & oldMask) && !(record.states & newMask)) {
            list.removeObject(button, int32_t{record.layer} + button->depth);
        }
    }
    // The state is set first: a placement below may look at it.
    button->buttonState = state;
    for (ButtonRecordReader records(c); records.next(record);) {
        if (!(record.states & newMask) || (record.states & oldMask)) continue;
        Character* shown = c.dictionary ? c.dictionary->findCharacter(record.characterId) : nullptr;
        if (!shown || insideItself(button, shown)) continue;
        PlaceRecord place;
        place.flags = PlaceRecord::kHasCharacter | PlaceRecord::kHasMatrix | PlaceRecord::kHasColorTransform;
        place.character = shown;
        place.depth = int32_t{record.layer} + button->depth;
        place.matrix = record.matrix;
        place.colorTransform = record.colorTransform;
        list.placeObject(button, place);
    }
}

}  // namespace brainmark
