#include "sound/adpcm_decoder.h"

#include <algorithm>
#include <cstring>

namespace brainmark {
namespace {

// Step index changes by code magnitude, for code sizes 2 to 5.
constexpr int8_t kAdjust2[] = {-1, 2};
constexpr int8_t kAdjust3[] = {-1, -1, 2, 4};
constexpr int8_t kAdjust4[] = {-1, -1, -1, -1, 2, 4, 6, 8};
constexpr int8_t kAdjust5[] = {-1, -1, -1, -1, -1, -1, -1, -1, 1, 2, 4, 6, 8, 10, 13, 16};
constexpr const int8_t* kAdjust[] = {kAdjust2, kAdjust3, kAdjust4, kAdjust5};

constexpr uint32_t kHeaderBits = 16 + 6;
// Skipped frames that are decoded and dropped go through a scratch area of this many samples.
constexpr uint32_t kSkipSamples = 1024;

}  // namespace

const int16_t AdpcmDecoder::kSteps[kStepCount] = {
    7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767,
};

uint32_t AdpcmDecoder::BitReader::read(int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) {
        const uint64_t byte = position >> 3;
        const uint32_t bit = byte < data.size() ? (data[byte] >> (7 - (position & 7))) & 1 : 0;
        value = (value << 1) | bit;
        ++position;
    }
    return value;
}

void AdpcmDecoder::init(const SoundRecord& record, bool) {
    bits_ = BitReader{record.data, 0};
    channels_ = record.format.channels();
    codeBits_ = 0;
    frame_ = 0;
    std::fill(std::begin(predictor_), std::end(predictor_), 0);
    std::fill(std::begin(stepIndex_), std::end(stepIndex_), 0);
}

AdpcmDecoder::Place AdpcmDecoder::place() const {
    Place p;
    p.bit = bits_.position, p.codeBits = codeBits_, p.frame = frame_;
    std::copy(std::begin(predictor_), std::end(predictor_), p.predictor);
    std::copy(std::begin(stepIndex_), std::end(stepIndex_), p.stepIndex);
    return p;
}

bool AdpcmDecoder::mark() {
    marked_ = place();
    return true;
}

void AdpcmDecoder::rewind() {
    bits_.position = marked_.bit, codeBits_ = marked_.codeBits, frame_ = marked_.frame;
    std::copy(std::begin(marked_.predictor), std::end(marked_.predictor), predictor_);
    std::copy(std::begin(marked_.stepIndex), std::end(marked_.stepIndex), stepIndex_);
}

void AdpcmDecoder::readCodeSize() {
    codeBits_ = static_cast<int>(bits_.read(2)) + 2;
}

void AdpcmDecoder::decode(uint8_t* destination, uint32_t frames) {
    if (codeBits_ == 0) readCodeSize();
    if (!destination) {
        skip(frames);
        return;
    }
    // The mixer's scratch buffers are 16-bit storage, so the destination is aligned for samples.
    decodeFrames(reinterpret_cast<int16_t*>(destination), frames);
}

void AdpcmDecoder::decodeFrames(int16_t* out, uint32_t frames) {
    const int bits = codeBits_;
    const int8_t* adjust = kAdjust[bits - 2];
    const uint32_t signBit = 1u << (bits - 1);
    for (uint32_t f = 0; f < frames; ++f, ++frame_) {
        if (bits_.exhausted()) {
            // A stream cut short: silence, not the drift that zero codes would make.
            std::memset(out, 0, sizeof(int16_t) * channels_ * (frames - f));
            frame_ += frames - f;
            return;
        }
        const bool header = frame_ % kBlockFrames == 0;
        for (int c = 0; c < channels_; ++c) {
            if (header) {
                predictor_[c] = static_cast<int16_t>(bits_.read(16));
                stepIndex_[c] = std::min<int>(static_cast<int>(bits_.read(6)), kStepCount - 1);
            } else {
                const uint32_t code = bits_.read(bits);
                const uint32_t magnitude = code & (signBit - 1);
                const int32_t step = kSteps[stepIndex_[c]];
                int32_t delta = step >> (bits - 1);
                for (int k = 0; k < bits - 1; ++k) {
                    if (magnitude & (signBit >> (k + 1))) delta += step >> k;
                }
                predictor_[c] =
                    std::clamp(code & signBit ? predictor_[c] - delta : predictor_[c] + delta, -32768, 32767);
                stepIndex_[c] = std::clamp(stepIndex_[c] + adjust[magnitude], 0, kStepCount - 1);
            }
            *out++ = static_cast<int16_t>(predictor_[c]);
        }
    }
}

void AdpcmDecoder::skip(uint32_t frames) {
    // Whole blocks are passed over by their bit count, which keeps the place within a block; the rest
    // is decoded and dropped.
    const uint32_t blocks = frames / kBlockFrames;
    bits_.position += uint64_t{blocks} * channels_ *
                      (uint64_t{static_cast<uint32_t>(codeBits_)} * (kBlockFrames - 1) + kHeaderBits);
    frame_ += blocks * kBlockFrames;
    int16_t scratch[kSkipSamples];
    const uint32_t piece = kSkipSamples / static_cast<uint32_t>(channels_);
    for (uint32_t left = frames % kBlockFrames; left > 0;) {
        const uint32_t n = std::min(left, piece);
        decodeFrames(scratch, n);
        left -= n;
    }
}

}  // namespace brainmark
