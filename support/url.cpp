#include "support/url.h"

namespace brainmark {

namespace {
bool isAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isSchemeChar(char c) {
    return isAlpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

size_t schemeLength(std::string_view text) {
    if (text.empty() || !isAlpha(text[0])) return 0;
    size_t i = 1;
    while (i < text.size() && isSchemeChar(text[i]))
        ++i;
    return i < text.size() && text[i] == ':' ? i + 1 : 0;
}
}  // namespace

bool hasUrlScheme(std::string_view text) {
    return schemeLength(text) != 0;
}

namespace {
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string unescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c != '%') {
            out += c;
        } else {
            int high = i + 1 < text.size() ? hexValue(text[i + 1]) : -1;
            if (high < 0) {
                ++i;  // the "%" and the bad digit go
                continue;
            }
            int low = i + 2 < text.size() ? hexValue(text[i + 2]) : -1;
            i += 2;
            if (low >= 0) out += static_cast<char>(high * 16 + low);
        }
    }
    return out;
}
}  // namespace

std::string urlEscape(std::string_view text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string encodeVariables(const Variables& variables) {
    std::string out;
    for (const auto& [name, value] : variables) {
        if (!out.empty()) out += '&';
        out += urlEscape(name);
        out += '=';
        out += urlEscape(value);
    }
    return out;
}

Variables decodeVariables(std::string_view text) {
    Variables result;
    while (!text.empty()) {
        size_t amp = text.find('&');
        std::string_view part = text.substr(0, amp);
        text = amp == std::string_view::npos ? std::string_view{} : text.substr(amp + 1);
        size_t eq = part.find('=');
        std::string name = unescape(part.substr(0, eq));
        if (name.empty()) continue;
        result.emplace_back(std::move(name),
                            eq == std::string_view::npos ? std::string() : unescape(part.substr(eq + 1)));
    }
    return result;
}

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
        if (authorityEnd > scheme)
            return std::string(path.substr(0, authorityEnd)) + "/" + std::string(reference);
        return std::string(reference);
    }
    return std::string(path.substr(0, slash + 1)) + std::string(reference);
}

}  // namespace brainmark
