#include "script/constant_pool.h"

#include <cstring>
#include <new>
#include <string_view>

#include "support/memory.h"

namespace brainmark {

ConstantPool* ConstantPool::allocate(uint32_t count, bool named) {
    static_assert(sizeof(ConstantPool) % alignof(StringRef) == 0);
    static_assert(sizeof(StringRef) % alignof(NameRef) == 0);
    const size_t entrySize = sizeof(StringRef) + (named ? sizeof(NameRef) : 0);
    void* memory = systemAllocate(sizeof(ConstantPool) + size_t{count} * entrySize);
    if (!memory) return nullptr;
    auto* pool = new (memory) ConstantPool();
    pool->count_ = count;
    pool->named_ = named;
    for (uint32_t i = 0; i < count; ++i)
        new (&pool->entries()[i]) StringRef();
    if (named) {
        for (uint32_t i = 0; i < count; ++i)
            new (&pool->names()[i]) NameRef();
    }
    return pool;
}

ConstantPool* ConstantPool::parse(const uint8_t* operands, size_t length, NameTable* names) {
    uint32_t declared = length >= 2 ? operands[0] | (operands[1] << 8) : 0;
    // Each string takes at least its NUL, so the operands bound the count.
    uint32_t count = 0;
    size_t position = 2;
    while (count < declared && position < length) {
        const void* nul = std::memchr(operands + position, 0, length - position);
        if (!nul) break;
        position = static_cast<size_t>(static_cast<const uint8_t*>(nul) - operands) + 1;
        ++count;
    }
    ConstantPool* pool = allocate(count, names != nullptr);
    if (!pool) return nullptr;
    position = 2;
    for (uint32_t i = 0; i < count; ++i) {
        const char* text = reinterpret_cast<const char*>(operands + position);
        size_t size = std::strlen(text);
        if (names) {
            pool->names()[i] = names->intern(std::string_view(text, size));
            if (pool->names()[i]) pool->entries()[i] = StringRef::share(pool->names()[i]->text);
        } else {
            pool->entries()[i] = StringRef::make(std::string_view(text, size));
        }
        if (!pool->entries()[i]) {
            pool->release();
            return nullptr;
        }
        position += size + 1;
    }
    return pool;
}

ConstantPool* ConstantPool::make(const std::string_view* strings, size_t count) {
    ConstantPool* pool = allocate(static_cast<uint32_t>(count), false);
    if (!pool) return nullptr;
    for (size_t i = 0; i < count; ++i) {
        pool->entries()[i] = StringRef::make(strings[i]);
        if (!pool->entries()[i]) {
            pool->release();
            return nullptr;
        }
    }
    return pool;
}

const StringRef& ConstantPool::at(uint32_t index) const {
    static const StringRef none;
    return index < count_ ? entries()[index] : none;
}

void ConstantPool::release() {
    if (--refs_ != 0) return;
    for (uint32_t i = 0; i < count_; ++i)
        entries()[i].~StringRef();
    if (named_) {
        for (uint32_t i = 0; i < count_; ++i)
            names()[i].~NameRef();
    }
    this->~ConstantPool();
    systemFree(this);
}

}  // namespace brainmark
