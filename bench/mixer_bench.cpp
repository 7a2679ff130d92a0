#include "bench/mixer_bench.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <numbers>
#include <vector>

#include "bench/bench_report.h"
#include "sound/sound_mixer.h"
#include "sound/wave_device.h"

namespace brainmark {
namespace {

constexpr int kChannels = 8;
constexpr uint32_t kSoundFrames = 44100;  // one second, looped
constexpr uint32_t kBuffersPerRun = 64;   // about three seconds of output
constexpr uint32_t kFramesPerRun = kBuffersPerRun * kBaseSamples;

struct Voice {
    std::vector<int16_t> samples;  // interleaved stereo
    SoundEnvelope envelope;
    SoundTransform transform;
};

std::vector<Voice> voices() {
    std::vector<Voice> result;
    for (int v = 0; v < kChannels; ++v) {
        Voice voice;
        for (uint32_t i = 0; i < kSoundFrames; ++i) {
            const double t = i / 44100.0;
            voice.samples.push_back(
                static_cast<int16_t>(12000 * std::sin(2 * std::numbers::pi * (220 + 55 * v) * t)));
            voice.samples.push_back(
                static_cast<int16_t>(12000 * std::sin(2 * std::numbers::pi * (330 + 40 * v) * t)));
        }
        const uint16_t peak = static_cast<uint16_t>(20000 + 1500 * v);
        const EnvelopePoint points[] = {{0, 0, 0},
                                        {5512u * static_cast<uint32_t>(v + 1), peak, 32768},
                                        {66150, 32768, peak},
                                        {132300, 8000, 16000}};
        for (const EnvelopePoint& p : points)
            voice.envelope.points[voice.envelope.count++] = p;
        voice.transform = SoundTransform{70 + 4 * v, 100 - 5 * v, 5 * v, 10, 90};
        result.push_back(std::move(voice));
    }
    return result;
}

// The plain way: per sample, find the envelope segment and interpolate with a division, scale, pan,
// and sum into a wide accumulator clamped at the end.
class NaiveMixer {
  public:
    explicit NaiveMixer(const std::vector<Voice>& voices) : out(kBaseSamples * 2), voices_(voices) {}

    void restart() { frame_ = 0; }

    void mixBuffer() {
        std::vector<int32_t> sums(kBaseSamples * 2, 0);
        for (const Voice& v : voices_) {
            const auto points = v.envelope.view();
            for (uint32_t i = 0; i < kBaseSamples; ++i) {
                const uint64_t e = frame_ + i;
                const int16_t* s = &v.samples[2 * (e % kSoundFrames)];
                int32_t lr[2] = {s[0], s[1]};
                for (int c = 0; c < 2; ++c) {
                    int64_t level = c ? points.back().right : points.back().left;
                    for (size_t k = 1; k < points.size(); ++k) {
                        if (e < points[k].position) {
                            const int64_t a = c ? points[k - 1].right : points[k - 1].left;
                            const int64_t b = c ? points[k].right : points[k].left;
                            level = a + (b - a) * static_cast<int64_t>(e - points[k - 1].position) /
                                            (points[k].position - points[k - 1].position);
                            break;
                        }
                    }
                    lr[c] = static_cast<int32_t>(lr[c] * level >> 15);
                }
                const SoundTransform& t = v.transform;
                const int64_t left =
                    int64_t{t.volume} * (t.leftToLeft * lr[0] + t.leftToRight * lr[1]) / 10000;
                const int64_t right =
                    int64_t{t.volume} * (t.rightToLeft * lr[0] + t.rightToRight * lr[1]) / 10000;
                sums[2 * i] += static_cast<int32_t>(std::clamp<int64_t>(left, -32768, 32767));
                sums[2 * i + 1] += static_cast<int32_t>(std::clamp<int64_t>(right, -32768, 32767));
            }
        }
        for (size_t i = 0; i < sums.size(); ++i)
            out[i] = static_cast<int16_t>(std::clamp(sums[i], -32768, 32767));
        frame_ += kBaseSamples;
    }

    std::vector<int16_t> out;

