#include "format/dictionary.h"

#include "format/tag_table.h"

namespace brainmark {

namespace {
// Aliases never form cycles (an export names an existing record), but a bound keeps lookups finite.
constexpr int kMaxAliasChain = 32;

constexpr int bucketOf(uint16_t id) {
    return id & (Dictionary::kBuckets - 1);
}

ByteRange restOfTag(const TagReader& reader) {
    return ByteRange{reader.buffer + reader.position, reader.buffer + reader.tagEnd};
}
}  // namespace

Dictionary::Dictionary(Movie& owner) : owner_(owner), pool_(kCharactersPerBlock, true) {}

Dictionary::~Dictionary() {
    clear();
}

Character* Dictionary::newRecord() {
    Character* c = pool_.create();
    if (c) c->dictionary = this;
    return c;
}

Character* Dictionary::defineCharacter(uint16_t id) {
    if (findDefined(id)) return nullptr;
    Character* c = newRecord();
    if (!c) return nullptr;
    c->id = id;
    Character*& head = buckets_[bucketOf(id)];
    c->next = head;
    head = c;
    return c;
}

Character* Dictionary::findDefined(uint16_t id) const {
    for (Character* c = buckets_[bucketOf(id)]; c; c = c->next) {
        if (c->id == id) return c;
    }
    return nullptr;
}

Character* Dictionary::findCharacter(uint16_t id) const {
    Character* c = findDefined(id);
    for (int hops = 0; c && c->kind == CharacterKind::ImportAlias; ++hops) {
        if (hops == kMaxAliasChain) return nullptr;
        c = c->alias.target;
    }
    return c;
}

void Dictionary::unlinkFromBucket(Character* character) {
    for (Character** link = &buckets_[bucketOf(character->id)]; *link; link = &(*link)->next) {
        if (*link == character) {
            *link = character->next;
            character->next = nullptr;
            return;
        }
    }
}

void Dictionary::freeCharacter(uint16_t id) {
    while (Character* c = findDefined(id)) {
        unlinkFromBucket(c);
        if (!c->exportName.empty()) {
            auto it = exportTable_.find(c->exportName);
            if (it != exportTable_.end() && it->second == c) exportTable_.erase(it);
        }
        if (c->useCount) {
            c->unlinked = true;
        } else {
            destroy(c);
        }
    }
}

void Dictionary::retain(Character* character) {
    ++character->useCount;
}

void Dictionary::release(Character* character) {
    if (--character->useCount == 0 && character->unlinked) destroy(character);
}

void Dictionary::destroy(Character* character) {
    if (character->kind == CharacterKind::Bitmap && character->bitmap.releaseImage) {
        character->bitmap.releaseImage(*character);
    }
    if (character->kind == CharacterKind::ImportAlias && character->alias.target) {
        Character* target = character->alias.target;
        target->dictionary->release(target);
    }
    pool_.destroy(character);
}

void Dictionary::clear() {
    exportTable_.clear();
    fontNameTable_.clear();
    for (Character*& head : buckets_) {
        while (Character* c = head) {
            head = c->next;
            c->next = nullptr;
            if (c->useCount) {
                c->unlinked = true;
            } else {
                destroy(c);
            }
        }
    }
    if (levelRoot_) destroyPrivate(levelRoot_);
    levelRoot_ = nullptr;
    jpegTables = {};
    usesDeviceText = false;
}

Character* Dictionary::createPrivate(CharacterKind kind) {
    Character* c = newRecord();
    if (!c) return nullptr;
    c->kind = kind;
    c->isPrivate = true;
    return c;
}

void Dictionary::destroyPrivate(Character* character) {
    if (!character) return;
    if (character->useCount) {
        character->unlinked = true;
    } else {
        destroy(character);
    }
}

Character* Dictionary::levelRoot() {
    if (!levelRoot_) levelRoot_ = createPrivate(CharacterKind::LevelRoot);
    return levelRoot_;
}

Character* Dictionary::findExport(std::string_view name) const {
    auto it = exportTable_.find(name);
    return it == exportTable_.end() ? nullptr : it->second;
}

void Dictionary::addExport(std::string_view name, Character* character) {
    character->exportName = name;
    exportTable_[name] = character;
}

void Dictionary::registerFontName(Character* font, uint8_t styleBits, std::string_view name) {
    std::string key;
    key.reserve(name.size() + 1);
    key.push_back(static_cast<char>(0x20 + (styleBits & 0x43)));
    key.append(name);
    fontNameTable_.try_emplace(std::move(key), font);
}

Character* Dictionary::findFontByName(uint8_t styleBits, std::string_view name) const {
    std::string key;
    key.push_back(static_cast<char>(0x20 + (styleBits & 0x43)));
    key.append(name);
    auto it = fontNameTable_.find(key);
    return it == fontNameTable_.end() ? nullptr : it->second;
}

// ---- Definition tags ------------------------------------------------------------------------------

namespace {
using Handler = void (*)(Dictionary&, TagReader&, int code);

// Reads the id and makes the record; nullptr when the id is taken or the tag is too short for an id.
Character* beginDefinition(Dictionary& dictionary, TagReader& reader, int code, CharacterKind kind) {
    uint16_t id = reader.readU16();
    if (reader.overrun) return nullptr;
    Character* c = dictionary.defineCharacter(id);
    if (!c) return nullptr;
    c->kind = kind;
    c->tagCode = static_cast<uint8_t>(code);
    return c;
}

void defineWithBounds(Dictionary& dictionary, TagReader& reader, int code, CharacterKind kind) {
    Character* c = beginDefinition(dictionary, reader, code, kind);
    if (!c) return;
    c->bounds = reader.readRect();
    c->data = restOfTag(reader);
}

void defineShape(Dictionary& d, TagReader& r, int code) {
    defineWithBounds(d, r, code, CharacterKind::Shape);
}
void defineText(Dictionary& d, TagReader& r, int code) {
    defineWithBounds(d, r, code, CharacterKind::StaticText);
}

void defineMorphShape(Dictionary& d, TagReader& r, int code) {
    Character* c = beginDefinition(d, r, code, CharacterKind::MorphShape);
    if (!c) return;
    c->bounds = r.readRect();
    c->morph.endBounds = r.readRect();
    c->data = restOfTag(r);
}

void defineBitmap(Dictionary& d, TagReader& r, int code) {
    Character* c = beginDefinition(d, r, code, CharacterKind::Bitmap);
    if (c) c->data = restOfTag(r);
}

void defineButton(Dictionary& d, TagReader& r, int code) {
    Character* c = beginDefinition(d, r, code, CharacterKind::Button);
    if (!c) return;
    if (code == static_cast<int>(TagCode::DefineButton2)) c->button.flags = r.readU8();
    c->data = restOfTag(r);
}

void defineFont(Dictionary& d, TagReader& r, int code) {
    Character* c = beginDefinition(d, r, code, CharacterKind::Font);
    if (!c) return;
    if (code == static_cast<int>(TagCode::DefineFont2)) {
        uint8_t flags = r.readU8();
        uint8_t moreFlags = r.readU8();
        uint8_t nameLength = r.readU8();
        std::string_view name(reinterpret_cast<const char*>(r.here()),
                              std::min<uint32_t>(nameLength, r.remaining()));
        r.skip(nameLength);
        c->font.flags = static_cast<uint16_t>(flags | (moreFlags << 8));
        c->font.glyphCount = r.readU16();
        c->font.nameToOffsetTable = static_cast<uint16_t>(1 + nameLength + 2);
        if (!r.overrun) d.registerFontName(c, flags & 0x43, name);
    }
    c->data = restOfTag(r);
}

void defineEditText(Dictionary& d, TagReader& r, int code) {
    Character* c = beginDefinition(d, r, code, CharacterKind::EditText);
    if (!c) return;
    c->bounds = r.readRect();
    c->data = restOfTag(r);
    TagReader flags = c->reader();
    // Without the outlines flag (0x100) the field draws with a font of the system.
    uint16_t fieldFlags = flags.readU16();
    if (!flags.overrun && !(fieldFlags & 0x100)) d.usesDeviceText = true;
}

void defineSound(Dictionary& d, TagReader& r, int code) {
    Character* c = beginDefinition(d, r, code, CharacterKind::Sound);
    if (!c) return;
    c->sound.format = r.readU8();
    c->sound.sampleCount = r.readU32();
    int compression = c->sound.format >> 4;
    if (compression == 2) c->sound.extra = r.readU16();
    c->data = restOfTag(r);
    if (compression > 3) d.freeCharacter(c->id);
}

void defineSprite(Dictionary& d, TagReader& r, int code) {
    Character* c = beginDefinition(d, r, code, CharacterKind::Sprite);
    if (!c) return;
    c->sprite.frameCount = r.readU16();
    c->data = restOfTag(r);
    c->sprite.bodyLength = c->data.size();
}

void freeCharacterTag(Dictionary& d, TagReader& r, int) {
    uint16_t id = r.readU16();
    if (!r.overrun) d.freeCharacter(id);
}

void jpegTablesTag(Dictionary& d, TagReader& r, int) {
    if (!d.jpegTables) d.jpegTables = restOfTag(r);
}

void fontInformationTag(Dictionary& d, TagReader& r, int) {
    Character* font = d.findCharacter(r.readU16());
    if (r.overrun || !font || font->kind != CharacterKind::Font) return;
    ByteRange body = restOfTag(r);
    uint8_t nameLength = r.readU8();
    std::string_view name(reinterpret_cast<const char*>(r.here()),
                          std::min<uint32_t>(nameLength, r.remaining()));
    r.skip(nameLength);
    uint8_t flags = r.readU8();
    if (r.overrun) return;
    if (!font->font.information) font->font.information = body;
    uint8_t style = ((flags & 0x02) ? 0x01 : 0) | ((flags & 0x04) ? 0x02 : 0) | ((flags & 0x20) ? 0x40 : 0);
    d.registerFontName(font, style, name);
}

void buttonSoundTag(Dictionary& d, TagReader& r, int) {
    Character* button = d.findCharacter(r.readU16());
    if (r.overrun || !button || button->kind != CharacterKind::Button) return;
    if (!button->button.sounds) button->button.sounds = restOfTag(r);
}

void buttonColorTag(Dictionary& d, TagReader& r, int) {
    Character* button = d.findCharacter(r.readU16());
    if (r.overrun || !button || button->kind != CharacterKind::Button) return;
    if (!button->button.colorTransform) button->button.colorTransform = restOfTag(r);
}

void exportTag(Dictionary& d, TagReader& r, int) {
    uint16_t count = r.readU16();
    for (uint32_t i = 0; i < count && !r.overrun; ++i) {
        uint16_t id = r.readU16();
        std::string_view name = r.readString();
        if (r.overrun) break;
        if (Character* c = d.findDefined(id)) d.addExport(name, c);
    }
}

struct HandlerEntry {
    TagCode code;
    Handler handler;
};

constexpr HandlerEntry kHandlers[] = {
    {TagCode::DefineShape, defineShape},
    {TagCode::DefineShape2, defineShape},
    {TagCode::DefineShape3, defineShape},
    {TagCode::FreeCharacter, freeCharacterTag},
    {TagCode::DefineBits, defineBitmap},
    {TagCode::DefineBitsJpeg2, defineBitmap},
    {TagCode::DefineBitsJpeg3, defineBitmap},
    {TagCode::DefineBitsLossless, defineBitmap},
    {TagCode::DefineBitsLossless2, defineBitmap},
    {TagCode::DefineButton, defineButton},
    {TagCode::DefineButton2, defineButton},
    {TagCode::JpegTables, jpegTablesTag},
    {TagCode::DefineFont, defineFont},
    {TagCode::DefineFont2, defineFont},
    {TagCode::DefineText, defineText},
    {TagCode::DefineText2, defineText},
    {TagCode::DefineFontInfo, fontInformationTag},
    {TagCode::DefineSound, defineSound},
    {TagCode::DefineButtonSound, buttonSoundTag},
    {TagCode::DefineButtonCxform, buttonColorTag},
    {TagCode::DefineEditText, defineEditText},
    {TagCode::DefineSprite, defineSprite},
    {TagCode::DefineMorphShape, defineMorphShape},
    {TagCode::Export, exportTag},
    {TagCode::Import, nullptr},  // needs the dictionary's private import state
};

Handler handlerFor(int code) {
    for (const HandlerEntry& entry : kHandlers) {
        if (static_cast<int>(entry.code) == code) return entry.handler;
    }
    return nullptr;
}
}  // namespace

bool Dictionary::handleTag(TagReader& reader) {
    int code = reader.tagCode;
    if (tagRole(code) != TagRole::Definition) return false;
    if (code == static_cast<int>(TagCode::Import)) return false;
    if (Handler handler = handlerFor(code)) handler(*this, reader, code);
    return true;
}

}  // namespace brainmark
