#include "core/local_loader.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "support/text.h"
#include "support/url.h"

namespace brainmark {

namespace {

constexpr size_t kChunkSize = 64 * 1024;

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool startsWithCaseless(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equalsCaseless(text.substr(0, prefix.size()), prefix);
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

std::string fileUrl(std::string_view absolutePath) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (char c : absolutePath) {
        auto byte = static_cast<unsigned char>(c);
        bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                     (byte >= '0' && byte <= '9') || c == '/' || c == '-' || c == '.' || c == '_' || c == '~';
        if (plain) {
            url += c;
        } else {
            url += '%';
            url += kHex[byte >> 4];
            url += kHex[byte & 15];
        }
    }
    return url;
}

std::string localFilePath(std::string_view urlOrPath) {
    if (!startsWithCaseless(urlOrPath, "file:")) {
        for (std::string_view remote : {"http:", "https:", "ftp:"})
            if (startsWithCaseless(urlOrPath, remote)) return {};
        return std::string(urlOrPath);
    }
    std::string_view rest = urlOrPath.substr(5);
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        size_t slash = rest.find('/');
        std::string_view authority = rest.substr(0, slash);
        // Only this machine's files: an empty host or "localhost".
        if (!authority.empty() && !equalsCaseless(authority, "localhost")) return {};
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    }
    std::string path;
    for (size_t i = 0; i < rest.size(); ++i) {
        int high = rest[i] == '%' && i + 2 < rest.size() ? hexDigit(rest[i + 1]) : -1;
        int low = high >= 0 ? hexDigit(rest[i + 2]) : -1;
        if (low >= 0) {
            path += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            path += rest[i];
        }
    }
    return path;
}

bool loadLocalMovie(Player& player, Movie& movie, std::string_view urlOrPath, std::string& error,
                    const std::function<void(Movie&)>& headerArrived) {
    std::string path = localFilePath(urlOrPath);
    std::unique_ptr<std::FILE, FileCloser> file(path.empty() ? nullptr : std::fopen(path.c_str(), "rb"));
    if (!file) {
        error = "cannot read " + std::string(urlOrPath) + ": " +
                (path.empty() ? "not a local file" : std::strerror(errno));
        return false;
    }
    if (startsWithCaseless(urlOrPath, "file:")) {
        movie.url = urlOrPath;
    } else {
        std::error_code ec;
        std::filesystem::path absolute = std::filesystem::absolute(path, ec);
        movie.url = fileUrl(ec ? path : absolute.string());
    }
    std::vector<uint8_t> chunk(kChunkSize);
    bool announced = !headerArrived;
    while (size_t count = std::fread(chunk.data(), 1, chunk.size(), file.get())) {
        movie.writeData(chunk.data(), count);
        if (!announced && movie.headerParsed) {
            headerArrived(movie);
            announced = true;
        }
        player.dataArrived(movie);
    }
    if (std::ferror(file.get())) {
        error = "cannot read " + std::string(urlOrPath) + ": " + std::strerror(errno);
        return false;
    }
    if (const char* problem = movie.headerProblem()) {
        error = problem;
        return false;
    }
    player.finishLoad(movie, true);
    return true;
}

void loadLocalRequests(Player& player, const std::vector<Host::Request>& requests) {
    for (const Host::Request& request : requests) {
        if (request.kind != Host::Request::Kind::Movie) continue;
        std::string url = resolveUrl(player.url, request.url);
        if (!startsWithCaseless(url, "file:")) continue;
        Host::Request resolved = request;
        resolved.url = url;
        if (Movie* movie = player.movieForLoad(resolved)) {
            std::string error;
            loadLocalMovie(player, *movie, url, error);
        }
    }
}

}  // namespace brainmark
