#pragma once

#include <cstdint>
#include <string_view>

namespace brainmark {

// Every tag code the player reads, with its role. This list is the single source of the codes: the
// enum, the names, the routing of definition tags and the fuzzers' dictionaries all come from it.
//   Definition: handled by the dictionary, whichever timeline reads it (also in library movies).
//   Control:    run by the timeline that reads it (skipped in library movies).
#define BRAINMARK_TAGS(X)                  \
    X(0, End, Control)                     \
    X(1, ShowFrame, Control)               \
    X(2, DefineShape, Definition)          \
    X(3, FreeCharacter, Definition)        \
    X(4, PlaceObject, Control)             \
    X(5, RemoveObject, Control)            \
    X(6, DefineBits, Definition)           \
    X(7, DefineButton, Definition)         \
    X(8, JpegTables, Definition)           \
    X(9, SetBackgroundColor, Control)      \
    X(10, DefineFont, Definition)          \
    X(11, DefineText, Definition)          \
    X(12, DoAction, Control)               \
    X(13, DefineFontInfo, Definition)      \
    X(14, DefineSound, Definition)         \
    X(15, StartSound, Control)             \
    X(17, DefineButtonSound, Definition)   \
    X(18, SoundStreamHead, Control)        \
    X(19, SoundStreamBlock, Control)       \
    X(20, DefineBitsLossless, Definition)  \
    X(21, DefineBitsJpeg2, Definition)     \
    X(22, DefineShape2, Definition)        \
    X(23, DefineButtonCxform, Definition)  \
    X(26, PlaceObject2, Control)           \
    X(28, RemoveObject2, Control)          \
    X(32, DefineShape3, Definition)        \
    X(33, DefineText2, Definition)         \
    X(34, DefineButton2, Definition)       \
    X(35, DefineBitsJpeg3, Definition)     \
    X(36, DefineBitsLossless2, Definition) \
    X(37, DefineEditText, Definition)      \
    X(39, DefineSprite, Definition)        \
    X(43, FrameLabel, Control)             \
    X(45, SoundStreamHead2, Control)       \
    X(46, DefineMorphShape, Definition)    \
    X(48, DefineFont2, Definition)         \
    X(56, Export, Definition)              \
    X(57, Import, Definition)

enum class TagCode : uint16_t {
#define BRAINMARK_TAG_ENUM(code, name, role) name = code,
    BRAINMARK_TAGS(BRAINMARK_TAG_ENUM)
#undef BRAINMARK_TAG_ENUM
};

enum class TagRole : uint8_t { Unknown, Definition, Control };

// The role of a code; codes the player does not read are Unknown and are skipped.
TagRole tagRole(int code);
// The tag's name ("DefineShape"), or an empty view for an unknown code.
std::string_view tagName(int code);

}  // namespace brainmark
