#pragma once

// Streams for the MPEG audio tests: PCM made here, encoded by lame with the options each test names,
// and decoded by our decoder and by libmpg123 for comparison.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

#include <mpg123.h>
#include <unistd.h>

#include "sound/mpeg/mpeg_decoder.h"
#include "tools/moviekit/sound_builder.h"

namespace brainmark::mp3test {

inline bool haveLame() {
    return std::system("command -v lame >/dev/null 2>&1") == 0;
}

#define SKIP_WITHOUT_LAME()                                                           \
    do {                                                                              \
        if (!brainmark::mp3test::haveLame()) GTEST_SKIP() << "lame is not installed"; \
    } while (0)

// A private directory for one test's files, removed with it.
class TempDir {
  public:
    TempDir() {
        char pattern[] = "/tmp/brainmark-mp3-XXXXXX";
        const char* made = mkdtemp(pattern);
        path = made ? made : "/tmp";
    }
    ~TempDir() {
        if (path != "/tmp") std::system(("rm -rf '" + path + "'").c_str());
    }
    std::string file(const std::string& name) const { return path + "/" + name; }

    std::string path;
};

// Sine sweeps with clicks and bursts of noise (so that the encoder switches to short blocks), the two
// channels alike but not equal (so that joint stereo has a side signal to code).
inline std::vector<int16_t> testSignal(int rate, int channels, double seconds, uint32_t seed = 1) {
    const size_t frames = static_cast<size_t>(rate * seconds);
    std::vector<int16_t> pcm(frames * static_cast<size_t>(channels));
    uint32_t state = seed;
    auto noise = [&] {
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(static_cast<int32_t>(state)) / 2147483648.0;
    };
    double phase[2] = {0, 0};
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double sweep = 100 * std::pow(rate * 0.45 / 100, std::fmod(t, 1.0));
        const bool burst = std::fmod(t, 0.5) > 0.40 && std::fmod(t, 0.5) < 0.43;
        for (int ch = 0; ch < channels; ++ch) {
            phase[ch] += 2 * std::numbers::pi * sweep * (ch ? 1.01 : 1.0) / rate;
            double s = 0.45 * std::sin(phase[ch]) + 0.05 * std::sin(2 * std::numbers::pi * 440 * t);
            if (burst) s += 0.5 * noise();
            if (i % static_cast<size_t>(rate / 3) == 0) s += 0.9;  // a click
            pcm[i * static_cast<size_t>(channels) + static_cast<size_t>(ch)] =
                static_cast<int16_t>(std::lround(std::clamp(s, -1.0, 1.0) * 32000));
        }
    }
    return pcm;
}

