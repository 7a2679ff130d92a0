#include "support/block_pool.h"

#include <vector>

#include <gtest/gtest.h>

#include "support/memory.h"

namespace brainmark {
namespace {

TEST(BlockPool, HandsOutSlotsInAddressOrderAndGrowsByBlocks) {
    BlockPool pool(24, 4, true);
    std::vector<char*> records;
    for (int i = 0; i < 9; ++i)
        records.push_back(static_cast<char*>(pool.allocate()));
    EXPECT_EQ(pool.blockCount(), 3u);
    EXPECT_EQ(pool.recordsInUse(), 9u);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(BlockPool::blockNumberOf(records[i]), static_cast<uint32_t>(i / 4));
        EXPECT_EQ(BlockPool::poolOf(records[i]), &pool);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(records[i]) % 16, 0u);
        if (i % 4) {
            EXPECT_LT(records[i - 1], records[i]);
        }
    }
}

TEST(BlockPool, PrefersOlderBlocksAfterFrees) {
    BlockPool pool(16, 2, true);
    void* a0 = pool.allocate();
    pool.allocate();
    void* b0 = pool.allocate();
    void* b1 = pool.allocate();
    void* c0 = pool.allocate();
    ASSERT_EQ(BlockPool::blockNumberOf(c0), 2u);
    // Freeing into block 1 makes it current (older than block 2); freeing into block 0 then wins.
    pool.release(b1);
    pool.release(a0);
    EXPECT_EQ(pool.allocate(), a0);
    EXPECT_EQ(pool.allocate(), b1);
    // Everything full again: the next record opens a slot in block 2 before any new block.
    void* next = pool.allocate();
    EXPECT_EQ(BlockPool::blockNumberOf(next), 2u);
    EXPECT_EQ(pool.blockCount(), 3u);
    (void)b0;
}

TEST(BlockPool, EmptyBlocksAreKeptOnlyWhenAsked) {
    for (bool keep : {false, true}) {
        BlockPool pool(16, 2, keep);
        void* a = pool.allocate();
        void* b = pool.allocate();
        void* c = pool.allocate();
        pool.release(c);
        EXPECT_EQ(pool.blockCount(), keep ? 2u : 1u) << keep;
        pool.release(a);
        pool.release(b);
        EXPECT_EQ(pool.blockCount(), keep ? 2u : 0u) << keep;
        EXPECT_EQ(pool.recordsInUse(), 0u);
        EXPECT_NE(pool.allocate(), nullptr);
        pool.release(nullptr);
    }
}

TEST(BlockPool, AllocationFailureReturnsNothing) {
    BlockPool pool(16, 1, true);
    void* first = pool.allocate();
    setAllocationFailHook([](size_t) { return true; });
    EXPECT_EQ(pool.allocate(), nullptr);
    setAllocationFailHook(nullptr);
    EXPECT_NE(pool.allocate(), nullptr);
    EXPECT_NE(first, nullptr);
    pool.releaseAll();
    EXPECT_EQ(pool.blockCount(), 0u);
    EXPECT_EQ(pool.recordsInUse(), 0u);
}

struct Tracked {
    explicit Tracked(int* aliveCount) : alive(aliveCount) { ++*alive; }
    ~Tracked() { --*alive; }
    int* alive;
};

TEST(TypedPool, ConstructsAndDestroysInPlace) {
    int alive = 0;
    TypedPool<Tracked> pool(8, false);
    Tracked* a = pool.create(&alive);
    Tracked* b = pool.create(&alive);
    EXPECT_EQ(alive, 2);
    pool.destroy(a);
    pool.destroy(nullptr);
    EXPECT_EQ(alive, 1);
    pool.destroy(b);
    EXPECT_EQ(pool.pool().blockCount(), 0u);
}

}  // namespace
}  // namespace brainmark
