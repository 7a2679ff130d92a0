#pragma once

#include <cstddef>
#include <cstdint>

#include "script/name_table.h"
#include "script/script_string.h"

namespace brainmark {

// The strings of a constant-pool action, copied out of the movie and shared by count between the
// context that set it and every function defined while it was in force.
class alignas(alignof(StringRef)) ConstantPool {
  public:
    // Parses the operands "u16 count, count NUL-terminated strings"; a pool cut short keeps the strings
    // that are complete. With a name table every string is interned and is its name's own text, so the
    // lookups of pushed pool strings compare handles. nullptr when memory runs out.
    static ConstantPool* parse(const uint8_t* operands, size_t length, NameTable* names = nullptr);
    // A pool of the given strings (tests and built-ins).
    static ConstantPool* make(const std::string_view* strings, size_t count);

    void retain() { ++refs_; }
    void release();

    uint32_t size() const { return count_; }
    // The string at an index; empty beyond the pool.
    const StringRef& at(uint32_t index) const;

  private:
    static ConstantPool* allocate(uint32_t count, bool named);
    StringRef* entries() { return reinterpret_cast<StringRef*>(this + 1); }
    const StringRef* entries() const { return reinterpret_cast<const StringRef*>(this + 1); }
    // The interned names that keep the entries' names alive, after the entries when the pool has them.
    NameRef* names() { return reinterpret_cast<NameRef*>(entries() + count_); }

    uint32_t refs_ = 1;
    uint32_t count_ = 0;
    bool named_ = false;
};

}  // namespace brainmark