  private:
    const std::vector<Voice>& voices_;
    uint64_t frame_ = 0;
};

// Keeps the last buffer, to compare the two mixes.
class LastBufferDevice final : public WaveDevice {
  public:
    bool open(const WaveFormat&, Listener& listener) override {
        listener_ = &listener;
        return true;
    }
    void close() override { listener_ = nullptr; }
    uint32_t queueRoom() const override { return UINT32_MAX; }
    void submit(std::span<const uint8_t> buffer) override {
        last.assign(reinterpret_cast<const int16_t*>(buffer.data()),
                    reinterpret_cast<const int16_t*>(buffer.data()) + buffer.size() / 2);
        listener_->buffersPlayed(1);
    }
    bool realTime() const override { return false; }

    std::vector<int16_t> last;

  private:
    Listener* listener_ = nullptr;
};

class OurMixer {
  public:
    explicit OurMixer(const std::vector<Voice>& voices) : mixer_(&device, [] { return 0u; }) {
        for (const Voice& v : voices) {
            SoundRecord record;
            record.format = kMixerFormat;
            record.sampleCount = kSoundFrames;
            record.data = {reinterpret_cast<const uint8_t*>(v.samples.data()), v.samples.size() * 2};
            SoundInfo info;
            info.loops = 60000;
            info.envelope = v.envelope;
            records_.push_back({record, info, v.transform});
        }
        restart();
        for (uint32_t i = 0; i < SoundMixer::kFirstOpenSilence; ++i)
            mixer_.mixNext();
    }

    bool restart() {
        mixer_.stopAll();
        bool ok = true;
        for (const auto& [record, info, transform] : records_) {
            auto channel = SoundChannel::event(record, info);
            channel->clip = this;
            channel->transform = transform;
            ok &= mixer_.startChannel(channel);
        }
        return ok;
    }
    void mixBuffer() { mixer_.mixNext(); }

    LastBufferDevice device;

  private:
    struct Started {
        SoundRecord record;
        SoundInfo info;
        SoundTransform transform;
    };
    SoundMixer mixer_;
    std::vector<Started> records_;
};

double secondsOf(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

bool runMixerBench(std::string_view only, double minSeconds) {
    constexpr std::string_view kName = "mixer_8ch_vs_naive";
    if (!only.empty() && only != kName && only != "mixer_8ch") return true;
    const std::vector<Voice> sounds = voices();
    OurMixer ours(sounds);
    NaiveMixer naive(sounds);
    const auto runOurs = [&] {
        ours.restart();
        for (uint32_t b = 0; b < kBuffersPerRun; ++b)
            ours.mixBuffer();
    };
    const auto runNaive = [&] {
        naive.restart();
        for (uint32_t b = 0; b < kBuffersPerRun; ++b)
            naive.mixBuffer();
    };
    if (!ours.restart()) {
        std::fprintf(stderr, "brainmark-bench: %.*s: cannot start the channels\n",
                     static_cast<int>(kName.size()), kName.data());
        return false;
    }
    // One warm-up run each, which also leaves both at the same last buffer to compare.
    runOurs();
    runNaive();
    int difference = 0;
    for (size_t i = 0; i < naive.out.size(); ++i)
        difference = std::max(difference, std::abs(naive.out[i] - ours.device.last[i]));

    std::vector<double> ourTimes, naiveTimes;
    double total = 0;
    for (int round = 0; round < 2000 && (round < 7 || total < minSeconds); ++round) {
        const double a = round % 2 ? secondsOf(runNaive) : secondsOf(runOurs);
        const double b = round % 2 ? secondsOf(runOurs) : secondsOf(runNaive);
        (round % 2 ? naiveTimes : ourTimes).push_back(a);
        (round % 2 ? ourTimes : naiveTimes).push_back(b);
        total += a + b;
    }
    const double ourRate = kFramesPerRun / median(ourTimes);
    const double naiveRate = kFramesPerRun / median(naiveTimes);
    std::printf("%.*s ours=%.1f Msamples/s peer=%.1f Msamples/s ratio=%.2f\n", static_cast<int>(kName.size()),
                kName.data(), ourRate / 1e6, naiveRate / 1e6, ourRate / naiveRate);
    std::printf("%.*s_diff max=%d\n", static_cast<int>(kName.size()), kName.data(), difference);
    std::fflush(stdout);
    return true;
}

}  // namespace brainmark
