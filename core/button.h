#pragma once

#include <cstdint>

#include "format/character.h"
#include "format/tag_reader.h"
#include "geometry/color_transform.h"
#include "geometry/matrix.h"

namespace brainmark {

class DisplayList;
struct DisplayObject;

// One layer of a button character: the states it shows in, and what it places where.
struct ButtonRecord {
    static constexpr uint8_t kUp = 0x01;
    static constexpr uint8_t kOver = 0x02;
    static constexpr uint8_t kDown = 0x04;
    static constexpr uint8_t kHitArea = 0x08;

    uint8_t states = 0;
    uint16_t characterId = 0;
    uint16_t layer = 0;
    Matrix matrix;
    ColorTransform colorTransform;
};

// The tracking states of a button instance.
struct ButtonState {
    static constexpr uint8_t kNotShown = 0;
    static constexpr uint8_t kIdle = 1;
    static constexpr uint8_t kOver = 2;
    static constexpr uint8_t kDown = 3;
    static constexpr uint8_t kDownOutside = 4;
};

// The transitions, numbered as the condition bits of the second form.
struct ButtonTransition {
    static constexpr int kIdleToOver = 0;
    static constexpr int kOverToIdle = 1;
    static constexpr int kOverToDown = 2;
    static constexpr int kDownToOver = 3;
    static constexpr int kDownToOutside = 4;
    static constexpr int kOutsideToDown = 5;
    static constexpr int kOutsideToIdle = 6;
    static constexpr int kIdleToDown = 7;
    static constexpr int kDownToIdle = 8;
};

bool isSecondFormButton(const Character& button);
bool tracksAsMenu(const Character& button);

// Reads a button character's records in order, each with its colour transform (a first-form button's
// come from its colour-transform tag, identity without one). A record cut short by the tag end is
// dropped and ends the list.
class ButtonRecordReader {
  public:
    explicit ButtonRecordReader(const Character& button);
    bool next(ButtonRecord& record);
    // Where the records ended (after the zero flags byte); meaningful once next returned false.
    const uint8_t* end() const { return reader_.here(); }
    bool complete() const { return complete_; }

  private:
    TagReader reader_;
    TagReader colors_;
    bool secondForm_;
    bool complete_ = false;
    bool done_ = false;
};

// Walks a second-form button's condition records. A record whose offset points outside the tag, or
// back inside its own header, ends the walk.
class ButtonConditionReader {
  public:
    explicit ButtonConditionReader(const Character& button);
    bool next(uint16_t& conditions, ByteRange& actions);

  private:
    const uint8_t* at_ = nullptr;
    const uint8_t* end_ = nullptr;
};

// The first form's action list, run on release inside; empty for the second form or when the records
// run past the tag end.
ByteRange firstFormActions(const Character& button);

// Which record flag a state shows (0 for none).
uint8_t buttonStateMask(uint8_t state);
uint8_t stateAfterTransition(int transition);

// Removes the children of the old state's records and places those of the new state.
void showButtonState(DisplayList& list, DisplayObject* button, uint8_t state);

}  // namespace brainmark
