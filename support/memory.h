#pragma once

#include <cstddef>

namespace brainmark {

// Every large or pooled allocation of the player goes through here, so that running out of memory
// is a status the caller handles (nullptr), never an exception or an abort.
void* systemAllocate(size_t size);
void* systemAllocateZeroed(size_t size);
void systemFree(void* memory);

// Tests make allocations fail: while a hook is set, an allocation fails when it returns true.
using AllocationFailHook = bool (*)(size_t size);
void setAllocationFailHook(AllocationFailHook hook);

}  // namespace brainmark
