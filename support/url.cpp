#include "support/url.h"

namespace brainmark {

namespace {
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isSchemeChar(char c) { return isAlpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; }

size_t schemeLength(std::string_view text) {
    if (text.empty() || !isAlpha(text[0])) return 0;
    size_t i = 1;
    while (i < text.size() && isSchemeChar(text[i])) ++i;
    return i < text.size() && text[i] == ':' ? i + 1 : 0;
}
}  // namespace

bool hasUrlScheme(std::string_view text) { return schemeLength(text) != 0; }

std::string resolveUrl(std::string_view base, std::string_view reference) {
    if (base.empty() || hasUrlScheme(reference)) return std::string(reference);
    size_t scheme = schemeLength(base);
    if (reference.starts_with("//")) return std::string(base.substr(0, scheme)) + std::string(reference);
    // Query and fragment of the base play no part in finding its folder.
    std::string_view path = base.substr(0, base.find_first_of("?#"));
    size_t authorityEnd = scheme;
    if (path.substr(scheme).starts_with("//")) {
        authorityEnd = path.find('/', scheme + 2);
        if (authorityEnd == std::string_view::npos) authorityEnd = path.size();
    }
    if (reference.starts_with("/")) return std::string(path.substr(0, authorityEnd)) + std::string(reference);
    size_t slash = path.rfind('/');
    if (slash == std::string_view::npos || slash < authorityEnd) {
        if (authorityEnd > scheme) return std::string(path.substr(0, authorityEnd)) + "/" + std::string(reference);
        return std::string(reference);
    }
    return std::string(path.substr(0, slash + 1)) + std::string(reference);
}

}  // namespace brainmark
