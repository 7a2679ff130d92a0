#include "format/tag_table.h"

#include <array>

namespace brainmark {

namespace {
struct TagInfo {
    std::string_view name;
    TagRole role = TagRole::Unknown;
};

constexpr int kHighestCode = 1023;

constexpr std::array<TagInfo, kHighestCode + 1> makeTable() {
    std::array<TagInfo, kHighestCode + 1> table{};
#define BRAINMARK_TAG_INFO(code, name, role) table[code] = TagInfo{#name, TagRole::role};
    BRAINMARK_TAGS(BRAINMARK_TAG_INFO)
#undef BRAINMARK_TAG_INFO
    return table;
}

constexpr auto kTable = makeTable();
}  // namespace

TagRole tagRole(int code) {
    return code >= 0 && code <= kHighestCode ? kTable[code].role : TagRole::Unknown;
}

std::string_view tagName(int code) {
    return code >= 0 && code <= kHighestCode ? kTable[code].name : std::string_view{};
}

}  // namespace brainmark
