#include "sound/mp3_sound_decoder.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "sound/mpeg/mpeg_header.h"

namespace brainmark {
namespace {

// Frames passed over by their headers leave the bit reservoir and the filter bank without their
// share: before the skip's end, the frames holding the reservoir's reach (main data begins at most
// 511 bytes back) and two more are still decoded, so what follows a skip is what a full decode gives.
constexpr uint32_t kReservoirReach = 512;
constexpr uint32_t kSettlingFrames = 2;

}  // namespace

std::unique_ptr<SoundDecoder> Mp3SoundDecoder::create() {
    return std::unique_ptr<SoundDecoder>(new (std::nothrow) Mp3SoundDecoder());
}

void Mp3SoundDecoder::init(const SoundRecord& record, bool reset) {
    streaming_ = false;
    seekPending_ = false;
    restart(record, reset);
}

void Mp3SoundDecoder::restart(const SoundRecord& record, bool reset) {
    data_ = record.data;
    input_ = 0;
    format_ = record.format.decoded();
    skipCount_ = record.mp3Skip;
    pcmFill_ = pcmRead_ = 0;
    skipOwed_ = 0;
    if (reset) {
        mpeg_.reset();
        inputEnded_ = exhausted_ = false;
    }
    if (skipCount_) decode(nullptr, skipCount_);
}

BlockPlay Mp3SoundDecoder::beginBlock(const SoundRecord& block, const StreamBlock& head) {
    // A stream starts, and starts again after a resync, as an event sound does: afresh, past the
    // head's skip count.
    if (head.resync || !streaming_) {
        streaming_ = true;
        restart(block, head.resync);
    } else {
        // The input stays open and the block's frames follow on from the last block's: whatever of
        // that one was not fed by now did not fit, as its block held more than it said it did.
        data_ = block.data;
        input_ = 0;
    }

    // The seek rule: a block started after a resync, or after a block that was delayed, skips its
    // seek samples; a negative seek delays the stream by as many samples of silence.
    uint32_t samples = head.samples;
    const int32_t seek = head.seek;
    bool apply = true;
    if (head.resync) {
        if (samples > 0 || seek < 0) {
            seekPending_ = true;
        } else {
            apply = false;
        }
    }
    if (apply) {
        if (seekPending_ && samples > 0) {
            seekPending_ = false;
            if (seek >= 0) {
                samples = static_cast<uint32_t>(seek) >= samples ? 0 : samples - static_cast<uint32_t>(seek);
                decode(nullptr, static_cast<uint32_t>(seek));
            } else {
                samples = static_cast<uint32_t>(std::min<uint64_t>(
                    uint64_t{samples} + static_cast<uint64_t>(-int64_t{seek}), UINT32_MAX));
            }
        }
        if (seek < 0) seekPending_ = true;
    }
    if (samples > 0) return BlockPlay{samples, 0};
    const uint32_t delay = seekPending_ && seek < 0 ? static_cast<uint32_t>(-int64_t{seek}) : 0;
    return BlockPlay{0, delay};
}

void Mp3SoundDecoder::decode(uint8_t* destination, uint32_t frames) {
    if (skipOwed_ > 0) {
        const uint32_t owed = static_cast<uint32_t>(std::min<uint64_t>(skipOwed_, UINT32_MAX));
        skipOwed_ -= produce(nullptr, owed);
    }
    const uint32_t done = skipOwed_ > 0 ? 0 : produce(destination, frames);
    if (done < frames) {
        const size_t frameBytes = static_cast<size_t>(format_.bytesPerFrame());
        if (destination) {
            std::memset(destination + size_t{done} * frameBytes, 0, size_t{frames - done} * frameBytes);
        } else if (streaming_ && !failed_ && !exhausted_) {
            skipOwed_ += frames - done;
        }
    }
    // A stream's block stays ours only until the next one comes: hand the decoder what it can take now.
    if (streaming_ && !failed_ && !inputEnded_ && input_ < data_.size()) {
        input_ += mpeg_.feed(data_.data() + input_, std::min(mpeg_.inputWanted(), data_.size() - input_));
    }
}

uint32_t Mp3SoundDecoder::produce(uint8_t* destination, uint32_t frames) {
    const size_t channels = static_cast<size_t>(format_.channels());
    const size_t frameBytes = channels * sizeof(int16_t);
    uint32_t done = 0;
    while (done < frames) {
        if (pcmRead_ < pcmFill_) {
            const uint32_t n =
                static_cast<uint32_t>(std::min<size_t>(frames - done, (pcmFill_ - pcmRead_) / channels));
            if (destination)
                std::memcpy(destination + size_t{done} * frameBytes, pcm_ + pcmRead_, n * frameBytes);
            pcmRead_ += n * channels;
            done += n;
            continue;
        }
        if (failed_ || exhausted_) break;
        size_t written = 0;
        const Mp3Status status = mpeg_.decode(pcm_, sizeof pcm_, &written);
        switch (status) {
            case kMp3Success:
            case kMp3CrcError:
            case kMp3NoMainData:
                if (written > 0) {
                    takeFrame(written);
                    continue;
                }
                if (streaming_) return done;
                endInput();
                return done;
            case kMp3SyncSearched:
            case kMp3SyncNeedData:
                if (!destination) done += passOverFrames(frames - done);
                if (feedMore()) continue;
                // A stream's next block brings more; an event sound has no more to give, and its
                // last frame, alone without a header after it, decodes once the input has ended.
                if (streaming_ || inputEnded_) return done;
                endInput();
                continue;
            case kMp3SyncLost:
                // The decoder searches again on the next call. A stream goes on with its later
                // blocks; an event sound ends here.
                if (streaming_) continue;
                endInput();
                return done;
            case kMp3SyncEof:
                exhausted_ = true;
                return done;
            default:
                failed_ = true;
                return done;
        }
    }
    return done;
}

// The frame just decoded, into the sound's format.
void Mp3SoundDecoder::takeFrame(size_t bytes) {
    const Mp3FrameInfo& info = mpeg_.frameInfo();
    const size_t from = static_cast<size_t>(std::max(info.outputChannels, 1));
    const size_t to = static_cast<size_t>(format_.channels());
    const size_t frames = bytes / sizeof(int16_t) / from;
    pcmRead_ = 0;
    pcmFill_ = frames * to;
    if (static_cast<uint32_t>(info.outputRate) != format_.rate()) {
        std::fill_n(pcm_, pcmFill_, int16_t{0});
    } else if (from == 1 && to == 2) {
        for (size_t i = frames; i-- > 0;)
            pcm_[2 * i] = pcm_[2 * i + 1] = pcm_[i];
    } else if (from == 2 && to == 1) {
        for (size_t i = 0; i < frames; ++i)
            pcm_[i] = static_cast<int16_t>((pcm_[2 * i] + pcm_[2 * i + 1]) / 2);
    }
}

// Passes over whole frames of the data by their headers, without decoding, while they lie before
// what the skip leaves to decode. Only where the decoder holds nothing, so the data is at a frame.
uint32_t Mp3SoundDecoder::passOverFrames(uint32_t toSkip) {
    if (inputEnded_ || mpeg_.inputWanted() != Mp3Decoder::kInputSize) return 0;
    uint32_t skipped = 0;
    Mp3Header header;
    while (data_.size() - input_ >= 4 && parseMp3Header(data_.data() + input_, &header)) {
        const uint32_t samples = static_cast<uint32_t>(header.samplesPerFrame());
        const uint32_t bytes = static_cast<uint32_t>(header.frameBytes);
        const uint32_t decoded = 1 + kSettlingFrames + (kReservoirReach + bytes - 1) / bytes;
        const uint64_t kept = uint64_t{samples} * decoded + skipCount_;
        if (kept >= toSkip - skipped || static_cast<size_t>(header.frameBytes) > data_.size() - input_) break;
        input_ += static_cast<size_t>(header.frameBytes);
        skipped += samples;
    }
    return skipped;
}

bool Mp3SoundDecoder::feedMore() {
    if (inputEnded_) return false;
    const size_t count = std::min(mpeg_.inputWanted(), data_.size() - input_);
    if (count == 0) return false;
    input_ += mpeg_.feed(data_.data() + input_, count);
    return true;
}

void Mp3SoundDecoder::endOfStream() {
    if (!streaming_ || failed_ || inputEnded_) return;
    while (feedMore()) {
    }
    endInput();
}

void Mp3SoundDecoder::endInput() {
    mpeg_.endOfInput();
    inputEnded_ = true;
}

}  // namespace brainmark
