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

// A 16-bit PCM WAV file of interleaved samples, for tools such as lame that make test sounds from it.
std::vector<uint8_t> wavFile(std::span<const int16_t> samples, int rate, int channels);

// A stream head (tag 18, or 45 with `second`): the stream's format byte and samples per frame, and for
// MP3 streams the samples to skip at the start.
TagList& soundStreamHead(TagList& tags, uint8_t streamFormat, uint16_t samplesPerFrame, uint16_t mp3Skip = 0,
                         bool second = false);
// A stream block (tag 19) of uncompressed or ADPCM data: the block's samples, as they are.
TagList& soundStreamBlock(TagList& tags, std::span<const uint8_t> data);
// An MP3 stream block: its sample count and seek samples, then whole MP3 frames.
TagList& mp3StreamBlock(TagList& tags, uint16_t sampleCount, int16_t seek, std::span<const uint8_t> frames);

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
