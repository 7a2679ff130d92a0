#include "sound/sound_conversion.h"

#include <algorithm>

namespace brainmark {
namespace {

// Samples of one channel of an interleaved buffer.
template <typename Sample>
int32_t at(const Sample* s, uint32_t frame, int channels, int c) {
    return s[frame * static_cast<uint32_t>(channels) + static_cast<uint32_t>(c)];
}

template <typename Sample>
uint32_t halveRate(Sample* s, uint32_t frames, int channels) {
    const uint32_t half = frames / 2;
    for (uint32_t i = 0; i < half; ++i) {
        if (channels == 2) {
            for (int c = 0; c < 2; ++c) {
                const int32_t sum = at(s, 2 * i, 2, c) + at(s, 2 * i + 1, 2, c);
                s[2 * i + static_cast<uint32_t>(c)] =
                    static_cast<Sample>(sizeof(Sample) == 1 ? sum >> 1 : sum / 2);
            }
        } else {
            s[i] = s[2 * i];
        }
    }
    return half;
}

// Works from the end so that each source sample is read before its place is written.
template <typename Sample>
uint32_t doubleRate(Sample* s, uint32_t frames, int channels, const int32_t before[2]) {
    for (uint32_t k = frames; k-- > 0;) {
        for (int c = channels - 1; c >= 0; --c) {
            const int32_t current = at(s, k, channels, c);
            const int32_t previous = k > 0 ? at(s, k - 1, channels, c) : before[c];
            const uint32_t out = 2 * k * static_cast<uint32_t>(channels) + static_cast<uint32_t>(c);
            s[out + static_cast<uint32_t>(channels)] = static_cast<Sample>(current);
            s[out] = static_cast<Sample>((previous + current) / 2);
        }
    }
    return frames * 2;
}

template <typename Sample>
void readFrame(const Sample* s, uint32_t frame, int channels, int32_t out[2]) {
    out[0] = at(s, frame, channels, 0);
    out[1] = at(s, frame, channels, channels - 1);
}

template <typename Sample>
uint32_t changeRate(Sample* s, uint32_t frames, int channels, int from, int to, const int32_t before[2]) {
    for (int r = from; r > to; --r)
        frames = halveRate(s, frames, channels);
    for (int r = from; r < to; ++r)
        frames = doubleRate(s, frames, channels, before);
    return frames;
}

void widenSamples(int16_t* buffer, uint32_t count) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(buffer);
    for (uint32_t i = count; i-- > 0;)
        buffer[i] = static_cast<int16_t>((bytes[i] - 128) * 256);
}

void narrowSamples(int16_t* buffer, uint32_t count) {
    uint8_t* bytes = reinterpret_cast<uint8_t*>(buffer);
    for (uint32_t i = 0; i < count; ++i)
        bytes[i] = static_cast<uint8_t>((buffer[i] >> 8) + 128);
}

template <typename Sample>
void monoToStereo(Sample* s, uint32_t frames) {
    for (uint32_t i = frames; i-- > 0;) {
        s[2 * i + 1] = s[i];
        s[2 * i] = s[i];
    }
}

template <typename Sample>
void stereoToMono(Sample* s, uint32_t frames) {
    for (uint32_t i = 0; i < frames; ++i)
        s[i] = static_cast<Sample>((int32_t{s[2 * i]} + s[2 * i + 1]) / 2);
}

template <bool kSixteenBit, int kChannels>
void scaleFrames(int16_t* buffer, uint32_t first, uint32_t run, int64_t level[2], const int64_t slope[2]) {
    const auto gainOf = [](int64_t q15) {
        return static_cast<int32_t>(std::clamp<int64_t>(q15 >> 15, 0, 32768));
    };
    const auto scale = [](auto& sample, int32_t gain) {
        if constexpr (kSixteenBit) {
            sample = static_cast<int16_t>((sample * gain) >> 15);
        } else {
            sample = static_cast<uint8_t>((((sample - 128) * gain) >> 15) + 128);
        }
    };
    auto* samples = [&] {
        if constexpr (kSixteenBit) {
            return buffer + size_t{first} * kChannels;
        } else {
            return reinterpret_cast<uint8_t*>(buffer) + size_t{first} * kChannels;
        }
    }();
    if (slope[0] == 0 && slope[kChannels - 1] == 0) {
        // Held levels, the common case: nothing to do at unity, one gain per channel otherwise.
        const int32_t gains[2] = {gainOf(level[0]), gainOf(level[kChannels - 1])};
        if (gains[0] == 32768 && gains[1] == 32768) return;
        for (uint32_t i = 0; i < run * kChannels; i += kChannels) {
            for (int c = 0; c < kChannels; ++c)
                scale(samples[i + static_cast<uint32_t>(c)], gains[c]);
        }
        return;
    }
    for (uint32_t i = 0; i < run * kChannels; i += kChannels) {
        for (int c = 0; c < kChannels; ++c) {
            scale(samples[i + static_cast<uint32_t>(c)], gainOf(level[c]));
            level[c] += slope[c];
        }
    }
}

void scaleRun(int16_t* buffer, SoundFormat format, uint32_t first, uint32_t run, int64_t level[2],
              const int64_t slope[2]) {
    switch (format.flags & 3) {
        case 0:
            return scaleFrames<false, 1>(buffer, first, run, level, slope);
        case 1:
            return scaleFrames<false, 2>(buffer, first, run, level, slope);
        case 2:
            return scaleFrames<true, 1>(buffer, first, run, level, slope);
        default:
            return scaleFrames<true, 2>(buffer, first, run, level, slope);
    }
}

}  // namespace

