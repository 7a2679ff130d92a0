#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace brainmark {

class TagReader;

// A point of a volume envelope: a position on the 44100 Hz basis and the levels of both channels,
// 32768 being unity.
struct EnvelopePoint {
    uint32_t position = 0;
    uint16_t left = 0;
    uint16_t right = 0;
};

// The envelope a channel keeps: at most kMaxPoints points.
struct SoundEnvelope {
    static constexpr int kMaxPoints = 8;
    std::array<EnvelopePoint, kMaxPoints> points{};
    uint8_t count = 0;

    std::span<const EnvelopePoint> view() const { return {points.data(), count}; }
};

// The start record of a sound (after the sound id of a start-sound tag, and inside button sound
// records).
struct SoundInfo {
    static constexpr uint8_t kStop = 0x20;
    static constexpr uint8_t kNoMultiple = 0x10;
    static constexpr uint8_t kHasEnvelope = 0x08;
    static constexpr uint8_t kHasLoops = 0x04;
    static constexpr uint8_t kHasOutPoint = 0x02;
    static constexpr uint8_t kHasInPoint = 0x01;
    static constexpr uint32_t kUnbounded = 0x7FFFFFFF;

    uint8_t flags = 0;
    uint32_t inPoint = 0;            // 44100 Hz basis
    uint32_t outPoint = kUnbounded;  // 44100 Hz basis
    uint16_t loops = 0;              // 0 and 1 both play once
    SoundEnvelope envelope;

    // The channel's sync flags: 2 stops the sound, 1 does not start it while it plays.
    uint8_t syncFlags() const { return (flags >> 4) & 3; }

    // Reads a start record. Envelopes keep their first kMaxPoints points, but the reader always ends
    // after the whole record, so records that follow it (a button's next sound) still parse. False when
    // the record runs past the reader's end.
    static bool read(TagReader& reader, SoundInfo& info);
};

}  // namespace brainmark
