#pragma once

#include <cstdint>

namespace brainmark {

// The system's ANSI code page decides which bytes start a two-byte character. Windows-1252 (the
// default) has none; the double-byte pages of Japanese, Chinese and Korean systems have their ranges.
enum class CodePage : uint16_t {
    Western = 1252,
    Japanese = 932,
    SimplifiedChinese = 936,
    Korean = 949,
    TraditionalChinese = 950,
};

bool isLeadByte(CodePage page, uint8_t byte);

}  // namespace brainmark
