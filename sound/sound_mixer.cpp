#include "sound/sound_mixer.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "support/text.h"

namespace brainmark {
namespace {

constexpr uint32_t kScratchSamples = kBaseSamples * 2;  // 16-bit stereo at 44100 Hz
constexpr uint32_t kMaxInterpolationMs = 63;

// The 31-bit clock's differences wrap.
constexpr uint32_t elapsedMs(uint32_t from, uint32_t to) {
    return (to - from) & 0x7FFFFFFFu;
}
constexpr bool before(uint32_t a, uint32_t b) {
    return ((a - b) & 0x7FFFFFFFu) >= 0x40000000u;
}

// A stream's first buffer fades in, so it does not start with a click.
constexpr EnvelopePoint kFadeIn[] = {{0, 0, 0}, {std::min<uint32_t>(kBaseSamples, 11025), 32768, 32768}};

void fillSilence(uint8_t* destination, SoundFormat format, uint32_t frames) {
    std::memset(destination, format.silenceByte(),
                size_t{frames} * static_cast<size_t>(format.bytesPerFrame()));
}

}  // namespace

SoundMixer::SoundMixer(WaveDevice* device, Clock clock, const Options& options)
    : device_(device),
      clock_(std::move(clock)),
      output_(SoundFormat{static_cast<uint8_t>(options.output.flags & 0x0F)}),
      bufferFrames_(kBaseSamples >> output_.rateShift()),
      ownRefillThread_(options.refillThread),
      scratch_(size_t{kMaxHeard} * kScratchSamples),
      sums_(kScratchSamples),
      outputBuffer_(kScratchSamples) {}

SoundMixer::~SoundMixer() {
    std::thread refill;
    {
        std::lock_guard<std::mutex> guard(lock_);
        for (const auto& channel : channels_)
            channel->finished_ = true;
        channels_.clear();
        if (open_) closeLocked();
        stopRefill_ = true;
        refill = std::move(refillThread_);
    }
    wake_.notify_all();
    if (refill.joinable()) refill.join();
}

// ---- The user-interface thread ----

bool SoundMixer::startChannel(std::shared_ptr<SoundChannel> channel) {
    if (!channel) return false;
    SoundChannel& c = *channel;
    const SoundFormat format = c.sound.format;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // The mixer uses the play state of listed channels, so a listed channel cannot start again.
        purgeLocked();
        if (listedLocked(c)) return false;
        if (!c.isStream() && (c.syncFlags & 2)) {
            for (const auto& other : channels_) {
                if (other->sound.sameSound(c.sound)) other->finished_ = true;
            }
            purgeLocked();
            return false;
        }
        if (!c.isStream() && (c.syncFlags & 1) && playingLocked(c.sound)) return false;
    }
    // Nothing but this thread touches an unlisted channel, so its decoder is set up outside the lock.
    c.decoder_ = makeSoundDecoder(format);
    if (!c.decoder_) return false;
    c.finished_ = false;
    c.previous_ = PreviousFrame{};
    c.envelopePosition_ = 0;
    if (c.isStream()) {
        c.samplesLeft_ = c.silenceLeft_ = 0;
        c.fadeInPending_ = true;
        c.noData_ = false;
        c.bufferCounts_.fill(0);
        c.playedSamples_ = 0;
        c.startTime_ = clock_();
    } else {
        const int shift = format.rateShift();
        c.position_ = c.inPoint >> shift;
        c.end_ = std::min(c.outPoint >> shift, c.sound.sampleCount);
        c.loopsLeft_ = c.loops;
        if (c.position_ >= c.end_) return false;
        c.decoder_->init(c.sound, true);
        c.decoder_->decode(nullptr, c.position_);
        c.loopMarked_ = c.decoder_->mark();
    }

    std::lock_guard<std::mutex> guard(lock_);
    purgeLocked();
    c.countedThrough_ = submitted_;
    channels_.push_back(std::move(channel));
    if (!open_ && !openLocked()) {
        for (const auto& other : channels_)
            other->finished_ = true;
        purgeLocked();
        return false;
    }
    return true;
}

void SoundMixer::stopChannel(SoundChannel& channel) {
    std::lock_guard<std::mutex> guard(lock_);
    channel.finished_ = true;
    purgeLocked();
}

void SoundMixer::stopSound(const SoundRecord& sound) {
    std::lock_guard<std::mutex> guard(lock_);
    for (const auto& channel : channels_) {
        if (channel->sound.sameSound(sound)) channel->finished_ = true;
    }
    purgeLocked();
}

