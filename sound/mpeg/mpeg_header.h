#pragma once

#include <cstddef>
#include <cstdint>

namespace brainmark {

enum class MpegVersion : uint8_t { kMpeg1, kMpeg2, kMpeg25 };

// A Layer III frame header. Free format, the reserved bitrate and rate indexes, version 01 and the
// other layers are not accepted.
struct Mp3Header {
    // The bits that stay the same through a stream: sync, version, layer and sampling frequency.
    static constexpr uint32_t kFixedMask = 0xFFFE0C00;

    uint32_t word = 0;
    MpegVersion version = MpegVersion::kMpeg1;
    bool protectedByCrc = false;
    bool padding = false;
    int bitrateIndex = 0;
    int rateIndex = 0;  // 0..2 within the version
    int mode = 0;       // 0 stereo, 1 joint stereo, 2 dual channel, 3 mono
    int modeExtension = 0;
    int bitrate = 0;     // bits per second
    int sampleRate = 0;  // Hz
    int frameBytes = 0;  // header included

    bool lsf() const { return version != MpegVersion::kMpeg1; }
    int channels() const { return mode == 3 ? 1 : 2; }
    int granules() const { return lsf() ? 1 : 2; }
    int samplesPerFrame() const { return 576 * granules(); }
    int sideInfoBytes() const {
        if (lsf()) return channels() == 1 ? 9 : 17;
        return channels() == 1 ? 17 : 32;
    }
    // The table index of the rate across versions: 0..2 MPEG-1, 3..5 MPEG-2, 6..8 MPEG-2.5.
    int rateTable() const { return static_cast<int>(version) * 3 + rateIndex; }
    bool msStereo() const { return mode == 1 && (modeExtension & 2); }
    bool intensityStereo() const { return mode == 1 && (modeExtension & 1); }
};

// Reads the 32 bits of a header (most significant bit first); false when they are not a Layer III
// header this decoder accepts.
bool parseMp3Header(uint32_t word, Mp3Header* header);

// The same from four bytes, for callers that walk frames without decoding them.
inline bool parseMp3Header(const uint8_t* bytes, Mp3Header* header) {
    const uint32_t word = static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
                          static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
    return parseMp3Header(word, header);
}

}  // namespace brainmark
