// Plays arbitrary bytes as sound: through the decoders directly, as a start record and its sound
// through the mixer, as stream blocks handed out by a feeder, through conversion and envelopes, and
// as MP3 frames, both an event sound and a stream cut into blocks at its frame headers.
// Input: mode, format byte, two settings bytes, then the data.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "format/tag_reader.h"
#include "sound/mpeg/mpeg_header.h"
#include "sound/sound_conversion.h"
#include "sound/sound_decoder.h"
#include "sound/sound_info.h"
#include "sound/sound_mixer.h"
#include "sound/wave_device.h"

namespace {

using namespace brainmark;

constexpr int kBuffers = 12;

SoundRecord recordOf(uint8_t format, uint32_t count, std::span<const uint8_t> data) {
    SoundRecord r;
    r.format = SoundFormat{format};
    r.sampleCount = count;
    r.data = data;
    return r;
}

void decodeDirectly(uint8_t format, uint16_t settings, std::span<const uint8_t> data) {
    auto decoder = makeSoundDecoder(SoundFormat{format});
    if (!decoder) return;
    decoder->init(recordOf(format, 1u << 20, data), true);
    std::vector<int16_t> out(4096 * 2);
    for (int i = 0; i < 16; ++i) {
        const uint32_t frames = (settings >> (i % 12)) & 0xFFF;
        decoder->decode(settings & (1u << i) ? nullptr : reinterpret_cast<uint8_t*>(out.data()), frames);
    }
}

// A start record, then the sound's data, played to an output of any format.
void playEvent(uint8_t format, uint16_t settings, std::span<const uint8_t> data) {
    TagReader reader(data.data(), 0, static_cast<uint32_t>(data.size()));
    SoundInfo info;
    SoundInfo::read(reader, info);
    const std::span<const uint8_t> sound = data.subspan(std::min<size_t>(reader.position, data.size()));
    NullWaveDevice device;
    SoundMixer mixer(
        &device, [] { return 0u; }, SoundMixer::Options{SoundFormat{static_cast<uint8_t>(settings)}, false});
    auto channel = SoundChannel::event(recordOf(format, uint32_t{settings} * 37, sound), info);
    int clip = 0;
    if (settings & 0x100) {
        channel->clip = &clip;
        channel->transform = SoundTransform{static_cast<int32_t>(settings) - 30000, 100, -50, 70, 100};
    }
    if (!mixer.startChannel(channel)) return;
    for (int i = 0; i < kBuffers && mixer.mixNext(); ++i) {
    }
}

// Blocks framed as a kind byte and a u16 length: 0 no data, 1 a frame without a block, else a block.
class FramedFeeder final : public StreamFeeder {
  public:
    explicit FramedFeeder(std::span<const uint8_t> data) : data_(data) {}
    StreamRefill refill(StreamBlock& block) override {
        if (data_.size() < 3) return StreamRefill::NoData;
        const uint8_t kind = data_[0];
        const size_t length = std::min<size_t>(data_[1] | (data_[2] << 8), data_.size() - 3);
        block.data = data_.subspan(3, length);
        block.samples = kind;
        block.seek = static_cast<int8_t>(kind);
        block.resync = kind & 1;
        data_ = data_.subspan(3 + length);
        return kind == 0 ? StreamRefill::NoData : kind == 1 ? StreamRefill::EmptyFrame : StreamRefill::Block;
    }

