// The MPEG audio decoder's speed: whole lame-made streams decoded to 16-bit PCM in memory by our
// decoder and by libmpg123, rounds of both interleaved, medians compared. Prints
//
//   mp3_decode_STREAM_mpg123generic ours=X peer=Y ratio=R   (libmpg123's portable C decoder)
//   mp3_decode_STREAM_mpg123 ours=X peer=Y ratio=R          (its default, the fastest for this CPU)
//
// with R = peer / ours (above 1 we are faster).

#include "bench/sound_bench.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

#include <mpg123.h>
#include <unistd.h>

#include "bench/bench_report.h"
#include "sound/mpeg/mpeg_decoder.h"
#include "tools/moviekit/sound_builder.h"

namespace brainmark {
namespace {

struct Stream {
    const char* name;
    int rate;
    int channels;
    const char* lameOptions;
};

// Music-like test sound: a few partials that glide, a beat of noise bursts, the channels apart.
std::vector<int16_t> signal(int rate, int channels, double seconds) {
    const size_t frames = static_cast<size_t>(rate * seconds);
    std::vector<int16_t> pcm(frames * static_cast<size_t>(channels));
    uint32_t noise = 12345;
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double beat = std::fmod(t, 0.25);
        noise = noise * 1664525u + 1013904223u;
        const double burst =
            beat < 0.02 ? (static_cast<int32_t>(noise) / 2147483648.0) * (1 - beat / 0.02) : 0;
        for (int ch = 0; ch < channels; ++ch) {
            double s = 0;
            for (int k = 1; k <= 5; ++k)
                s +=
                    0.12 / k * std::sin(2 * std::numbers::pi * (110.0 * k + 30 * std::sin(t * (ch + 1))) * t);
            s += 0.3 * burst;
            pcm[i * static_cast<size_t>(channels) + static_cast<size_t>(ch)] =
                static_cast<int16_t>(std::lround(std::clamp(s, -1.0, 1.0) * 30000));
        }
    }
    return pcm;
}

bool writeWav(const std::string& path, const std::vector<int16_t>& pcm, int rate, int channels) {
    const std::vector<uint8_t> bytes = wavFile(pcm, rate, channels);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// `lame --quiet -t --resample KHZ OPTIONS in.wav out.mp3` on 20 seconds of the test sound.
std::vector<uint8_t> encode(const std::string& dir, const Stream& s) {
    const std::string wav = dir + "/" + s.name + ".wav";
    const std::string mp3 = dir + "/" + s.name + ".mp3";
    if (!writeWav(wav, signal(s.rate, s.channels, 20), s.rate, s.channels)) return {};
    char khz[16];
    std::snprintf(khz, sizeof khz, "%g", s.rate / 1000.0);
    const std::string command = std::string("lame --quiet -t --resample ") + khz + " " + s.lameOptions +
                                " '" + wav + "' '" + mp3 + "'";
    if (std::system(command.c_str()) != 0) return {};
    std::ifstream in(mp3, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Our decoder over the whole stream; returns the samples made (so the work cannot be dropped).
size_t decodeOurs(const std::vector<uint8_t>& stream, std::vector<int16_t>& pcm) {
    Mp3Decoder decoder;
    size_t fed = 0;
    size_t samples = 0;
    for (;;) {
        size_t written = 0;
        const Mp3Status status = decoder.decode(pcm.data(), pcm.size() * 2, &written);
        if (written) {
            samples += written / 2;
            continue;
        }
        if (status == kMp3SyncEof || (mp3Failed(status) && status != kMp3SyncSearched &&
                                      status != kMp3SyncNeedData && status != kMp3SyncLost))
            break;
        if (fed < stream.size()) {
            fed += decoder.feed(stream.data() + fed, stream.size() - fed);
        } else {
            decoder.endOfInput();
        }
    }
    return samples;
}

class Peer {
  public:
    explicit Peer(const char* decoderName) {
        int error = 0;
        handle = mpg123_new(decoderName, &error);
        if (!handle) return;
        mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
        mpg123_param(handle, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
        mpg123_format_none(handle);
        for (long rate : {8000L, 11025L, 12000L, 16000L, 22050L, 24000L, 32000L, 44100L, 48000L})
            mpg123_format(handle, rate, MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    }
    ~Peer() {
        if (handle) mpg123_delete(handle);
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    bool ok() const { return handle != nullptr; }

    size_t decode(const std::vector<uint8_t>& stream) {
        mpg123_open_feed(handle);
        mpg123_feed(handle, stream.data(), stream.size());
        size_t samples = 0;
        for (;;) {
            off_t frame = 0;
            unsigned char* audio = nullptr;
            size_t bytes = 0;
            const int status = mpg123_decode_frame(handle, &frame, &audio, &bytes);
            if (status == MPG123_NEW_FORMAT) continue;
            if (status != MPG123_OK) break;
            samples += bytes / 2;
        }
        mpg123_close(handle);
        return samples;
    }

  private:
    mpg123_handle* handle = nullptr;
};

using Clock = std::chrono::steady_clock;

// Median seconds of each side, in rounds that run both in turn, after one warm-up round.
std::pair<double, double> measure(const std::function<void()>& ours, const std::function<void()>& peer) {
    ours();
    peer();
    std::vector<double> a;
    std::vector<double> b;
    double total = 0;
    for (int round = 0; round < 200 && (round < 7 || total < 1.0); ++round) {
        for (int k = 0; k < 2; ++k) {
            const bool oursFirst = (round + k) % 2 == 0;
            const Clock::time_point start = Clock::now();
            (oursFirst ? ours : peer)();
            const double t = std::chrono::duration<double>(Clock::now() - start).count();
            (oursFirst ? a : b).push_back(t);
            total += t;
        }
    }
    return {median(a), median(b)};
}

}  // namespace

bool runSoundBench(std::string_view only) {
    if (std::system("command -v lame >/dev/null 2>&1") != 0) {
        std::printf("mp3_decode: skipped, lame is not installed\n");
        return true;
    }
    char pattern[] = "/tmp/brainmark-bench-mp3-XXXXXX";
    const char* dir = mkdtemp(pattern);
    if (!dir) return false;
    const Stream streams[] = {
        {"44k_stereo_128", 44100, 2, "-m j -b 128"},
        {"22k_mono", 22050, 1, "-m m -b 32"},
        {"11k_mono", 11025, 1, "-m m -b 16"},
    };
    bool ok = true;
    std::vector<int16_t> pcm(2 * 1152);
    for (const Stream& s : streams) {
        auto wanted = [&](const std::string& name) {
            return only.empty() || name.find(only) != std::string::npos;
        };
        const std::string base = std::string("mp3_decode_") + s.name;
        if (!wanted(base + "_mpg123generic") && !wanted(base + "_mpg123")) continue;
        const std::vector<uint8_t> stream = encode(dir, s);
        if (stream.empty()) {
            std::fprintf(stderr, "brainmark-bench: mp3_decode_%s: lame failed\n", s.name);
            ok = false;
            continue;
        }
        for (const char* decoderName : {"generic", static_cast<const char*>(nullptr)}) {
            const std::string name = base + (decoderName ? "_mpg123generic" : "_mpg123");
            if (!wanted(name)) continue;
            Peer peer(decoderName);
            if (!peer.ok()) {
                std::fprintf(stderr, "brainmark-bench: libmpg123 has no %s decoder\n", decoderName);
                ok = false;
                continue;
            }
            size_t ourSamples = 0;
            size_t peerSamples = 0;
            const auto [ours, theirs] = measure([&] { ourSamples = decodeOurs(stream, pcm); },
                                                [&] { peerSamples = peer.decode(stream); });
            if (ourSamples != peerSamples) {
                std::fprintf(stderr, "brainmark-bench: mp3_decode_%s: %zu samples against %zu\n", s.name,
                             ourSamples, peerSamples);
            }
            printRatio(std::string("mp3_decode_") + s.name + (decoderName ? "_mpg123generic" : "_mpg123"),
                       ours, theirs);
        }
    }
    std::system((std::string("rm -rf '") + dir + "'").c_str());
    return ok;
}

}  // namespace brainmark
