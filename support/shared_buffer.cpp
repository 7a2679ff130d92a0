#include "support/shared_buffer.h"

#include <utility>

#include "support/memory.h"

namespace brainmark {

// The bytes follow the header, which is padded to 16 so that they are aligned for any use.
struct alignas(16) SharedBuffer::Header {
    size_t references;
    size_t size;

    uint8_t* bytes() { return reinterpret_cast<uint8_t*>(this + 1); }
};

SharedBuffer SharedBuffer::allocate(size_t size) {
    SharedBuffer buffer;
    if (size > SIZE_MAX - sizeof(Header)) return buffer;
    void* memory = systemAllocate(sizeof(Header) + size);
    if (!memory) return buffer;
    buffer.header_ = static_cast<Header*>(memory);
    buffer.header_->references = 1;
    buffer.header_->size = size;
    return buffer;
}

SharedBuffer::SharedBuffer(const SharedBuffer& other) : header_(other.header_) {
    if (header_) ++header_->references;
}

SharedBuffer::SharedBuffer(SharedBuffer&& other) noexcept : header_(std::exchange(other.header_, nullptr)) {}

SharedBuffer& SharedBuffer::operator=(SharedBuffer other) noexcept {
    std::swap(header_, other.header_);
    return *this;
}

SharedBuffer::~SharedBuffer() {
    reset();
}

void SharedBuffer::reset() {
    if (header_ && --header_->references == 0) systemFree(header_);
    header_ = nullptr;
}

uint8_t* SharedBuffer::data() const {
    return header_ ? header_->bytes() : nullptr;
}
size_t SharedBuffer::size() const {
    return header_ ? header_->size : 0;
}
size_t SharedBuffer::useCount() const {
    return header_ ? header_->references : 0;
}

}  // namespace brainmark
