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
// Small tables (most locals, argument lists and plain objects) have no buckets: a walk from the newest
// entry finds the same node, without an allocation per object.
class PropertyTable {
  public:
    static constexpr uint32_t kInitialBuckets = 15;
    static constexpr uint32_t kMaxUnhashed = 8;

    PropertyTable() = default;
    ~PropertyTable();
    PropertyTable(const PropertyTable&) = delete;
    PropertyTable& operator=(const PropertyTable&) = delete;

    PropertyNode* find(const Name* name, bool caseSensitive) const {
        if (!bucketCount_) {
            if (caseSensitive) {
                for (PropertyNode* node = last_; node; node = node->previous)
                    if (node->name == name) return node;
            } else {
                for (PropertyNode* node = last_; node; node = node->previous)
                    if (node->name->group == name->group) return node;
            }
            return nullptr;
        }
        for (PropertyNode* node = buckets_[bucketOf(name->hash)]; node; node = node->hashNext) {
            if (node->name->matches(name, caseSensitive)) return node;
        }
        return nullptr;
    }
    // Appends a node; false when the table cannot be allocated (the node is not linked then).
    bool insert(PropertyNode* node);
    void remove(PropertyNode* node);
    // Empties the table and hands over its nodes, linked in insertion order from the one returned.
    PropertyNode* takeAll();

    PropertyNode* first() const { return first_; }
    PropertyNode* last() const { return last_; }
    uint32_t size() const { return count_; }
    uint32_t bucketCount() const { return bucketCount_; }
    // The owner gives the table a new version whenever a node is added or removed, one that no table
    // of its engine ever had, so caches of lookups keyed by (table, version) never mistake one table, or
    // one set of names, for another.
    uint64_t version() const { return version_; }
    void setVersion(uint64_t version) { version_ = version; }

  private:
    void rehash(uint32_t count);
    // The bucket of a hash: the hash modulo the bucket count, by multiplying with a reciprocal kept
    // for the count (exact for 32-bit values), as lookups are too frequent for a division.
    uint32_t bucketOf(uint32_t hash) const {
        const uint64_t low = bucketMagic_ * hash;
        // The high word of low * bucketCount_, from the halves of low.
        const uint64_t high = (low >> 32) * bucketCount_ + (((low & 0xFFFFFFFFu) * bucketCount_) >> 32);
        return static_cast<uint32_t>(high >> 32);
    }
    void setBucketCount(uint32_t count) {
        bucketCount_ = count;
        bucketMagic_ = ~uint64_t{0} / count + 1;
    }

    PropertyNode* first_ = nullptr;
    PropertyNode* last_ = nullptr;
    PropertyNode** buckets_ = nullptr;
    uint32_t bucketCount_ = 0;
    uint32_t count_ = 0;
    uint64_t bucketMagic_ = 0;
    uint64_t version_ = 0;
};

}  // namespace brainmark
