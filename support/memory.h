#pragma once

#include <cstddef>

namespace brainmark {

// Every large or pooled allocation of the player goes through here, so that running out of memory
// is a status the caller handles (nullptr), never an exception or an abort.
void* systemAllocate(size_t size);
void* systemAllocateZeroed(size_t size);
void systemFree(void* memory);

// Keeps memory the player frees for its own reuse rather than giving it back to the system at once:
// movies that build and drop large script structures or frame buffers again and again would otherwise
// pay a page fault for every page of every rebuild. The executables call it once at start-up.
void keepFreedMemoryForReuse();

// Tests make allocations fail: while a hook is set, an allocation fails when it returns true.
using AllocationFailHook = bool (*)(size_t size);
void setAllocationFailHook(AllocationFailHook hook);

}  // namespace brainmark
