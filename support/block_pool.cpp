#include "support/block_pool.h"

#include "support/memory.h"

namespace brainmark {

namespace {
// Each slot starts with a 16-byte prefix holding its block pointer, so records stay 16-byte aligned.
constexpr size_t kSlotPrefix = 16;
constexpr size_t roundUp16(size_t n) {
    return (n + 15) & ~size_t{15};
}

struct FreeSlot {
    FreeSlot* next;
};
}  // namespace

struct BlockPool::Block {
    BlockPool* pool;
    Block* previous;
    Block* next;
    FreeSlot* freeHead;
    size_t inUse;
    uint32_t number;

    static constexpr size_t headerSize() { return roundUp16(sizeof(Block)); }
    unsigned char* slot(size_t index, size_t slotSize) {
        return reinterpret_cast<unsigned char*>(this) + headerSize() + index * slotSize;
    }
};

BlockPool::BlockPool(size_t recordSize, size_t recordsPerBlock, bool keepEmptyBlocks)
    : recordSize_(recordSize),
      slotSize_(kSlotPrefix + roundUp16(recordSize < sizeof(FreeSlot) ? sizeof(FreeSlot) : recordSize)),
      recordsPerBlock_(recordsPerBlock == 0 ? 1 : recordsPerBlock),
      keepEmptyBlocks_(keepEmptyBlocks) {}

BlockPool::~BlockPool() {
    releaseAll();
}

BlockPool::Block* BlockPool::newBlock() {
    void* memory = systemAllocate(Block::headerSize() + slotSize_ * recordsPerBlock_);
    if (!memory) return nullptr;
    Block* block = static_cast<Block*>(memory);
    block->pool = this;
    block->previous = last_;
    block->next = nullptr;
    block->inUse = 0;
    block->number = nextBlockNumber_++;
    // Free slots are chained in address order, so a fresh block hands out records front to back.
    FreeSlot* head = nullptr;
    for (size_t i = recordsPerBlock_; i-- > 0;) {
        unsigned char* slot = block->slot(i, slotSize_);
        *reinterpret_cast<Block**>(slot) = block;
        auto* record = reinterpret_cast<FreeSlot*>(slot + kSlotPrefix);
        record->next = head;
        head = record;
    }
    block->freeHead = head;
    if (last_) {
        last_->next = block;
    } else {
        first_ = block;
    }
    last_ = block;
    ++blockCount_;
    return block;
}

void BlockPool::unlinkAndFree(Block* block) {
    if (block->previous) {
        block->previous->next = block->next;
    } else {
        first_ = block->next;
    }
    if (block->next) {
        block->next->previous = block->previous;
    } else {
        last_ = block->previous;
    }
    if (current_ == block) current_ = nullptr;
    recordsInUse_ -= block->inUse;
    --blockCount_;
    systemFree(block);
}

void* BlockPool::allocate() {
    Block* block = current_;
    if (!block || !block->freeHead) {
        block = first_;
        while (block && !block->freeHead)
            block = block->next;
        if (!block) block = newBlock();
        if (!block) return nullptr;
        current_ = block;
    }
    FreeSlot* record = block->freeHead;
    block->freeHead = record->next;
    ++block->inUse;
    ++recordsInUse_;
    return record;
}

void BlockPool::release(void* record) {
    if (!record) return;
    Block* block = blockOf(record);
    auto* slot = static_cast<FreeSlot*>(record);
    slot->next = block->freeHead;
    block->freeHead = slot;
    --block->inUse;
    --recordsInUse_;
    if (block->inUse == 0 && !keepEmptyBlocks_) {
        unlinkAndFree(block);
        return;
    }
    if (!current_ || block->number < current_->number) current_ = block;
}

void BlockPool::releaseAll() {
    while (first_)
        unlinkAndFree(first_);
    current_ = nullptr;
}

BlockPool::Block* BlockPool::blockOf(const void* record) {
    return *reinterpret_cast<Block* const*>(static_cast<const unsigned char*>(record) - kSlotPrefix);
}

BlockPool* BlockPool::poolOf(const void* record) {
    return blockOf(record)->pool;
}

uint32_t BlockPool::blockNumberOf(const void* record) {
    return blockOf(record)->number;
}

}  // namespace brainmark
