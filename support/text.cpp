#include "support/text.h"

namespace brainmark {

bool equalsCaseless(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    }
    return true;
}

size_t CaselessHash::operator()(std::string_view text) const {
    // FNV-1a over the folded bytes.
    size_t hash = 14695981039346656037ull;
    for (char c : text) {
        hash ^= static_cast<unsigned char>(asciiLower(c));
        hash *= 1099511628211ull;
    }
    return hash;
}

}  // namespace brainmark
