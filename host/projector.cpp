#include "host/projector.h"

#include <cstdio>
#include <memory>

namespace brainmark {

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

uint32_t readU32(const uint8_t* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

}  // namespace

std::optional<ProjectorTrailer> readProjectorTrailer(const std::string& path) {
    File file(std::fopen(path.c_str(), "rb"));
    if (!file || fseeko(file.get(), 0, SEEK_END) != 0) return std::nullopt;
    off_t size = ftello(file.get());
    if (size < ProjectorTrailer::kSize || fseeko(file.get(), size - ProjectorTrailer::kSize, SEEK_SET) != 0) {
        return std::nullopt;
    }
    uint8_t bytes[ProjectorTrailer::kSize];
    if (std::fread(bytes, 1, sizeof bytes, file.get()) != sizeof bytes) return std::nullopt;
    if (readU32(bytes) != ProjectorTrailer::kMark) return std::nullopt;
    ProjectorTrailer trailer;
    trailer.movieLength = readU32(bytes + 4);
    trailer.fileSize = static_cast<uint64_t>(size);
    return trailer;
}

void loadAppendedMovie(Movie& movie, const std::string& path, const ProjectorTrailer& trailer) {
    File file(std::fopen(path.c_str(), "rb"));
    if (!file || fseeko(file.get(), static_cast<off_t>(trailer.movieStart()), SEEK_SET) != 0) return;
    uint8_t chunk[ProjectorTrailer::kChunkSize];
    uint64_t remaining = trailer.movieLength;
    while (remaining > 0 && movie.loadError == Movie::kLoadOk) {
        size_t wanted = remaining < sizeof chunk ? static_cast<size_t>(remaining) : sizeof chunk;
        size_t count = std::fread(chunk, 1, wanted, file.get());
        if (count == 0) break;
        movie.writeData(chunk, count);
        remaining -= count;
    }
}

}  // namespace brainmark
