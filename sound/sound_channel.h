#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "sound/sound_conversion.h"
#include "sound/sound_decoder.h"
#include "sound/sound_info.h"
#include "sound/sound_record.h"
#include "sound/sound_transform.h"
#include "sound/stream_feeder.h"

namespace brainmark {

class SoundMixer;

// One playing sound: an event sound, or a timeline's stream. Shared between the mixer's list and
// whoever started it, so a channel the mixer drops stays valid for its starter.
//
// The starter fills in the public fields and hands the channel to SoundMixer::startChannel; from then
// on only the mixer touches it, under its lock.
class SoundChannel {
  public:
    static std::shared_ptr<SoundChannel> event(const SoundRecord& sound, const SoundInfo& info);
    // `sound` is the stream's head: its format and samples per frame; each block brings the data.
    static std::shared_ptr<SoundChannel> stream(const SoundRecord& sound, StreamFeeder& feeder);

    SoundRecord sound;
    uint8_t syncFlags = 0;  // SoundInfo::syncFlags
    // Who started it (its timeline), for stopMovieSounds; and the clip whose transform applies (none:
    // no transform). Tokens only: the mixer never looks behind them.
    const void* owner = nullptr;
    const void* clip = nullptr;
    SoundTransform transform;  // the clip's composed transform, as the core last pushed it
    uint32_t inPoint = 0;
    uint32_t outPoint = SoundInfo::kUnbounded;
    uint16_t loops = 0;
    SoundEnvelope envelope;
    StreamFeeder* feeder = nullptr;  // set for a stream

    bool isStream() const { return feeder != nullptr; }

  private:
    friend class SoundMixer;
    static constexpr uint32_t kCountSlots = 32;  // one per output buffer that can be in flight

    std::unique_ptr<SoundDecoder> decoder_;
    bool finished_ = false;
    // Event sounds: frames at the sound's own rate.
    uint32_t position_ = 0;
    uint32_t end_ = 0;
    uint16_t loopsLeft_ = 0;         // plays still to come, counting this one
    bool loopMarked_ = false;        // the decoder can rewind to the in point
    uint32_t envelopePosition_ = 0;  // 44100 Hz basis
    PreviousFrame previous_;
    // Streams.
    uint32_t startTime_ = 0;
    uint32_t samplesLeft_ = 0;  // of the current block
    uint32_t silenceLeft_ = 0;  // of a block played as silence
    bool fadeInPending_ = true;
    bool noData_ = false;
    // Samples each output buffer took, by the buffer's sequence number, until the device has played it.
    std::array<uint32_t, kCountSlots> bufferCounts_{};
    uint32_t countedThrough_ = 0;  // sequence number of the first buffer not yet added to playedSamples_
    uint32_t playedSamples_ = 0;
};

}  // namespace brainmark
