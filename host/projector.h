#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/movie.h"

namespace brainmark {

// The last 8 bytes of a projector: the mark, then the length of the movie that ends where they begin.
struct ProjectorTrailer {
    static constexpr uint32_t kMark = 0xFA123456;
    static constexpr int kSize = 8;
    static constexpr size_t kChunkSize = 1024;

    uint32_t movieLength = 0;
    uint64_t fileSize = 0;

    // Where the movie starts; a length larger than the file starts at the file's beginning.
    uint64_t movieStart() const {
        uint64_t wanted = uint64_t{movieLength} + kSize;
        return wanted > fileSize ? 0 : fileSize - wanted;
    }
};

// The trailer of an executable, or nothing when it cannot be read or its last 8 bytes are no trailer.
std::optional<ProjectorTrailer> readProjectorTrailer(const std::string& path);

// Hands the appended movie to `movie` in chunks of at most 1024 bytes, until the length has been read,
// the file ends or a read fails. The caller then starts and finishes the load. Bytes after a bad movie
// header are not read: nothing after it could be played.
void loadAppendedMovie(Movie& movie, const std::string& path, const ProjectorTrailer& trailer);

}  // namespace brainmark
