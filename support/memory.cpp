#include "support/memory.h"

#include <atomic>
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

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

void systemFree(void* memory) {
    std::free(memory);
}

void keepFreedMemoryForReuse() {
#if defined(__GLIBC__)
    // Up to 128 MB of free heap stays mapped, and blocks up to the 32 MB cap come from the heap, where
    // they are reused, instead of being mapped and unmapped one by one.
    mallopt(M_TRIM_THRESHOLD, 128 << 20);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
#endif
}

void setAllocationFailHook(AllocationFailHook hook) {
    failHook.store(hook, std::memory_order_relaxed);
}

}  // namespace brainmark