void SoundMixer::stopMovieSounds(const void* owner, std::string_view exportName) {
    std::lock_guard<std::mutex> guard(lock_);
    for (const auto& channel : channels_) {
        if (channel->owner == owner &&
            (exportName.empty() || equalsCaseless(channel->sound.exportName, exportName))) {
            channel->finished_ = true;
        }
    }
    purgeLocked();
}

void SoundMixer::stopAll() {
    std::lock_guard<std::mutex> guard(lock_);
    for (const auto& channel : channels_)
        channel->finished_ = true;
    purgeLocked();
}

bool SoundMixer::isPlaying(const SoundRecord& sound) const {
    std::lock_guard<std::mutex> guard(lock_);
    return playingLocked(sound);
}

void SoundMixer::retargetOwner(const void* clip, const void* replacement) {
    std::lock_guard<std::mutex> guard(lock_);
    for (const auto& channel : channels_) {
        if (channel->clip == clip) channel->clip = replacement;
    }
}

void SoundMixer::updateTransforms(const std::function<SoundTransform(const void* clip)>& compose) {
    std::vector<std::pair<const void*, SoundTransform>> clips;
    {
        std::lock_guard<std::mutex> guard(lock_);
        for (const auto& channel : channels_) {
            const void* clip = channel->clip;
            if (clip &&
                std::none_of(clips.begin(), clips.end(), [&](const auto& c) { return c.first == clip; }))
                clips.emplace_back(clip, SoundTransform{});
        }
    }
    // The core walks its clips on this thread, with the refill side free to go on mixing.
    for (auto& [clip, transform] : clips)
        transform = compose(clip);
    std::lock_guard<std::mutex> guard(lock_);
    for (const auto& channel : channels_) {
        for (const auto& [clip, transform] : clips) {
            if (channel->clip == clip) channel->transform = transform;
        }
    }
}

int SoundMixer::streamFrame(const SoundChannel& channel) {
    const uint32_t now = clock_();
    std::lock_guard<std::mutex> guard(lock_);
    auto it =
        std::find_if(channels_.begin(), channels_.end(), [&](const auto& c) { return c.get() == &channel; });
    if (it == channels_.end() || !channel.isStream()) return 0;
    SoundChannel& c = **it;
    settleLocked(c);
    const uint32_t perFrame = c.sound.sampleCount;
    if (perFrame == 0) return 0;
    uint64_t samples = c.playedSamples_;
    if (!c.noData_) {
        // Since the later of the last played buffer and the channel's start.
        const uint32_t last = lastPlayedTime_.load(std::memory_order_acquire);
        const uint32_t since = before(last, c.startTime_) ? c.startTime_ : last;
        samples += (uint64_t{std::min(elapsedMs(since, now), kMaxInterpolationMs)} * 44) >>
                   c.sound.format.rateShift();
    }
    return static_cast<int>(std::min<uint64_t>((samples + perFrame / 2) / perFrame, INT32_MAX));
}

bool SoundMixer::isOpen() const {
    std::lock_guard<std::mutex> guard(lock_);
    return open_;
}

uint32_t SoundMixer::bufferCount() const {
    std::lock_guard<std::mutex> guard(lock_);
    return bufferCount_;
}

// ---- Driving the device ----

bool SoundMixer::mixNext() {
    std::lock_guard<std::mutex> guard(lock_);
    if (!open_ || device_->realTime()) return false;
    produceLocked();
    if (idleCount_ > bufferCount_) closeLocked();
    return true;
}

void SoundMixer::refill() {
    std::lock_guard<std::mutex> guard(lock_);
    if (!open_ || !device_->realTime()) return;
    refillLocked();
    if (idleCount_ > bufferCount_) closeLocked();
}

void SoundMixer::buffersPlayed(uint32_t count) {
    lastPlayedTime_.store(clock_(), std::memory_order_relaxed);
    played_.fetch_add(count, std::memory_order_release);
}

bool SoundMixer::openLocked() {
    if (!device_) return false;
    // A refill thread that closed the device on its own has finished, or is about to without the lock.
    if (refillThread_.joinable()) refillThread_.join();
    if (!device_->open(waveFormat(), *this)) return false;
    open_ = true;
    idleCount_ = 0;
    silenceDue_ = firstOpen_ ? kFirstOpenSilence : kReopenSilence;
    firstOpen_ = false;
    played_.store(submitted_);
    lastPlayedTime_.store(clock_());
    if (device_->realTime()) {
        while (submitted_ - played_.load(std::memory_order_acquire) < bufferCount_ &&
               device_->queueRoom() > 0)
            produceLocked();
        if (ownRefillThread_) {
            stopRefill_ = false;
            refillThread_ = std::thread([this] { refillLoop(); });
        }
    }
    return true;
}

