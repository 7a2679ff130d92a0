#pragma once

#include <cstddef>
#include <cstdint>

#include "script/name_table.h"

namespace brainmark {

// The string literals of push actions, made and interned once. A push of a literal shares the text of
// its interned name, so the lookups that follow compare handles instead of hashing text. Entries are
// found by the literal's address in the action bytes and checked against those bytes, so bytes freed
// and replaced by others at the same place never get a stale string.
class LiteralCache {
  public:
    static constexpr size_t kEntries = 1024;

    LiteralCache() = default;
    LiteralCache(const LiteralCache&) = delete;
    LiteralCache& operator=(const LiteralCache&) = delete;

    // The name of the NUL-terminated literal at `at`, which ends before `end`; `after` is set past its
    // NUL. nullptr when no NUL comes before `end` (`after` untouched) or memory ran out (`after` set).
    const Name* find(NameTable& names, const uint8_t* at, const uint8_t* end, const uint8_t*& after);
    // Lets every name go (the table they belong to is going).
    void clear();

  private:
    struct Entry {
        const uint8_t* at = nullptr;
        NameRef name;
    };
    Entry entries_[kEntries];
};

}  // namespace brainmark
