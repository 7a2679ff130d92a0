#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/host.h"
#include "core/player.h"

namespace brainmark {

// A "file://" URL for an absolute path: bytes other than letters, digits and "/-._~" become "%" and two
// upper-case hexadecimal digits, so spaces and "#" survive the trip through URL resolution.
std::string fileUrl(std::string_view absolutePath);

// The file a "file://" URL names, its escapes decoded ("file://localhost/..." too), or a plain path as it
// stands. Empty for an http, https or ftp URL or a file URL of another host: no local file answers those.
std::string localFilePath(std::string_view urlOrPath);

// Reads a local movie (a path or a file URL) into a movie in chunks, as a download arrives, so the
// player starts as soon as the first frame is in. `headerArrived` is called once, when the movie's
// header has been read (the desktop sizes its window then). False with a one-line reason when the file
// cannot be read or is not a movie.
bool loadLocalMovie(Player& player, Movie& movie, std::string_view urlOrPath, std::string& error,
                    const std::function<void(Movie&)>& headerArrived = {});

// The movie loads among the requests the player handed over, for local files only: each URL is
// resolved against level 0's and read at once. Other requests are left to the host.
void loadLocalRequests(Player& player, const std::vector<Host::Request>& requests);

}  // namespace brainmark
