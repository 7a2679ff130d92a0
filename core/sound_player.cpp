#include "core/sound_player.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "core/movie.h"
#include "core/player.h"
#include "core/timeline.h"
#include "format/tag_reader.h"
#include "format/tag_table.h"
#include "sound/sound_channel.h"
#include "sound/sound_info.h"
#include "sound/sound_mixer.h"
#include "sound/sound_record.h"
#include "sound/stream_feeder.h"

namespace brainmark {

// The refill of one timeline's stream: reads the timeline's tags ahead of its frames with a cursor of
// its own, from the bytes the user-interface thread last said had arrived.
//
// refill runs on the mixer's thread under the mixer's lock. It reads only the movie buffer below the
// published arrival (the buffer never moves, and bytes below the arrival no longer change) and its own
// fields; the sound definitions and starts it passes wait in `pending_` for the next tick, which runs
// them on the user-interface thread, where the dictionary and the mixer may be touched.
class TimelineStream final : public StreamFeeder {
  public:
    struct Settings {
        const uint8_t* base;
        uint32_t position;  // where the first block's tag starts
        int frame;          // the frame whose tags are read from there
        uint32_t framePeriod;
        int bufferSeconds;
        bool mp3;
        uint16_t samplesPerFrame;
        bool resync;
    };

    // A tag the refill passed that the user-interface thread runs.
    struct PendingTag {
        int code;
        uint32_t offset;  // of its header
    };

    explicit TimelineStream(const Settings& settings)
        : base_(settings.base),
          position_(settings.position),
          frameCounter_(settings.frame),
          framePeriod_(settings.framePeriod),
          bufferSeconds_(settings.bufferSeconds),
          mp3_(settings.mp3),
          samplesPerFrame_(settings.samplesPerFrame),
          resync_(settings.resync) {}

    // User-interface thread: what has arrived of the bytes the cursor reads.
    void publish(uint32_t arrived, int lastLoadedFrame, bool complete) {
        lastLoadedFrame_.store(lastLoadedFrame, std::memory_order_relaxed);
        complete_.store(complete, std::memory_order_relaxed);
        arrived_.store(arrived, std::memory_order_release);
    }
    uint32_t arrived() const { return arrived_.load(std::memory_order_acquire); }
    const uint8_t* base() const { return base_; }
    // The reader has passed the stream's last block: the rest plays as silence.
    bool ended() const { return ended_.load(std::memory_order_acquire); }

    std::vector<PendingTag> takePending() {
        std::lock_guard<std::mutex> guard(pendingLock_);
        std::vector<PendingTag> taken;
        taken.swap(pending_);
        return taken;
    }

    StreamRefill refill(StreamBlock& block) override {
        if (endPending_) {
            endPending_ = false;
            return StreamRefill::End;
        }
        if (ended()) return StreamRefill::NoData;
        const bool complete = complete_.load(std::memory_order_relaxed);
        if (waiting_) {
            // Resume only once the download is a buffer's worth of frames ahead, so the sound does not
            // stutter through a slow download frame by frame.
            const int ahead =
                framePeriod_ >= 1 ? static_cast<int>(bufferSeconds_ * 1000 / framePeriod_) : 100;
            if (!complete && lastLoadedFrame_.load(std::memory_order_relaxed) < frameCounter_ + ahead) {
                return StreamRefill::NoData;
            }
            waiting_ = false;
        }
        bool haveBlock = false;
        while (true) {
            const uint32_t end = arrived();
            TagReader reader(base_, position_, end);
            const uint32_t start = position_;
            const int code = reader.readTagHeader(end);
            if (code == TagReader::kNotAvailable) {
                // Cut short without its End tag: nothing more will come.
                if (complete) return finish(haveBlock);
                waiting_ = true;
                return haveBlock ? StreamRefill::Block : StreamRefill::NoData;
            }
            position_ = reader.tagEnd;
            switch (static_cast<TagCode>(code)) {
                case TagCode::End:
                    return finish(haveBlock);
                case TagCode::ShowFrame:
                    ++frameCounter_;
                    return haveBlock ? StreamRefill::Block : StreamRefill::EmptyFrame;
                case TagCode::DefineSound:
                case TagCode::StartSound: {
                    std::lock_guard<std::mutex> guard(pendingLock_);
                    pending_.push_back(PendingTag{code, start});
                    break;
                }
                case TagCode::SoundStreamBlock:
                    if (!haveBlock) haveBlock = readBlock(reader, block);
                    break;
                default:
                    break;
            }
        }
    }

