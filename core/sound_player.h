#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/sound_sink.h"
#include "sound/sound_transform.h"

namespace brainmark {

class Player;
class SoundChannel;
class SoundMixer;
class TimelineStream;

// The player's side of the mixer: turns the timelines' start-sound tags, button sounds and stream
// blocks into mixer channels, and answers where each stream has got to for the frame pacing.
//
// Everything here runs on the user-interface thread except the streams' refills (TimelineStream),
// which the mixer calls on its own thread. What a refill finds that touches the dictionary or starts a
// sound waits in its stream until the next tick runs it here.
class SoundPlayer final : public SoundSink {
  public:
    explicit SoundPlayer(Player& player);
    ~SoundPlayer() override;
    SoundPlayer(const SoundPlayer&) = delete;
    SoundPlayer& operator=(const SoundPlayer&) = delete;

    // The mixer that plays (none: silence). It must outlive this, or be detached first.
    void attachMixer(SoundMixer* mixer);
    SoundMixer* mixer() const { return mixer_; }

    // Once a tick, before the frames advance: tells the streams what has arrived, runs what their
    // refills found, and hands the mixer the clips' composed transforms.
    void tick();

    void startSound(Timeline& timeline, const ByteRange& body) override;
    bool startStream(Timeline& timeline, uint32_t blockOffset) override;
    void stopStream(Timeline& timeline) override;
    void stopAll(Timeline& timeline) override;
    int streamFrame(const Timeline& timeline) override;

    // The global transform every clip's sound goes through last.
    SoundTransform globalTransform;

  private:
    struct Stream {
        Timeline* timeline;
        std::unique_ptr<TimelineStream> feeder;
        std::shared_ptr<SoundChannel> channel;
        int startFrame;  // the frame whose tags held the first block
    };

    Stream* findStream(const Timeline& timeline);
    void dropStream(size_t index);
    void runPendingWork(Timeline& timeline, TimelineStream& stream);

    Player& player_;
    SoundMixer* mixer_ = nullptr;
    std::vector<Stream> streams_;
};

}  // namespace brainmark
