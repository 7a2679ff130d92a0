#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "format/character.h"
#include "support/block_pool.h"
#include "support/text.h"

namespace brainmark {

class Movie;

// The characters a movie defines, keyed by id, with its export names and font names. The movie that
// owns it is known here only by reference: importing from other movies is the movie's own business.
class Dictionary {
  public:
    static constexpr int kBuckets = 128;
    static constexpr int kCharactersPerBlock = 32;

    explicit Dictionary(Movie& owner);
    ~Dictionary();
    Dictionary(const Dictionary&) = delete;
    Dictionary& operator=(const Dictionary&) = delete;

    // A new record for `id`, or nullptr when the id is taken (the first definition wins) or the pool
    // cannot grow.
    Character* defineCharacter(uint16_t id);
    // The character with this id, following import aliases to what they name.
    Character* findCharacter(uint16_t id) const;
    // The record with this id in this movie, aliases not followed.
    Character* findDefined(uint16_t id) const;
    // Removes the id. A record still in use stays alive, unlinked, until its last release.
    void freeCharacter(uint16_t id);
    void retain(Character* character);
    void release(Character* character);
    // Drops every record, export and font name, and the shared JPEG tables.
    void clear();

    // Records that belong to the movie but take no id from it (level roots, temporary clips).
    Character* createPrivate(CharacterKind kind);
    void destroyPrivate(Character* character);
    // The root clip record of the level this movie plays in, made on first use.
    Character* levelRoot();

    Character* findExport(std::string_view name) const;
    void addExport(std::string_view name, Character* character);
    // Enters a font under its style key and face name; the first font under a key wins.
    void registerFontName(Character* font, uint8_t styleBits, std::string_view name);
    Character* findFontByName(uint8_t styleBits, std::string_view name) const;

    // Handles the dictionary tag whose header `reader` has just read. Returns false when the code is
    // not one the dictionary handles (the import tag is the movie's).
    bool handleTag(TagReader& reader);

    Movie& owner() const { return owner_; }
    size_t characterCount() const { return pool_.pool().recordsInUse(); }

    ByteRange jpegTables;  // body of the first shared-tables tag
    bool definitionsOnly = false;
    bool usesDeviceText = false;  // an edit text without embedded outlines was defined

  private:
    Character* newRecord();
    void destroy(Character* character);
    void unlinkFromBucket(Character* character);

    Movie& owner_;
    TypedPool<Character> pool_;
    std::array<Character*, kBuckets> buckets_{};
    Character* levelRoot_ = nullptr;
    std::unordered_map<std::string_view, Character*, CaselessHash, CaselessEqual> exportTable_;
    std::unordered_map<std::string, Character*, CaselessHash, CaselessEqual> fontNameTable_;
};

}  // namespace brainmark
