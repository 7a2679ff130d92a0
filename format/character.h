#pragma once

#include <cstdint>
#include <string_view>

#include "format/tag_reader.h"
#include "geometry/rect.h"

namespace brainmark {

class Dictionary;
struct BitmapImage;

enum class CharacterKind : uint8_t {
    Shape = 0,
    Bitmap = 1,
    Button = 2,
    Font = 3,
    StaticText = 4,
    Sound = 5,
    Sprite = 6,
    MorphShape = 7,
    EditText = 9,
    ImportAlias = 96,
    LoadedMovie = 97,
    LevelRoot = 98,
};

// A byte range inside a movie buffer; empty when begin is null.
struct ByteRange {
    const uint8_t* begin = nullptr;
    const uint8_t* end = nullptr;

    explicit operator bool() const { return begin != nullptr; }
    uint32_t size() const { return static_cast<uint32_t>(end - begin); }
    TagReader reader() const { return TagReader(begin, end); }
};

// Per-kind fields. Sized for what each kind needs; the union is zeroed when a record is made.
struct MorphShapeInfo {
    Rect endBounds;
};
struct BitmapInfo {
    BitmapImage* image;  // decoded on first use
    // Set with the image by the code that decoded it, which alone knows how to free it.
    void (*releaseImage)(struct Character&);
};
struct ButtonInfo {
    ByteRange sounds;  // body of the button-sound tag after the id
    ByteRange colorTransform;
    uint8_t flags;  // bit 0: track as menu
};
struct FontInfo {
    ByteRange information;       // first-form fonts: the font-information tag body after the id
    uint16_t flags;              // second form: the two flag bytes, flags in the low byte
    uint16_t glyphCount;         // second form
    uint16_t nameToOffsetTable;  // second form: bytes from the name-length byte to the offset table
};
struct SoundDefinition {
    uint32_t sampleCount;
    uint16_t extra;  // the u16 after the count for compressed MPEG data, else 0
    uint8_t format;
};
struct SpriteInfo {
    uint32_t bodyLength;
    uint16_t frameCount;
};
struct AliasInfo {
    struct Character* target;
};

struct Character {
    Character* next = nullptr;         // hash bucket chain
    Dictionary* dictionary = nullptr;  // of the movie that defines it
    uint16_t id = 0;
    CharacterKind kind = CharacterKind::Shape;
    uint8_t tagCode = 0;
    // Private records (level roots, temporary clips) live outside the movie's id space.
    bool isPrivate = false;
    // Freed by its movie while still in use: goes when the last user releases it.
    bool unlinked = false;
    uint32_t useCount = 0;
    ByteRange data;  // the definition's body, ending at its tag end
    Rect bounds;
    std::string_view exportName;
    union {
        MorphShapeInfo morph;
        BitmapInfo bitmap;
        ButtonInfo button;
        FontInfo font;
        SoundDefinition sound;
        SpriteInfo sprite;
        AliasInfo alias;
    };

    // The button area is the largest member, so this zeroes the whole union.
    Character() : button{} {}

    // A reader over the body; it stops at the tag end.
    TagReader reader() const { return data.reader(); }
};

// The characters the display list builds edges for: the ones drawn, used as masks and hit by their
// outlines.
constexpr bool buildsShape(CharacterKind kind) {
    return kind == CharacterKind::Shape || kind == CharacterKind::MorphShape ||
           kind == CharacterKind::StaticText;
}

// The characters whose bounds count on the stage (for repainting, the pointer and a clip's bounds):
// those built, and edit text, which is not drawn yet but has its box.
inline bool hasStageBounds(const Character* c) {
    return c && (buildsShape(c->kind) || c->kind == CharacterKind::EditText);
}

static_assert(sizeof(ButtonInfo) >= sizeof(MorphShapeInfo) && sizeof(ButtonInfo) >= sizeof(FontInfo) &&
                  sizeof(ButtonInfo) >= sizeof(SoundDefinition) && sizeof(ButtonInfo) >= sizeof(SpriteInfo) &&
                  sizeof(ButtonInfo) >= sizeof(BitmapInfo) && sizeof(ButtonInfo) >= sizeof(AliasInfo),
              "the constructor zeroes the kind-specific area through its largest member");

}  // namespace brainmark
