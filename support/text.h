#pragma once

#include <cstddef>
#include <string_view>

namespace brainmark {

// Names and labels in movies compare without regard to ASCII case.
constexpr char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

bool equalsCaseless(std::string_view a, std::string_view b);

struct CaselessHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const;
};

struct CaselessEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return equalsCaseless(a, b); }
};

}  // namespace brainmark
