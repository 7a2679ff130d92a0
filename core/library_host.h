#pragma once

#include <string_view>

namespace brainmark {

class Movie;

// What a movie needs from its player to import characters from library movies.
class LibraryHost {
  public:
    virtual ~LibraryHost() = default;
    // The number of the library loaded or loading from `url` (absolute; compared without case), or -1.
    virtual int findLibrary(std::string_view url) = 0;
    // Requests `url` as a new library and returns its number.
    virtual int loadLibrary(std::string_view url) = 0;
    // The library's movie, or nullptr while it is missing.
    virtual Movie* library(int number) = 0;
};

}  // namespace brainmark
