#pragma once

// What every brainmark-bench case shares: medians of timed rounds and the CASE line it prints.

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace brainmark {

inline double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

inline std::string formatTime(double seconds) {
    char text[64];
    if (seconds >= 1e-3) {
        std::snprintf(text, sizeof text, "%.3f ms", seconds * 1e3);
    } else {
        std::snprintf(text, sizeof text, "%.2f us", seconds * 1e6);
    }
    return text;
}

// `NAME ours=… peer=… ratio=…`, the ratio above 1 when ours is faster.
inline void printRatio(std::string_view name, double ours, double peer) {
    std::printf("%.*s ours=%s peer=%s ratio=%.2f\n", static_cast<int>(name.size()), name.data(),
                formatTime(ours).c_str(), formatTime(peer).c_str(), ours > 0 ? peer / ours : 0.0);
    std::fflush(stdout);
}

}  // namespace brainmark