  private:
    // The last block, when this refill found one, plays first; the end comes with the next refill.
    StreamRefill finish(bool haveBlock) {
        ended_.store(true, std::memory_order_release);
        if (!haveBlock) return StreamRefill::End;
        endPending_ = true;
        return StreamRefill::Block;
    }

    bool readBlock(TagReader& reader, StreamBlock& block) {
        block = StreamBlock{};
        if (mp3_) {
            block.samples = reader.readU16();
            block.seek = static_cast<int16_t>(reader.readU16());
            if (reader.overrun) return false;
        } else {
            block.samples = samplesPerFrame_;
        }
        block.data = std::span<const uint8_t>(base_ + reader.position, reader.tagEnd - reader.position);
        block.resync = resync_;
        resync_ = false;
        return true;
    }

    const uint8_t* const base_;
    // The refill's own: read and written on the mixer's thread only.
    uint32_t position_;
    int frameCounter_;
    bool waiting_ = false;
    bool endPending_ = false;
    const uint32_t framePeriod_;
    const int bufferSeconds_;
    const bool mp3_;
    const uint16_t samplesPerFrame_;
    bool resync_;

    std::atomic<uint32_t> arrived_{0};
    std::atomic<int> lastLoadedFrame_{-1};
    std::atomic<bool> complete_{false};
    std::atomic<bool> ended_{false};

