#pragma once

#include <cstdint>

namespace brainmark {

// The compression codes of a sound's format byte (bits 4 to 7).
enum class SoundCompression : uint8_t {
    Uncompressed = 0,
    Adpcm = 1,
    Mp3 = 2,
    UncompressedLittleEndian = 3,
};

// A sound's format byte: bit 0 stereo, bit 1 16-bit, bits 2-3 the rate index (5512, 11025, 22050,
// 44100 Hz), bits 4-7 the compression. The mixer's output uses the low four bits alone. Sample
// positions are counted at 44100 Hz and divided by 2^rateShift() for a sound's own rate.
struct SoundFormat {
    static constexpr uint8_t kStereo = 0x01;
    static constexpr uint8_t kSixteenBit = 0x02;

    uint8_t flags = 0;

    constexpr bool stereo() const { return flags & kStereo; }
    constexpr bool sixteenBit() const { return flags & kSixteenBit; }
    constexpr int channels() const { return stereo() ? 2 : 1; }
    constexpr int bytesPerFrame() const { return (sixteenBit() ? 2 : 1) * channels(); }
    constexpr int rateIndex() const { return (flags >> 2) & 3; }
    constexpr int rateShift() const { return 3 - rateIndex(); }
    constexpr uint32_t rate() const {
        constexpr uint32_t kRates[4] = {5512, 11025, 22050, 44100};
        return kRates[rateIndex()];
    }
    constexpr int compressionCode() const { return flags >> 4; }
    constexpr SoundCompression compression() const { return static_cast<SoundCompression>(flags >> 4); }
    // What the decoder of this format produces: ADPCM and MP3 always give 16-bit samples.
    constexpr SoundFormat decoded() const {
        const int code = compressionCode();
        return SoundFormat{static_cast<uint8_t>((flags & 0x0F) | (code == 1 || code == 2 ? kSixteenBit : 0))};
    }
    // The byte of silence: 8-bit samples are unsigned, centred on 0x80.
    constexpr uint8_t silenceByte() const { return sixteenBit() ? 0 : 0x80; }

    friend constexpr bool operator==(SoundFormat, SoundFormat) = default;
};

// The mixer's output: 16-bit stereo at 44100 Hz.
constexpr SoundFormat kMixerFormat{0x0F};
// Samples of one output buffer and of every channel's share of it, on the 44100 Hz basis.
constexpr uint32_t kBaseSamples = 2048;

}  // namespace brainmark
