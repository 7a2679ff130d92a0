#pragma once

#include <string_view>

namespace brainmark {

// Our MPEG audio decoder against libmpg123 (its generic and its default decoder) on lame-made
// streams; prints one line per case, only those whose name contains `only` when it is not empty.
// Returns false when a case could not be run.
bool runSoundBench(std::string_view only = {});

}  // namespace brainmark
