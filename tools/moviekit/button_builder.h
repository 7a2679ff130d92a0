#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <vector>

#include "geometry/color_transform.h"
#include "geometry/matrix.h"
#include "tools/moviekit/byte_writer.h"
#include "tools/moviekit/movie_builder.h"

namespace brainmark {

// Writes a button character of either form. A button showing shape 1 in every state, tracing
// "clicked" when released over it:
//   ButtonBuilder button;  // second form (tag 34)
//   button.record(ButtonBuilder::kAllStates, 1, 1)
//         .onRelease(Actions().push("clicked").trace().bytes());
//   defineButton(movie, 2, button);
//   movie.placeObject(2, 1, placement(0, 0)).showFrame();
// The first form (ButtonBuilder(7)) has one action list, run on release, and no per-record colour
// transforms (those come from a button colour-transform tag).
class ButtonBuilder {
  public:
    // State flags of a record.
    static constexpr uint8_t kUp = 0x01;
    static constexpr uint8_t kOver = 0x02;
    static constexpr uint8_t kDown = 0x04;
    static constexpr uint8_t kHit = 0x08;
    static constexpr uint8_t kAllStates = 0x0F;

    // Transition bits of a condition record.
    static constexpr uint16_t kIdleToOver = 1 << 0;
    static constexpr uint16_t kOverToIdle = 1 << 1;
    static constexpr uint16_t kOverToDown = 1 << 2;  // press
    static constexpr uint16_t kDownToOver = 1 << 3;  // release inside
    static constexpr uint16_t kDownToOutside = 1 << 4;
    static constexpr uint16_t kOutsideToDown = 1 << 5;
    static constexpr uint16_t kOutsideToIdle = 1 << 6;  // release outside
    static constexpr uint16_t kIdleToDown = 1 << 7;     // menu buttons
    static constexpr uint16_t kDownToIdle = 1 << 8;     // menu buttons

    // The tag code of the form: 7 or 34.
    explicit ButtonBuilder(int code = 34);

    int code() const { return code_; }

    ButtonBuilder& record(uint8_t states, uint16_t characterId, uint16_t layer, const Matrix& matrix = {},
                          const ColorTransform& colorTransform = {});
    // Second form: track as a menu (flag bit 0).
    ButtonBuilder& menu(bool on = true);
    // Second form: a condition record for the transition bits and key code (bits 9 to 15). An End
    // action is appended to the actions unless they end with one.
    ButtonBuilder& condition(uint16_t transitions, std::span<const uint8_t> actions, uint8_t key = 0);
    // Actions run on release inside: the first form's action list, or a second-form condition.
    ButtonBuilder& onRelease(std::span<const uint8_t> actions);

    // For malformed input: the second form's offset to the first condition record, instead of the
    // real one.
    std::optional<uint16_t> conditionOffset;

    // What follows the character id.
    ByteWriter body() const;
    // The records' colour transforms, for a first-form button's colour-transform tag.
    const std::vector<ColorTransform>& colorTransforms() const { return colorTransforms_; }

  private:
    int code_;
    uint8_t flags_ = 0;
    ByteWriter records_;
    std::vector<ColorTransform> colorTransforms_;
    std::vector<uint8_t> releaseActions_;
    std::vector<std::pair<uint16_t, std::vector<uint8_t>>> conditions_;
};

// The button definition tag of the builder's form.
TagList& defineButton(TagList& tags, uint16_t id, const ButtonBuilder& button);

// One entry of a button-sound tag: the sound id (0: none) and its start record's flags, with a loop
// count when it is above 0.
struct ButtonSound {
    uint16_t soundId = 0;
    uint8_t flags = 0;
    uint16_t loops = 0;
};

// The button-sound tag: entries for transitions to idle, to over, press and release inside.
TagList& buttonSounds(TagList& tags, uint16_t buttonId, const std::array<ButtonSound, 4>& sounds);

// The colour-transform tag of a first-form button: one transform (without alpha) per record.
TagList& buttonColorTransforms(TagList& tags, uint16_t buttonId, std::span<const ColorTransform> transforms);

}  // namespace brainmark
