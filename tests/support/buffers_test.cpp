#include <string>

#include <gtest/gtest.h>

#include "support/growable_buffer.h"
#include "support/memory.h"
#include "support/shared_buffer.h"

namespace brainmark {
namespace {

TEST(SharedBuffer, SharesOneAllocationUntilTheLastHandleGoes) {
    SharedBuffer a = SharedBuffer::allocate(100);
    ASSERT_TRUE(a);
    EXPECT_EQ(a.size(), 100u);
    a.data()[99] = 7;
    SharedBuffer b = a;
    EXPECT_EQ(a.useCount(), 2u);
    EXPECT_EQ(b.data(), a.data());
    a.reset();
    EXPECT_FALSE(a);
    EXPECT_EQ(b.useCount(), 1u);
    EXPECT_EQ(b.data()[99], 7);
    SharedBuffer c = std::move(b);
    EXPECT_FALSE(b);
    EXPECT_EQ(c.useCount(), 1u);
}

TEST(SharedBuffer, FailedAllocationGivesAnEmptyHandle) {
    setAllocationFailHook([](size_t size) { return size > 1000; });
    EXPECT_FALSE(SharedBuffer::allocate(5000));
    setAllocationFailHook(nullptr);
    EXPECT_FALSE(SharedBuffer::allocate(SIZE_MAX));
}

TEST(GrowableBuffer, GrowsToWhatIsNeededPlusSlack) {
    GrowableBuffer buffer;
    std::string text(10, 'a');
    buffer.append(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    EXPECT_EQ(buffer.capacity(), 10 + GrowableBuffer::kSlack);
    // Appends within the slack do not reallocate.
    const uint8_t* before = buffer.data();
    std::string more(GrowableBuffer::kSlack, 'b');
    buffer.append(reinterpret_cast<const uint8_t*>(more.data()), more.size());
    EXPECT_EQ(buffer.data(), before);
    buffer.append(reinterpret_cast<const uint8_t*>("c"), 1);
    EXPECT_EQ(buffer.size(), 10 + GrowableBuffer::kSlack + 1);
    EXPECT_EQ(buffer.capacity(), buffer.size() + GrowableBuffer::kSlack);
    EXPECT_EQ(buffer.data()[0], 'a');
    EXPECT_EQ(buffer.data()[buffer.size() - 1], 'c');
}

TEST(GrowableBuffer, AllocationFailureDropsThisAndLaterData) {
    GrowableBuffer buffer;
    buffer.append(reinterpret_cast<const uint8_t*>("ab"), 2);
    setAllocationFailHook([](size_t) { return true; });
    std::string big(5000, 'x');
    buffer.append(reinterpret_cast<const uint8_t*>(big.data()), big.size());
    setAllocationFailHook(nullptr);
    EXPECT_EQ(buffer.loadError(), -2);
    buffer.append(reinterpret_cast<const uint8_t*>("cd"), 2);
    EXPECT_EQ(buffer.size(), 2u);
    buffer.clear();
    EXPECT_EQ(buffer.loadError(), 0);
}

}  // namespace
}  // namespace brainmark
