#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tools/moviekit/byte_writer.h"
#include "tools/moviekit/movie_builder.h"

namespace brainmark {

// The start record of a sound (start-sound tags, button sounds); each field is written only when given.
struct SoundStart {
    struct Point {
        uint32_t position = 0;  // 44100 Hz basis
        uint16_t left = 32768;
        uint16_t right = 32768;
    };
    bool stop = false;        // 0x20
    bool noMultiple = false;  // 0x10
    std::optional<uint32_t> inPoint;
    std::optional<uint32_t> outPoint;
    std::optional<uint16_t> loops;
    std::optional<std::vector<Point>> envelope;  // its count is written as a byte

    ByteWriter record() const;
};

// A start-sound tag (15).
TagList& startSound(TagList& tags, uint16_t soundId, const SoundStart& start);

// ADPCM data written code by code: the code size, then per frame either a block header or a code for
// each channel, in that order.
class AdpcmWriter {
  public:
    explicit AdpcmWriter(int bits);
    AdpcmWriter& header(int16_t sample, uint32_t stepIndex);
    AdpcmWriter& code(uint32_t code);
    std::vector<uint8_t> bytes() const;

  private:
    int bits_;
    ByteWriter writer_;
};

// PCM (interleaved when stereo) as ADPCM of 2 to 5 bits a code: each code is the one whose decoding
// comes nearest the sample, so the data plays back close to the PCM.
std::vector<uint8_t> encodeAdpcm(std::span<const int16_t> samples, int bits, bool stereo);

}  // namespace brainmark
