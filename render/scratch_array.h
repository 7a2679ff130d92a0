#pragma once

#include <cstddef>
#include <cstring>

#include "support/memory.h"

namespace brainmark {

// Grows a scratch array of trivially copyable items, `size` of them in use, to hold `needed`; false
// when memory runs out, leaving it as it was.
template <class T>
bool reserveScratch(T*& items, size_t& capacity, size_t size, size_t needed) {
    if (needed <= capacity) return true;
    size_t grown = capacity ? capacity * 2 : 1024;
    while (grown < needed)
        grown *= 2;
    T* bigger = static_cast<T*>(systemAllocate(grown * sizeof(T)));
    if (!bigger) return false;
    if (size) std::memcpy(bigger, items, size * sizeof(T));
    systemFree(items);
    items = bigger;
    capacity = grown;
    return true;
}

}  // namespace brainmark