inline bool writeWav(const std::string& path, const std::vector<int16_t>& pcm, int rate, int channels) {
    const std::vector<uint8_t> bytes = wavFile(pcm, rate, channels);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

inline std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Encodes the test signal with lame: `lame --quiet -t --resample KHZ OPTIONS in.wav out.mp3` (-t: no
// Xing/Info frame, so both decoders see the same audio frames). Empty when lame fails.
inline std::vector<uint8_t> lameEncode(const TempDir& dir, int rate, int channels, const std::string& options,
                                       double seconds = 1.5, uint32_t seed = 1) {
    const std::string wav = dir.file("in.wav");
    const std::string mp3 = dir.file("out.mp3");
    if (!writeWav(wav, testSignal(rate, channels, seconds, seed), rate, channels)) return {};
    char khz[16];
    std::snprintf(khz, sizeof khz, "%g", rate / 1000.0);
    const std::string command =
        "lame --quiet -t --resample " + std::string(khz) + " " + options + " '" + wav + "' '" + mp3 + "'";
    if (std::system(command.c_str()) != 0) return {};
    return readFile(mp3);
}

// Our decoder over a whole stream, fed in pieces of `chunk` bytes, with end of input at the end.
struct Decoded {
    std::vector<float> samples;  // float output, or 16-bit values with pcm16
    std::vector<int16_t> pcm16;
    std::vector<Mp3Status> statuses;  // of every decode call that delivered a frame
    Mp3FrameInfo info;
    int frames = 0;
};

inline Decoded decodeOurs(const std::vector<uint8_t>& stream, const Mp3Options& options = {},
                          bool pcm16 = false, size_t chunk = 4096) {
    Decoded d;
    Mp3Decoder decoder(options);
    size_t fed = 0;
    std::vector<float> floats(2 * 1152);
    std::vector<int16_t> shorts(2 * 1152);
    for (int guard = 0; guard < 1000000; ++guard) {
        size_t written = 0;
        const Mp3Status status = pcm16 ? decoder.decode(shorts.data(), shorts.size() * 2, &written)
                                       : decoder.decodeFloat(floats.data(), floats.size(), &written);
        if (written) {
            d.statuses.push_back(status);
            ++d.frames;
            if (pcm16) {
                d.pcm16.insert(d.pcm16.end(), shorts.begin(),
                               shorts.begin() + static_cast<long>(written / 2));
            } else {
                d.samples.insert(d.samples.end(), floats.begin(),
                                 floats.begin() + static_cast<long>(written));
            }
            d.info = decoder.frameInfo();
            continue;
        }
        if (status == kMp3SyncEof) break;
        if (status == kMp3SyncSearched || status == kMp3SyncNeedData || status == kMp3SyncLost) {
            if (fed < stream.size()) {
                fed += decoder.feed(stream.data() + fed, std::min(chunk, stream.size() - fed));
            } else {
                decoder.endOfInput();
            }
            continue;
        }
        d.statuses.push_back(status);
        break;
    }
    return d;
}

// libmpg123 over the same stream: float or 16-bit output, every frame from the first (no gapless
// trimming), with its generic decoder unless another is named.
struct Reference {
    std::vector<float> samples;
    std::vector<int16_t> pcm16;
    int frames = 0;
    bool ok = false;
};

inline Reference decodeMpg123(const std::vector<uint8_t>& stream, bool pcm16 = false, long downsample = 0) {
    Reference r;
#if MPG123_API_VERSION < 46
    mpg123_init();
#endif
    int error = 0;
    mpg123_handle* h = mpg123_new("generic", &error);
    if (!h) h = mpg123_new(nullptr, &error);
    if (!h) return r;
    mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_IGNORE_INFOFRAME, 0);
    mpg123_param(h, MPG123_REMOVE_FLAGS, MPG123_GAPLESS | MPG123_AUTO_RESAMPLE, 0);
    if (downsample) mpg123_param(h, MPG123_DOWN_SAMPLE, downsample, 0);
    mpg123_format_none(h);
    const long rates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
    for (long rate : rates)
        for (long ds = 0; ds <= 2; ++ds)
            mpg123_format(h, rate >> ds, MPG123_MONO | MPG123_STEREO,
                          pcm16 ? MPG123_ENC_SIGNED_16 : MPG123_ENC_FLOAT_32);
    mpg123_open_feed(h);
    mpg123_feed(h, stream.data(), stream.size());
    for (;;) {
        off_t frame = 0;
        unsigned char* audio = nullptr;
        size_t bytes = 0;
        const int status = mpg123_decode_frame(h, &frame, &audio, &bytes);
        if (status == MPG123_NEW_FORMAT) continue;
        if (status != MPG123_OK) break;
        ++r.frames;
        if (pcm16) {
            const int16_t* s = reinterpret_cast<const int16_t*>(audio);
            r.pcm16.insert(r.pcm16.end(), s, s + bytes / 2);
        } else {
            const float* f = reinterpret_cast<const float*>(audio);
            r.samples.insert(r.samples.end(), f, f + bytes / 4);
        }
    }
    mpg123_delete(h);
    r.ok = true;
    return r;
}

struct Difference {
    double rms = 0;
    double max = 0;
    size_t worst = 0;
};

inline Difference compare(const std::vector<float>& a, const std::vector<float>& b) {
    Difference d;
    const size_t n = std::min(a.size(), b.size());
    double sum = 0;
    for (size_t i = 0; i < n; ++i) {
        const double e = std::fabs(static_cast<double>(a[i]) - b[i]);
        sum += e * e;
        if (e > d.max) {
            d.max = e;
            d.worst = i;
        }
    }
    d.rms = n ? std::sqrt(sum / static_cast<double>(n)) : 0;
    return d;
}

}  // namespace brainmark::mp3test