uint32_t convertToOutput(int16_t* buffer, SoundFormat source, SoundFormat output, uint32_t frames,
                         PreviousFrame& previous) {
    if (frames == 0) return 0;
    uint8_t* bytes = reinterpret_cast<uint8_t*>(buffer);
    const int channels = source.channels();
    // The first time, the buffer's own first frame stands in for the one before it.
    int32_t last[2], first[2];
    if (source.sixteenBit()) {
        readFrame(buffer, frames - 1, channels, last);
        readFrame(buffer, 0, channels, first);
    } else {
        readFrame(bytes, frames - 1, channels, last);
        readFrame(bytes, 0, channels, first);
    }
    const int32_t before[2] = {previous.set ? previous.left : first[0],
                               previous.set ? previous.right : first[1]};
    previous = PreviousFrame{last[0], last[1], true};

    if (source.sixteenBit()) {
        frames = changeRate(buffer, frames, channels, source.rateIndex(), output.rateIndex(), before);
    } else {
        frames = changeRate(bytes, frames, channels, source.rateIndex(), output.rateIndex(), before);
    }
    const uint32_t samples = frames * static_cast<uint32_t>(channels);
    if (!source.sixteenBit() && output.sixteenBit()) widenSamples(buffer, samples);
    if (source.sixteenBit() && !output.sixteenBit()) narrowSamples(buffer, samples);
    if (source.stereo() != output.stereo()) {
        if (output.sixteenBit()) {
            output.stereo() ? monoToStereo(buffer, frames) : stereoToMono(buffer, frames);
        } else {
            output.stereo() ? monoToStereo(bytes, frames) : stereoToMono(bytes, frames);
        }
    }
    return frames;
}

void applyEnvelope(int16_t* buffer, SoundFormat format, uint32_t frames,
                   std::span<const EnvelopePoint> points, uint32_t position) {
    if (points.empty()) return;
    const int shift = format.rateShift();
    const int channels = format.channels();
    // Levels are kept with 15 fraction bits, as the slopes between points need them.
    const auto level = [&](const EnvelopePoint& p, int c) -> int64_t {
        const int32_t value = channels == 2 ? (c == 0 ? p.left : p.right) : (p.left + p.right) / 2;
        return int64_t{std::min(value, 32768)} << 15;
    };
    uint64_t e = position;
    uint32_t done = 0;
    while (done < frames) {
        // The first point beyond the position: those before it are at or before it, whatever their order.
        size_t i = 0;
        while (i < points.size() && points[i].position <= e)
            ++i;
        int64_t start[2], slope[2] = {0, 0};
        uint32_t run = frames - done;
        if (i == 0 || i == points.size()) {
            const EnvelopePoint& held = points[i == 0 ? 0 : i - 1];
            start[0] = level(held, 0), start[1] = level(held, 1);
            if (i == 0)
                run = std::min<uint64_t>(run, std::max<uint64_t>(1, (points[0].position - e) >> shift));
        } else {
            const EnvelopePoint &a = points[i - 1], &b = points[i];
            const int64_t span = b.position - a.position;  // above 0: a is at or before e, b beyond it
            // Points closer than one output sample make a step, not a division by zero.
            const int64_t samples = std::max<int64_t>(1, span >> shift);
            for (int c = 0; c < 2; ++c) {
                const int64_t from = level(a, c), to = level(b, c);
                start[c] = from + (to - from) * static_cast<int64_t>(e - a.position) / span;
                slope[c] = (to - from) / samples;
            }
            run = std::min<uint64_t>(run, std::max<uint64_t>(1, (b.position - e) >> shift));
        }
        scaleRun(buffer, format, done, run, start, slope);
        done += run;
        e += uint64_t{run} << shift;
    }
}

}  // namespace brainmark
