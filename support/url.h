#pragma once

#include <string>
#include <string_view>

namespace brainmark {

// `reference` resolved against `base` the way a browser resolves a link: absolute references stand,
// "//host/..." takes the base's scheme, "/path" the base's scheme and host, anything else the base's
// folder. "." and ".." segments are kept as written; the loader's file and network layers handle them.
std::string resolveUrl(std::string_view base, std::string_view reference);

// True when `text` starts with a scheme ("http:", "file:", ...).
bool hasUrlScheme(std::string_view text);

}  // namespace brainmark