void SoundMixer::closeLocked() {
    device_->close();
    open_ = false;
    // The dropped buffers count as played, so the next open starts with an empty queue.
    played_.store(submitted_);
    stopRefill_ = true;
}

void SoundMixer::refillLoop() {
    using namespace std::chrono;
    std::unique_lock<std::mutex> guard(lock_);
    auto next = steady_clock::now();
    while (!stopRefill_) {
        next += milliseconds(kRefillPeriodMs);
        wake_.wait_until(guard, next, [this] { return stopRefill_; });
        if (stopRefill_) break;
        refillLocked();
        if (idleCount_ > bufferCount_) closeLocked();
        // After a stall, keep the period from now rather than catching up in a burst.
        next = std::max(next, steady_clock::now() - milliseconds(kRefillPeriodMs));
    }
}

void SoundMixer::refillLocked() {
    if (!open_) return;
    uint32_t refills = 0;
    while (submitted_ - played_.load(std::memory_order_acquire) < bufferCount_ && device_->queueRoom() > 0 &&
           idleCount_ <= bufferCount_) {
        produceLocked();
        ++refills;
    }
    // Nearly the whole queue ran dry since the last tick: queue one buffer more from now on.
    if (refills + 1 >= bufferCount_ && bufferCount_ < kMaxBuffers) ++bufferCount_;
}

void SoundMixer::produceLocked() {
    uint8_t* out = reinterpret_cast<uint8_t*>(outputBuffer_.data());
    if (silenceDue_ > 0) {
        --silenceDue_;
        fillSilence(out, output_, bufferFrames_);
    } else {
        mixLocked(out);
    }
    ++submitted_;
    device_->submit(
        std::span<const uint8_t>(out, size_t{bufferFrames_} * static_cast<size_t>(output_.bytesPerFrame())));
}

// ---- Mixing ----

void SoundMixer::mixLocked(uint8_t* out) {
    const uint32_t sequence = submitted_;
    int heard = 0;
    bool active = false;
    for (const auto& pointer : channels_) {
        SoundChannel& c = *pointer;
        if (c.finished_) continue;
        active = true;
        // Channels past the eighth are not heard, but go on at their pace and end on time.
        int16_t* scratch = heard < kMaxHeard
                               ? scratch_.data() + size_t{static_cast<uint32_t>(heard)} * kScratchSamples
                               : nullptr;
        uint8_t* bytes = reinterpret_cast<uint8_t*>(scratch);
        const SoundFormat source = c.sound.format.decoded();
        const uint32_t frames = kBaseSamples >> source.rateShift();
        if (c.isStream()) {
            settleLocked(c);
            c.bufferCounts_[sequence % SoundChannel::kCountSlots] = produceStream(c, bytes, frames);
            if (scratch && c.fadeInPending_) applyEnvelope(scratch, source, frames, kFadeIn, 0);
            c.fadeInPending_ = false;
        } else {
            produceEvent(c, bytes, frames);
        }
        if (scratch) {
            const uint32_t converted = convertToOutput(scratch, source, output_, frames, c.previous_);
            applyEnvelope(scratch, output_, converted, c.envelope.view(), c.envelopePosition_);
            if (c.clip && output_.sixteenBit() && output_.stereo()) c.transform.apply(scratch, converted);
            ++heard;
        } else {
            c.previous_.set = false;
        }
        c.envelopePosition_ += kBaseSamples;
    }
    idleCount_ = active ? 0 : idleCount_ + 1;

    const uint32_t samples = bufferFrames_ * static_cast<uint32_t>(output_.channels());
    if (heard == 0) {
        fillSilence(out, output_, bufferFrames_);
        return;
    }
    if (output_.sixteenBit()) {
        int16_t* target = reinterpret_cast<int16_t*>(out);
        if (heard == 1) {
            std::memcpy(target, scratch_.data(), samples * sizeof(int16_t));
            return;
        }
        int32_t* sums = sums_.data();
        for (uint32_t i = 0; i < samples; ++i)
            sums[i] = scratch_[i];
        for (int k = 1; k < heard; ++k) {
            const int16_t* s = scratch_.data() + size_t{static_cast<uint32_t>(k)} * kScratchSamples;
            for (uint32_t i = 0; i < samples; ++i)
                sums[i] += s[i];
        }
        for (uint32_t i = 0; i < samples; ++i)
            target[i] = static_cast<int16_t>(std::clamp(sums[i], -32768, 32767));
    } else {
        for (uint32_t i = 0; i < samples; ++i) {
            int32_t sum = 128 - heard * 128;
            for (int k = 0; k < heard; ++k)
                sum += reinterpret_cast<const uint8_t*>(scratch_.data() + size_t{static_cast<uint32_t>(k)} *
                                                                              kScratchSamples)[i];
            out[i] = static_cast<uint8_t>(std::clamp(sum, 0, 255));
        }
    }
}

