#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "script/script_string.h"

namespace brainmark {

struct NameGroup;
class NameTable;

// An interned property or variable name. Every spelling is interned once; spellings that differ only in
// ASCII letter case share a group, so a lookup compares handles: the name itself when the movie compares
// with case, its group when it does not.
struct Name {
    // What a name that does not start with a decimal integer has as its leading integer.
    static constexpr int64_t kNoInteger = INT64_MIN;

    ScriptString* text;  // shared with the string values made from the name
    NameGroup* group;
    Name* nextInGroup;
    uint32_t refs;
    // The property-table hash, computed over the bytes with ASCII letters in upper case.
    uint32_t hash;
    // The integer a name starts with after optional spaces and a sign (array element stores grow the
    // length by it), saturated to +-2^40, or kNoInteger.
    int64_t leadingInteger;
    // The canonical decimal text of an index 0 .. 2^31 - 1 ("0", "17"; not "017" or "+1").
    int32_t arrayIndex;  // -1 when the text is not one
    // No ":", "." or "/": the text names a variable of the scope chain, never a path.
    bool plain;
    // The group lives in this name's allocation (a text without letters has no other spellings).
    bool groupInName;
    // The name lives in its text's allocation, which outlives it while string values share the text.
    bool nameInText;
    const NameTable* owner;

    std::string_view view() const { return text->view(); }
    bool matches(const Name* other, bool caseSensitive) const {
        return caseSensitive ? this == other : group == other->group;
    }
};

struct NameGroup {
    NameGroup* next;  // bucket chain
    Name* members;
    uint32_t hash;
};

// An owning handle to an interned name.
class NameRef {
  public:
    NameRef() = default;
    NameRef(const NameRef& other) : name_(other.name_) {
        if (name_) ++name_->refs;
    }
    NameRef(NameRef&& other) noexcept : name_(other.name_), table_(other.table_) { other.name_ = nullptr; }
    NameRef& operator=(NameRef other) noexcept {
        Name* name = name_;
        NameTable* table = table_;
        name_ = other.name_;
        table_ = other.table_;
        other.name_ = name;
        other.table_ = table;
        return *this;
    }
    ~NameRef() { reset(); }

    void reset();
    explicit operator bool() const { return name_ != nullptr; }
    const Name* get() const { return name_; }
    const Name* operator->() const { return name_; }

  private:
    friend class NameTable;
    NameRef(Name* name, NameTable* table) : name_(name), table_(table) {}
    Name* name_ = nullptr;
    NameTable* table_ = nullptr;
};

class NameTable {
  public:
    NameTable() = default;
    ~NameTable();
    NameTable(const NameTable&) = delete;
    NameTable& operator=(const NameTable&) = delete;

    // The interned name of a text (made when new); empty when memory runs out.
    NameRef intern(std::string_view text);
    // The same, sharing an existing string instead of copying it.
    NameRef intern(ScriptString* text);
    // Another reference to a name that is interned here.
    NameRef share(const Name* name);
    // The name of a whole number's decimal text ("0", "17", "-3"), as array elements and argument
    // slots are named. The table keeps the recent ones, so loops over indices do not hash text.
    NameRef internIndex(int32_t value);

    // Raw reference counting for records that keep names in place of a NameRef (property nodes).
    void retain(const Name* name);
    void release(const Name* name);

    size_t size() const { return count_; }

    static uint32_t hashOf(std::string_view text);

  private:
    NameRef internWith(std::string_view text, ScriptString* existing);
    NameGroup* findGroup(std::string_view text, uint32_t hash) const;
    bool growBuckets();
    // Bucket counts are powers of two; the text hash keeps too little in its low bits (digits differ
    // in four bits each), so the bucket comes from the high bits of a multiplied hash.
    size_t bucketOf(uint32_t hash) const {
        return static_cast<size_t>((uint64_t{hash} * 0x9E3779B97F4A7C15ull) >> bucketShift_);
    }
    void rememberIndex(Name* name);

    static constexpr size_t kIndexCacheSize = 1024;
    // Each entry holds a reference; only the canonical decimal texts go here.
    Name* indexCache_[kIndexCacheSize] = {};
    // Every live index name 0 .. kMaxIndexNames - 1 by its value, without holding it (a name that goes
    // leaves its slot): arrays keep their element names alive, and loops over them find them here.
    static constexpr size_t kMaxIndexNames = size_t{1} << 17;
    Name** indexNames_ = nullptr;
    size_t indexNameCount_ = 0;
    NameGroup** buckets_ = nullptr;
    size_t bucketCount_ = 0;
    unsigned bucketShift_ = 64;
    size_t groupCount_ = 0;
    size_t count_ = 0;
};

inline void NameRef::reset() {
    if (name_) table_->release(name_);
    name_ = nullptr;
}

}  // namespace brainmark
