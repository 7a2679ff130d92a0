#pragma once

#include <cstddef>
#include <cstdint>

namespace brainmark {

// A byte array that never moves once allocated and is shared by reference count: a movie's buffer is
// shared with the clips that show the same loaded movie, and everything parsed from it points into it.
class SharedBuffer {
  public:
    SharedBuffer() = default;
    // An empty handle when the memory cannot be had.
    static SharedBuffer allocate(size_t size);

    SharedBuffer(const SharedBuffer& other);
    SharedBuffer(SharedBuffer&& other) noexcept;
    SharedBuffer& operator=(SharedBuffer other) noexcept;
    ~SharedBuffer();

    explicit operator bool() const { return header_ != nullptr; }
    uint8_t* data() const;
    size_t size() const;
    size_t useCount() const;
    void reset();

  private:
    struct Header;
    Header* header_ = nullptr;
};

}  // namespace brainmark