    std::mutex pendingLock_;
    std::vector<PendingTag> pending_;
};

namespace {

constexpr int kMp3Compression = 2;

// What the stream cursor reads: the movie's buffer as far as it has arrived, or a clip's whole body.
void publishArrival(TimelineStream& stream, const Timeline& timeline) {
    const Movie& movie = timeline.owner();
    if (timeline.isMain()) {
        stream.publish(timeline.limit(), movie.lastLoadedFrame, movie.isComplete());
    } else {
        stream.publish(timeline.limit(), Movie::kAllFramesLoaded, true);
    }
}

}  // namespace

SoundPlayer::SoundPlayer(Player& player) : player_(player) {}

SoundPlayer::~SoundPlayer() {
    attachMixer(nullptr);
}

void SoundPlayer::attachMixer(SoundMixer* mixer) {
    if (mixer_ == mixer) return;
    // Streams read through feeders that die with them: the old mixer lets go of them first.
    while (!streams_.empty())
        dropStream(streams_.size() - 1);
    if (mixer_) mixer_->stopAll();
    mixer_ = mixer;
}

SoundPlayer::Stream* SoundPlayer::findStream(const Timeline& timeline) {
    for (Stream& s : streams_) {
        if (s.timeline == &timeline) return &s;
    }
    return nullptr;
}

void SoundPlayer::dropStream(size_t index) {
    Stream& s = streams_[index];
    // Once stopChannel returns the mixer has dropped the channel, and no refill is running: the
    // feeder may go.
    if (mixer_ && s.channel) mixer_->stopChannel(*s.channel);
    streams_.erase(streams_.begin() + static_cast<ptrdiff_t>(index));
}

void SoundPlayer::tick() {
    if (!mixer_) return;
    for (Stream& s : streams_) {
        publishArrival(*s.feeder, *s.timeline);
        runPendingWork(*s.timeline, *s.feeder);
    }
    mixer_->updateTransforms([this](const void*) { return globalTransform; });
}

// The definitions and starts a stream's refill passed, in the order it passed them. Neither adds or
// removes a stream, so the caller's walk over them stays valid.
void SoundPlayer::runPendingWork(Timeline& timeline, TimelineStream& stream) {
    std::vector<TimelineStream::PendingTag> pending = stream.takePending();
    const uint8_t* base = stream.base();
    const uint32_t arrived = stream.arrived();
    for (const TimelineStream::PendingTag& tag : pending) {
        TagReader reader(base, tag.offset, arrived);
        if (reader.readTagHeader(arrived) != tag.code) continue;
        if (tag.code == static_cast<int>(TagCode::DefineSound)) {
            timeline.owner().handleDefinitionTag(reader);
        } else {
            startSound(timeline, ByteRange{base + reader.position, base + reader.tagEnd});
        }
    }
}

void SoundPlayer::startSound(Timeline& timeline, const ByteRange& body) {
    if (!mixer_ || !body) return;
    TagReader reader = body.reader();
    const uint16_t id = reader.readU16();
    SoundInfo info;
    if (reader.overrun || !SoundInfo::read(reader, info)) return;
    const Character* sound = timeline.owner().dictionary.findCharacter(id);
    if (!sound || sound->kind != CharacterKind::Sound) return;
    std::shared_ptr<SoundChannel> channel = SoundChannel::event(soundRecordOf(*sound), info);
    channel->owner = &timeline;
    channel->clip = &timeline;
    channel->transform = globalTransform;
    mixer_->startChannel(std::move(channel));
}

bool SoundPlayer::startStream(Timeline& timeline, uint32_t blockOffset) {
    if (!mixer_ || findStream(timeline)) return false;
    const SoundStreamHeader& head = timeline.streamHeader;
    // Positions are counted in frames of samplesPerFrame: a stream without any cannot pace.
    if (!head.present || head.samplesPerFrame == 0 || !timeline.base()) return false;
    SoundRecord record;
    record.format = SoundFormat{head.streamFormat};
    record.sampleCount = head.samplesPerFrame;
    record.mp3Skip = head.extra;
    record.id = &timeline;  // tells this stream apart from every other sound
    TimelineStream::Settings settings{};
    settings.base = timeline.base();
    settings.position = blockOffset;
    settings.frame = timeline.currentFrame + 1;
    settings.framePeriod = timeline.owner().framePeriod;
    settings.bufferSeconds = player_.soundBufferSeconds;
    settings.mp3 = (head.streamFormat >> 4) == kMp3Compression;
    settings.samplesPerFrame = head.samplesPerFrame;
    settings.resync = timeline.soundResync;
    auto feeder = std::make_unique<TimelineStream>(settings);
    publishArrival(*feeder, timeline);
    std::shared_ptr<SoundChannel> channel = SoundChannel::stream(record, *feeder);
    channel->owner = &timeline;
    channel->clip = &timeline;
    channel->transform = globalTransform;
    if (!mixer_->startChannel(channel)) return false;
    timeline.soundResync = false;
    streams_.push_back(Stream{&timeline, std::move(feeder), std::move(channel), settings.frame});
    return true;
}

void SoundPlayer::stopStream(Timeline& timeline) {
    for (size_t i = 0; i < streams_.size(); ++i) {
        if (streams_[i].timeline == &timeline) {
            dropStream(i);
            return;
        }
    }
}

void SoundPlayer::stopAll(Timeline& timeline) {
    stopStream(timeline);
    if (mixer_) mixer_->stopMovieSounds(&timeline);
}

int SoundPlayer::streamFrame(const Timeline& timeline) {
    Stream* s = findStream(timeline);
    if (!s || !mixer_ || s->feeder->ended() || !mixer_->isPlaying(s->channel->sound)) return -1;
    return s->startFrame + mixer_->streamFrame(*s->channel);
}

}  // namespace brainmark
