#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

namespace brainmark {

// Fixed-size record allocator. Records live in blocks of a fixed count; each slot is preceded by a
// pointer to its block so that freeing needs no search. Allocation prefers older blocks, which keeps
// long-lived records packed together and lets young blocks drain and go away.
class BlockPool {
  public:
    BlockPool(size_t recordSize, size_t recordsPerBlock, bool keepEmptyBlocks);
    ~BlockPool();
    BlockPool(const BlockPool&) = delete;
    BlockPool& operator=(const BlockPool&) = delete;

    // A record of recordSize bytes (16-byte aligned), or nullptr when no block can be allocated.
    void* allocate();
    // Returns a record of this pool; nullptr is allowed and does nothing.
    void release(void* record);
    // Frees every block, and with it every record still in use.
    void releaseAll();

    size_t recordSize() const { return recordSize_; }
    size_t blockCount() const { return blockCount_; }
    size_t recordsInUse() const { return recordsInUse_; }

    static BlockPool* poolOf(const void* record);
    // The creation number of the block that holds a record (0 for the pool's first block).
    static uint32_t blockNumberOf(const void* record);

  private:
    struct Block;
    static Block* blockOf(const void* record);
    Block* newBlock();
    void unlinkAndFree(Block* block);

    size_t recordSize_;
    size_t slotSize_;
    size_t recordsPerBlock_;
    bool keepEmptyBlocks_;
    Block* first_ = nullptr;
    Block* last_ = nullptr;
    Block* current_ = nullptr;
    uint32_t nextBlockNumber_ = 0;
    size_t blockCount_ = 0;
    size_t recordsInUse_ = 0;
};

// A BlockPool of one record type, constructing and destroying in place.
template <class T>
class TypedPool {
  public:
    TypedPool(size_t recordsPerBlock, bool keepEmptyBlocks)
        : pool_(sizeof(T), recordsPerBlock, keepEmptyBlocks) {
        static_assert(alignof(T) <= 16, "pool records are 16-byte aligned");
    }

    template <class... Args>
    T* create(Args&&... args) {
        void* memory = pool_.allocate();
        return memory ? new (memory) T(std::forward<Args>(args)...) : nullptr;
    }

    void destroy(T* record) {
        if (!record) return;
        record->~T();
        pool_.release(record);
    }

    BlockPool& pool() { return pool_; }
    const BlockPool& pool() const { return pool_; }

  private:
    BlockPool pool_;
};

}  // namespace brainmark
