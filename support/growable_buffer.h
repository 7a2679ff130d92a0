#pragma once

#include <cstddef>
#include <cstdint>

namespace brainmark {

// Collects a stream of unknown length (loaded variables, XML text). Grows with 2049 bytes of slack so
// that a download arriving in small chunks is not copied on every chunk.
class GrowableBuffer {
  public:
    static constexpr size_t kSlack = 2049;

    GrowableBuffer() = default;
    GrowableBuffer(const GrowableBuffer&) = delete;
    GrowableBuffer& operator=(const GrowableBuffer&) = delete;
    ~GrowableBuffer();

    // Appends unless an earlier allocation failed; then loadError() is -2 and all data is dropped.
    void append(const uint8_t* bytes, size_t count);
    void clear();

    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    size_t capacity() const { return capacity_; }
    int loadError() const { return loadError_; }

  private:
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
    int loadError_ = 0;
};

}  // namespace brainmark