void SoundMixer::produceEvent(SoundChannel& c, uint8_t* destination, uint32_t frames) {
    const SoundFormat format = c.sound.format.decoded();
    const uint32_t frameBytes = static_cast<uint32_t>(format.bytesPerFrame());
    uint32_t filled = 0;
    while (filled < frames) {
        if (c.position_ < c.end_) {
            const uint32_t n = std::min(frames - filled, c.end_ - c.position_);
            c.decoder_->decode(destination ? destination + filled * frameBytes : nullptr, n);
            c.position_ += n;
            filled += n;
        } else if (c.loopsLeft_ >= 2) {
            // Back to the in point: cheap even for loops of a few samples, which would otherwise decode
            // up to a block of ADPCM for each.
            --c.loopsLeft_;
            c.position_ = c.inPoint >> format.rateShift();
            if (c.loopMarked_) {
                c.decoder_->rewind();
            } else {
                c.decoder_->init(c.sound, true);
                c.decoder_->decode(nullptr, c.position_);
            }
        } else {
            break;
        }
    }
    if (destination) fillSilence(destination + filled * frameBytes, format, frames - filled);
    if (c.position_ >= c.end_ && c.loopsLeft_ < 2) c.finished_ = true;
}

uint32_t SoundMixer::produceStream(SoundChannel& c, uint8_t* destination, uint32_t frames) {
    const SoundFormat format = c.sound.format.decoded();
    const uint32_t frameBytes = static_cast<uint32_t>(format.bytesPerFrame());
    const uint32_t perFrame = c.sound.sampleCount;
    uint32_t filled = 0;
    // Blocks of no samples must not hold the mixer: a buffer asks for at most this many.
    for (uint32_t refills = 0; filled < frames;) {
        uint8_t* at = destination ? destination + filled * frameBytes : nullptr;
        if (c.samplesLeft_ > 0) {
            const uint32_t n = std::min(frames - filled, c.samplesLeft_);
            c.decoder_->decode(at, n);
            c.samplesLeft_ -= n;
            filled += n;
        } else if (c.silenceLeft_ > 0) {
            const uint32_t n = std::min(frames - filled, c.silenceLeft_);
            if (at) fillSilence(at, format, n);
            c.silenceLeft_ -= n;
            filled += n;
        } else {
            if (refills++ > frames) break;
            StreamBlock block;
            const StreamRefill answer = c.feeder->refill(block);
            c.noData_ = answer == StreamRefill::NoData;
            if (answer == StreamRefill::NoData) break;
            if (answer == StreamRefill::Block) {
                SoundRecord record = c.sound;
                record.data = block.data;
                const BlockPlay play = c.decoder_->beginBlock(record, block);
                c.samplesLeft_ = play.samples;
                if (play.samples == 0) c.silenceLeft_ = play.silence ? play.silence : perFrame;
            } else if (answer == StreamRefill::End) {
                c.decoder_->endOfStream();
                c.samplesLeft_ = perFrame;
            } else {
                c.silenceLeft_ = perFrame;
            }
        }
    }
    // While the data is behind the channel plays silence, and its position stays.
    if (destination) fillSilence(destination + filled * frameBytes, format, frames - filled);
    return filled;
}

// Adds the samples of the buffers the device has played to the stream's played samples.
void SoundMixer::settleLocked(SoundChannel& c) {
    const uint32_t played = played_.load(std::memory_order_acquire);
    while (static_cast<int32_t>(played - c.countedThrough_) > 0) {
        uint32_t& count = c.bufferCounts_[c.countedThrough_ % SoundChannel::kCountSlots];
        c.playedSamples_ += count;
        count = 0;
        ++c.countedThrough_;
    }
}

bool SoundMixer::playingLocked(const SoundRecord& sound) const {
    return std::any_of(channels_.begin(), channels_.end(),
                       [&](const auto& c) { return !c->finished_ && c->sound.sameSound(sound); });
}

bool SoundMixer::listedLocked(const SoundChannel& channel) const {
    return std::any_of(channels_.begin(), channels_.end(),
                       [&](const auto& c) { return c.get() == &channel; });
}

void SoundMixer::purgeLocked() {
    std::erase_if(channels_, [](const auto& c) { return c->finished_; });
}

}  // namespace brainmark
