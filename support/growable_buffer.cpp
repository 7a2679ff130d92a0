#include "support/growable_buffer.h"

#include <cstring>

#include "support/memory.h"

namespace brainmark {

GrowableBuffer::~GrowableBuffer() {
    clear();
}

void GrowableBuffer::clear() {
    systemFree(data_);
    data_ = nullptr;
    size_ = capacity_ = 0;
    loadError_ = 0;
}

void GrowableBuffer::append(const uint8_t* bytes, size_t count) {
    if (loadError_ != 0 || count == 0) return;
    if (count > capacity_ - size_) {
        if (count > SIZE_MAX - size_ - kSlack) {
            loadError_ = -2;
            return;
        }
        size_t needed = size_ + count;
        auto* grown = static_cast<uint8_t*>(systemAllocate(needed + kSlack));
        if (!grown) {
            loadError_ = -2;
            return;
        }
        if (size_) std::memcpy(grown, data_, size_);
        systemFree(data_);
        data_ = grown;
        capacity_ = needed + kSlack;
    }
    std::memcpy(data_ + size_, bytes, count);
    size_ += count;
}

}  // namespace brainmark
