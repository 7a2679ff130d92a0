#include "support/memory.h"

#include <atomic>
#include <cstdlib>

namespace brainmark {

namespace {
std::atomic<AllocationFailHook> failHook{nullptr};

bool shouldFail(size_t size) {
    AllocationFailHook hook = failHook.load(std::memory_order_relaxed);
    return hook != nullptr && hook(size);
}
}  // namespace

void* systemAllocate(size_t size) {
    if (shouldFail(size)) return nullptr;
    return std::malloc(size == 0 ? 1 : size);
}

void* systemAllocateZeroed(size_t size) {
    if (shouldFail(size)) return nullptr;
    return std::calloc(1, size == 0 ? 1 : size);
}

void systemFree(void* memory) { std::free(memory); }

void setAllocationFailHook(AllocationFailHook hook) { failHook.store(hook, std::memory_order_relaxed); }

}  // namespace brainmark
