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
    // The name already made for the literal at `at` when it is exactly the bytes up to `end` minus
    // one, that byte being its NUL (a push record of one literal); nullptr when it must be looked up.
    const Name* cachedWhole(const uint8_t* at, const uint8_t* end) const {
        const Entry& entry = entries_[slotOf(at)];
        if (entry.at != at) return nullptr;
        const Name* name = entry.name.get();
        const size_t size = name->text->size();
        if (static_cast<size_t>(end - at) != size + 1 || at[size] != 0) return nullptr;
        return sameBytes(at, name->text->c_str(), size) ? name : nullptr;
    }
    // Lets every name go (the table they belong to is going).
    void clear();

  private:
    static size_t slotOf(const uint8_t* at) {
        static_assert((kEntries & (kEntries - 1)) == 0);
        return static_cast<size_t>((reinterpret_cast<uintptr_t>(at) * 0x9E3779B97F4A7C15ull) >> 54) &
               (kEntries - 1);
    }
    // Literals are short: a byte loop beats a call.
    static bool sameBytes(const uint8_t* at, const char* text, size_t size) {
        for (size_t i = 0; i < size; ++i) {
            if (at[i] != static_cast<uint8_t>(text[i])) return false;
        }
        return true;
    }
    struct Entry {
        const uint8_t* at = nullptr;
        NameRef name;
    };
    Entry entries_[kEntries];
};

}  // namespace brainmark
