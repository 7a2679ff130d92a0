// brainmark-headless: the player without a window, for automation and tests.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/movie.h"

namespace {

using brainmark::Movie;

constexpr int kExitPlayed = 0;
constexpr int kExitUsage = 1;
constexpr int kExitLoadFailed = 2;

const char kUsage[] =
    "usage: brainmark-headless [options] MOVIE\n"
    "  --info    print the movie's header and exit\n"
    "Without options the movie is loaded and checked.\n";

struct Options {
    bool info = false;
    std::string movie;
};

int usageError(const char* message) {
    std::fprintf(stderr, "brainmark-headless: %s\n%s", message, kUsage);
    return kExitUsage;
}

// Reads the file into the movie in chunks, as a download would arrive.
bool loadFile(const std::string& path, Movie& movie, std::string& error) {
    std::string_view name = path;
    if (name.starts_with("file://")) name.remove_prefix(7);
    std::FILE* file = std::fopen(std::string(name).c_str(), "rb");
    if (!file) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    std::vector<uint8_t> chunk(64 * 1024);
    while (size_t count = std::fread(chunk.data(), 1, chunk.size(), file)) movie.writeData(chunk.data(), count);
    bool failed = std::ferror(file);
    int readErrno = errno;
    std::fclose(file);
    if (failed) {
        error = "cannot read " + path + ": " + std::strerror(readErrno);
        return false;
    }
    movie.url = "file://" + std::string(name);
    if (const char* problem = movie.headerProblem()) {
        error = problem;
        return false;
    }
    return true;
}

// 8.8 fixed point as the shortest exact decimal ("12", "29.96875").
std::string rateText(uint16_t rate) {
    std::string text = std::to_string(rate >> 8);
    uint32_t fraction = rate & 0xFF;
    if (fraction) {
        text += '.';
        while (fraction) {
            fraction *= 10;
            text += static_cast<char>('0' + (fraction >> 8));
            fraction &= 0xFF;
        }
    }
    return text;
}

void printInfo(const Movie& movie) {
    const brainmark::Rect& r = movie.frameRect;
    std::printf("version: %u\n", movie.version);
    std::printf("frame: %d %d %d %d\n", r.xmin, r.xmax, r.ymin, r.ymax);
    std::printf("rate: %s\n", rateText(static_cast<uint16_t>(movie.frameRate >> 8)).c_str());
    std::printf("frames: %u\n", movie.frameCount);
    std::printf("length: %lld\n", static_cast<long long>(movie.declaredLength));
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--info") {
            options.info = true;
        } else if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return kExitPlayed;
        } else if (arg.starts_with("--")) {
            return usageError(("unknown option " + std::string(arg)).c_str());
        } else if (options.movie.empty()) {
            options.movie = arg;
        } else {
            return usageError("more than one movie given");
        }
    }
    if (options.movie.empty()) return usageError("no movie given");

    Movie movie;
    std::string error;
    if (!loadFile(options.movie, movie, error)) {
        std::fprintf(stderr, "brainmark-headless: %s\n", error.c_str());
        return kExitLoadFailed;
    }
    if (options.info) printInfo(movie);
    return kExitPlayed;
}