  private:
    std::span<const uint8_t> data_;
};

void playStream(uint8_t format, uint16_t settings, std::span<const uint8_t> data) {
    NullWaveDevice device;
    uint32_t now = 0;
    SoundMixer mixer(
        &device, [&] { return now; },
        SoundMixer::Options{SoundFormat{static_cast<uint8_t>(settings >> 12)}, false});
    FramedFeeder feeder(data);
    auto stream = SoundChannel::stream(recordOf(format, settings & 0xFFF, {}), feeder);
    if (!mixer.startChannel(stream)) return;
    for (int i = 0; i < kBuffers && mixer.mixNext(); ++i) {
        now += 23;
        mixer.streamFrame(*stream);
    }
}

void convert(uint8_t format, uint16_t settings, std::span<const uint8_t> data) {
    std::vector<int16_t> buffer(kBaseSamples * 2);
    std::copy_n(data.begin(), std::min<size_t>(data.size(), buffer.size() * 2),
                reinterpret_cast<uint8_t*>(buffer.data()));
    const SoundFormat source{static_cast<uint8_t>(format & 0x0F)},
        output{static_cast<uint8_t>(settings & 0x0F)};
    PreviousFrame previous{static_cast<int16_t>(settings), -7, (settings & 0x10) != 0};
    const uint32_t frames =
        convertToOutput(buffer.data(), source, output, kBaseSamples >> source.rateShift(), previous);
    std::vector<EnvelopePoint> points;
    for (size_t i = 0; i + 8 <= data.size() && points.size() < SoundEnvelope::kMaxPoints; i += 8) {
        points.push_back({static_cast<uint32_t>(data[i] | (data[i + 1] << 8) | (data[i + 2] << 16)),
                          static_cast<uint16_t>(data[i + 4] | (data[i + 5] << 8)),
                          static_cast<uint16_t>(data[i + 6] | (data[i + 7] << 8))});
    }
    applyEnvelope(buffer.data(), output, frames, points, settings * 3u);
}

// MP3 data cut into stream blocks: whole frames (one to four) where a header stands, else a run of
// bytes; sample counts near what the frames hold, seeks of either sign, resyncs and empty frames now
// and then, all drawn from the settings.
class Mp3Feeder final : public StreamFeeder {
  public:
    Mp3Feeder(std::span<const uint8_t> data, uint16_t settings) : data_(data), state_(settings | 0x10000u) {}
    StreamRefill refill(StreamBlock& block) override {
        const uint32_t r = next();
        if (data_.empty()) return ended_++ ? StreamRefill::NoData : StreamRefill::EmptyFrame;
        if ((r & 31) == 0) return StreamRefill::EmptyFrame;
        size_t length = 0;
        uint32_t samples = 0;
        Mp3Header header;
        for (uint32_t frames = 1 + (r >> 5 & 3);
             frames > 0 && data_.size() - length >= 4 && parseMp3Header(data_.data() + length, &header);
             --frames) {
            length = std::min(data_.size(), length + static_cast<size_t>(header.frameBytes));
            samples += static_cast<uint32_t>(header.samplesPerFrame());
        }
        if (length == 0) length = std::min<size_t>(data_.size(), 1 + (r >> 8 & 0x3FF));
        block.data = data_.first(length);
        block.samples = (r & 0x300000) == 0 ? (r >> 12 & 0xFFF) : samples;
        block.seek = (r & 0xC00000) == 0 ? static_cast<int16_t>(r >> 16) : 0;
        block.resync = first_ || (r >> 24 & 15) == 0;
        first_ = false;
        data_ = data_.subspan(length);
        return StreamRefill::Block;
    }

  private:
    uint32_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }

    std::span<const uint8_t> data_;
    uint32_t state_;
    bool first_ = true;
    int ended_ = 0;
};

void playMp3(uint8_t format, uint16_t settings, std::span<const uint8_t> data) {
    const uint8_t mp3 = static_cast<uint8_t>(0x20 | (format & 0x0F));
    {
        auto decoder = makeSoundDecoder(SoundFormat{mp3});
        SoundRecord record = recordOf(mp3, 1u << 20, data);
        record.mp3Skip = static_cast<uint16_t>(format >> 4) * 300u;
        decoder->init(record, true);
        std::vector<int16_t> out(0x2000 * 2);
        for (int i = 0; i < 12; ++i) {
            const uint32_t frames = (settings >> (i % 4)) & 0x1FFF;
            decoder->decode(settings & (1u << i) ? nullptr : reinterpret_cast<uint8_t*>(out.data()), frames);
        }
    }
    NullWaveDevice device;
    uint32_t now = 0;
    SoundMixer mixer(
        &device, [&] { return now; },
        SoundMixer::Options{SoundFormat{static_cast<uint8_t>(settings >> 12)}, false});
    SoundInfo info;
    info.inPoint = (settings & 0xFF) * 97u;
    info.loops = static_cast<uint16_t>(settings >> 14);
    SoundRecord event = recordOf(mp3, uint32_t{settings} * 5, data);
    event.mp3Skip = settings & 0x7FF;
    mixer.startChannel(SoundChannel::event(event, info));
    Mp3Feeder feeder(data, settings);
    SoundRecord head = recordOf(mp3, 1 + (settings >> 4 & 0x7FF), {});
    head.mp3Skip = format >> 4;
    auto stream = SoundChannel::stream(head, feeder);
    mixer.startChannel(stream);
    for (int i = 0; i < 2 * kBuffers && mixer.mixNext(); ++i) {
        now += 23;
        mixer.streamFrame(*stream);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const uint8_t format = data[1];
    const uint16_t settings = static_cast<uint16_t>(data[2] | (data[3] << 8));
    const std::span<const uint8_t> rest(data + 4, size - 4);
    switch (data[0] % 5) {
        case 0:
            decodeDirectly(format, settings, rest);
            break;
        case 1:
            playEvent(format, settings, rest);
            break;
        case 2:
            playStream(format, settings, rest);
            break;
        case 3:
            convert(format, settings, rest);
            break;
        default:
            playMp3(format, settings, rest);
            break;
    }
    return 0;
}
