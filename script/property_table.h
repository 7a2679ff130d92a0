#pragma once

#include <cstdint>

#include "script/name_table.h"
#include "script/script_value.h"

namespace brainmark {

// One property of an object: its value, its place in insertion (enumeration) order, its name and flags.
struct PropertyNode {
    static constexpr uint8_t kDontEnum = 0x01;
    static constexpr uint8_t kDontDelete = 0x02;
    static constexpr uint8_t kReadOnly = 0x04;
    // Stored by a script since bound text fields last took the variable's value.
    static constexpr uint8_t kScriptStored = 0x08;

    ScriptValue value;
    PropertyNode* previous = nullptr;
    PropertyNode* next = nullptr;
    const Name* name = nullptr;  // holds a reference
    // The object toObject made from the value when a path walked through it; cleared on every store.
    ScriptValue wrapperCache;
    uint8_t flags = 0;
    PropertyNode* hashNext = nullptr;
    // Membership of the engine's set of changed clip variables.
    PropertyNode* changedPrevious = nullptr;
    PropertyNode* changedNext = nullptr;
    bool changed = false;
};

// The properties of one object: an insertion-ordered list and a hash table over it. New entries go to
// the front of their chain, so of two names that match without case the newer one is found first.
class PropertyTable {
  public:
    static constexpr uint32_t kInitialBuckets = 15;

    PropertyTable() = default;
    ~PropertyTable();
    PropertyTable(const PropertyTable&) = delete;
    PropertyTable& operator=(const PropertyTable&) = delete;

    PropertyNode* find(const Name* name, bool caseSensitive) const;
    // Appends a node; false when the table cannot be allocated (the node is not linked then).
    bool insert(PropertyNode* node);
    void remove(PropertyNode* node);

    PropertyNode* first() const { return first_; }
    PropertyNode* last() const { return last_; }
    uint32_t size() const { return count_; }
    uint32_t bucketCount() const { return bucketCount_; }

  private:
    void rehash(uint32_t count);

    PropertyNode* first_ = nullptr;
    PropertyNode* last_ = nullptr;
    PropertyNode** buckets_ = nullptr;
    uint32_t bucketCount_ = 0;
    uint32_t count_ = 0;
};

}  // namespace brainmark
