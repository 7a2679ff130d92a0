#include "script/property_table.h"

#include "support/memory.h"

namespace brainmark {

PropertyTable::~PropertyTable() {
    systemFree(buckets_);
}

// Tables start small and double; a failed growth keeps the old buckets, which still find everything.
void PropertyTable::rehash(uint32_t count) {
    auto** buckets = static_cast<PropertyNode**>(systemAllocateZeroed(size_t{count} * sizeof(PropertyNode*)));
    if (!buckets) return;
    // Walking in insertion order and pushing to the front keeps newer entries first in every chain.
    systemFree(buckets_);
    buckets_ = buckets;
    setBucketCount(count);
    for (PropertyNode* node = first_; node; node = node->next) {
        PropertyNode*& bucket = buckets_[bucketOf(node->name->hash)];
        node->hashNext = bucket;
        bucket = node;
    }
}

bool PropertyTable::insert(PropertyNode* node) {
    // A table outgrowing the walk gets its buckets; without the memory for them it goes on walking.
    if (!bucketCount_ && count_ >= kMaxUnhashed) rehash(kInitialBuckets * 2);
    if (bucketCount_) {
        PropertyNode*& bucket = buckets_[bucketOf(node->name->hash)];
        node->hashNext = bucket;
        bucket = node;
    } else {
        node->hashNext = nullptr;
    }
    node->previous = last_;
    node->next = nullptr;
    (last_ ? last_->next : first_) = node;
    last_ = node;
    ++count_;
    if (bucketCount_ && count_ >= bucketCount_ / 2 && bucketCount_ < 0x40000000) rehash(bucketCount_ * 2);
    return true;
}

PropertyNode* PropertyTable::takeAll() {
    PropertyNode* first = first_;
    first_ = last_ = nullptr;
    count_ = 0;
    systemFree(buckets_);
    buckets_ = nullptr;
    bucketCount_ = 0;
    return first;
}

void PropertyTable::remove(PropertyNode* node) {
    if (bucketCount_) {
        for (PropertyNode** link = &buckets_[bucketOf(node->name->hash)]; *link; link = &(*link)->hashNext) {
            if (*link == node) {
                *link = node->hashNext;
                break;
            }
        }
    }
    (node->previous ? node->previous->next : first_) = node->next;
    (node->next ? node->next->previous : last_) = node->previous;
    node->previous = node->next = node->hashNext = nullptr;
    --count_;
}

}  // namespace brainmark
