#pragma once

#include <cstdint>

namespace brainmark {

// The flags of a shape's style-change record, in the order their fields follow it. The shape reader
// and moviekit's writer share them.
struct ShapeRecordFlags {
    static constexpr uint32_t kMoveTo = 0x01;
    static constexpr uint32_t kFill0 = 0x02;
    static constexpr uint32_t kFill1 = 0x04;
    static constexpr uint32_t kLine = 0x08;
    static constexpr uint32_t kNewStyles = 0x10;
};

}  // namespace brainmark
