#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brainmark {

// `reference` resolved against `base` the way a browser resolves a link: absolute references stand,
// "//host/..." takes the base's scheme, "/path" the base's scheme and host, anything else the base's
// folder. "." and ".." segments are kept as written; the loader's file and network layers handle them.
std::string resolveUrl(std::string_view base, std::string_view reference);

// True when `text` starts with a scheme ("http:", "file:", ...).
bool hasUrlScheme(std::string_view text);

// Letters and digits as they are, a space as "+", every other byte as "%" and two upper-case hex digits.
std::string urlEscape(std::string_view text);

using Variables = std::vector<std::pair<std::string, std::string>>;
// name=value pairs, escaped, joined by "&".
std::string encodeVariables(const Variables& variables);
// Splits "a=1&b=2" at "&", each part's name running to its first "="; "+" becomes a space and "%XY" that
// byte ("%" with a bad first digit drops both characters, a bad second digit all three). Parts with an
// empty name are skipped.
Variables decodeVariables(std::string_view text);

}  // namespace brainmark
