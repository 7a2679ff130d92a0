#include "tools/moviekit/sound_builder.h"

#include <algorithm>
#include <cstdlib>

namespace brainmark {
namespace {

constexpr int16_t kSteps[89] = {
    7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767,
};

int adjust(int bits, uint32_t magnitude) {
    static constexpr int8_t k2[] = {-1, 2}, k3[] = {-1, -1, 2, 4}, k4[] = {-1, -1, -1, -1, 2, 4, 6, 8};
    static constexpr int8_t k5[] = {-1, -1, -1, -1, -1, -1, -1, -1, 1, 2, 4, 6, 8, 10, 13, 16};
    static constexpr const int8_t* tables[] = {k2, k3, k4, k5};
    return tables[bits - 2][magnitude];
}

struct Predictor {
    int32_t value = 0;
    int index = 0;

    // The decoder's step for a code.
    Predictor after(uint32_t code, int bits) const {
        const uint32_t sign = 1u << (bits - 1);
        const uint32_t magnitude = code & (sign - 1);
        const int32_t step = kSteps[index];
        int32_t delta = step >> (bits - 1);
        for (int k = 0; k < bits - 1; ++k) {
            if (magnitude & (sign >> (k + 1))) delta += step >> k;
        }
        Predictor next;
        next.value = std::clamp(code & sign ? value - delta : value + delta, -32768, 32767);
        next.index = std::clamp(index + adjust(bits, magnitude), 0, 88);
        return next;
    }

    // The code whose decoding comes nearest `target`, and what it leaves.
    Predictor toward(int32_t target, int bits, uint32_t& best) const {
        int32_t bestError = INT32_MAX;
        for (uint32_t code = 0; code < (1u << bits); ++code) {
            const int32_t error = std::abs(after(code, bits).value - target);
            if (error < bestError) best = code, bestError = error;
        }
        return after(best, bits);
    }
};

// The step index a block header should start from: the one that follows the next stretch of samples
// most closely, so a block does not start with a click while the step grows from its smallest.
int startingIndex(std::span<const int16_t> samples, size_t first, size_t channels, size_t c, int bits) {
    constexpr size_t kLookahead = 64;
    int bestIndex = 0;
    int64_t bestError = INT64_MAX;
    for (int index = 0; index <= 88; ++index) {
        Predictor p{samples[first * channels + c], index};
        int64_t error = 0;
        for (size_t k = 1;
             k <= kLookahead && (first + k) * channels + c < samples.size() && (first + k) % 4096; ++k) {
            const int32_t target = samples[(first + k) * channels + c];
            uint32_t code = 0;
            p = p.toward(target, bits, code);
            error += int64_t{p.value - target} * (p.value - target);
        }
        if (error < bestError) bestIndex = index, bestError = error;
    }
    return bestIndex;
}

}  // namespace

ByteWriter SoundStart::record() const {
    ByteWriter w;
    const uint8_t flags =
        static_cast<uint8_t>((stop ? 0x20 : 0) | (noMultiple ? 0x10 : 0) | (envelope ? 0x08 : 0) |
                             (loops ? 0x04 : 0) | (outPoint ? 0x02 : 0) | (inPoint ? 0x01 : 0));
    w.u8(flags);
    if (inPoint) w.u32(*inPoint);
    if (outPoint) w.u32(*outPoint);
    if (loops) w.u16(*loops);
    if (envelope) {
        w.u8(static_cast<uint32_t>(envelope->size()));
        for (const Point& p : *envelope)
            w.u32(p.position).u16(p.left).u16(p.right);
    }
    return w;
}

TagList& startSound(TagList& tags, uint16_t soundId, const SoundStart& start) {
    return tags.tag(15, ByteWriter{}.u16(soundId).bytes(start.record()));
}

AdpcmWriter::AdpcmWriter(int bits) : bits_(bits) {
    writer_.ubits(static_cast<uint32_t>(bits - 2), 2);
}

AdpcmWriter& AdpcmWriter::header(int16_t sample, uint32_t stepIndex) {
    writer_.ubits(static_cast<uint16_t>(sample), 16).ubits(stepIndex, 6);
    return *this;
}

AdpcmWriter& AdpcmWriter::code(uint32_t code) {
    writer_.ubits(code, bits_);
    return *this;
}

std::vector<uint8_t> AdpcmWriter::bytes() const {
    ByteWriter copy = writer_;
    return copy.alignBits().data();
}

std::vector<uint8_t> encodeAdpcm(std::span<const int16_t> samples, int bits, bool stereo) {
    const size_t channels = stereo ? 2 : 1;
    AdpcmWriter writer(bits);
    Predictor state[2];
    for (size_t frame = 0; frame * channels < samples.size(); ++frame) {
        for (size_t c = 0; c < channels; ++c) {
            const int32_t target = samples[std::min(frame * channels + c, samples.size() - 1)];
            if (frame % 4096 == 0) {
                state[c].value = target;
                if (frame * channels + c < samples.size())
                    state[c].index = startingIndex(samples, frame, channels, c, bits);
                writer.header(static_cast<int16_t>(target), static_cast<uint32_t>(state[c].index));
                continue;
            }
            uint32_t best = 0;
            state[c] = state[c].toward(target, bits, best);
            writer.code(best);
        }
    }
    return writer.bytes();
}

TagList& soundStreamHead(TagList& tags, uint8_t streamFormat, uint16_t samplesPerFrame, uint16_t mp3Skip,
                         bool second) {
    ByteWriter body;
    body.u8(streamFormat & 0x0F).u8(streamFormat).u16(samplesPerFrame);
    if ((streamFormat >> 4) == 2) body.u16(mp3Skip);
    return tags.tag(second ? 45 : 18, body);
}

TagList& soundStreamBlock(TagList& tags, std::span<const uint8_t> data) {
    return tags.tag(19, data);
}

TagList& mp3StreamBlock(TagList& tags, uint16_t sampleCount, int16_t seek, std::span<const uint8_t> frames) {
    ByteWriter body;
    body.u16(sampleCount).u16(static_cast<uint16_t>(seek)).bytes(frames);
    return tags.tag(19, body);
}

std::vector<uint8_t> wavFile(std::span<const int16_t> samples, int rate, int channels) {
    const auto bytes = static_cast<uint32_t>(samples.size() * 2);
    const auto perFrame = static_cast<uint32_t>(channels * 2);
    ByteWriter w;
    w.bytes(std::span(reinterpret_cast<const uint8_t*>("RIFF"), 4)).u32(36 + bytes);
    w.bytes(std::span(reinterpret_cast<const uint8_t*>("WAVEfmt "), 8)).u32(16).u16(1);
    w.u16(static_cast<uint32_t>(channels))
        .u32(static_cast<uint32_t>(rate))
        .u32(static_cast<uint32_t>(rate) * perFrame);
    w.u16(perFrame).u16(16);
    w.bytes(std::span(reinterpret_cast<const uint8_t*>("data"), 4)).u32(bytes);
    for (int16_t sample : samples)
        w.u16(static_cast<uint16_t>(sample));
    return w.data();
}

}  // namespace brainmark
