#include "sound/mpeg/mpeg_decoder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "support/memory.h"

namespace brainmark {

bool parseMp3Header(uint32_t word, Mp3Header* header) {
    if ((word & 0xFFE00000) != 0xFFE00000) return false;
    const int versionBits = (word >> 19) & 3;
    const int layerBits = (word >> 17) & 3;
    const int bitrateIndex = (word >> 12) & 15;
    const int rateIndex = (word >> 10) & 3;
    if (versionBits == 1 || layerBits != 1 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
        return false;
    static const int kBitrates[2][15] = {
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
    };
    static const int kRates[3] = {44100, 48000, 32000};
    Mp3Header h;
    h.word = word;
    h.version = versionBits == 3   ? MpegVersion::kMpeg1
                : versionBits == 2 ? MpegVersion::kMpeg2
                                   : MpegVersion::kMpeg25;
    h.protectedByCrc = !(word & 0x10000);
    h.bitrateIndex = bitrateIndex;
    h.rateIndex = rateIndex;
    h.padding = (word >> 9) & 1;
    h.mode = (word >> 6) & 3;
    h.modeExtension = (word >> 4) & 3;
    h.bitrate = kBitrates[h.lsf() ? 1 : 0][bitrateIndex] * 1000;
    h.sampleRate = kRates[rateIndex] >> static_cast<int>(h.version);
    h.frameBytes = (h.lsf() ? 72 : 144) * h.bitrate / h.sampleRate + (h.padding ? 1 : 0);
    *header = h;
    return true;
}

namespace {

// CRC-16 with the polynomial 0x8005, most significant bit first.
uint16_t crc16(uint16_t crc, uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
        const bool top = ((crc >> 15) ^ (value >> i)) & 1;
        crc = static_cast<uint16_t>(crc << 1);
        if (top) crc ^= 0x8005;
    }
    return crc;
}

void hookStep() {}

}  // namespace

Mp3Decoder::Mp3Decoder(const Mp3Options& o) : options(o) {
    options.downsampling = std::clamp(options.downsampling, 0, 2);
    tablesReady = layer3::prepareTables();
    reset();
}

void Mp3Decoder::reset() {
    info = Mp3FrameInfo{};
    syncStatus = kMp3SyncSearched;
    inputEnded = false;
    header = Mp3Header{};
    fixedBits = 0;
    inputEnd = 0;
    inputBit = 0;
    resetFrameDecoder();
}

void Mp3Decoder::resetFrameDecoder() {
    reservoirFill = 0;
    std::memset(reservoir, 0, sizeof reservoir);
    layer3.reset();
    for (Synthesis& s : synthesis)
        s.reset();
}

size_t Mp3Decoder::feed(const uint8_t* bytes, size_t count) {
    const size_t accepted = std::min(count, inputWanted());
    for (size_t i = 0; i < accepted;) {
        const size_t at = static_cast<size_t>(inputEnd % kInputSize);
        const size_t run = std::min(accepted - i, kInputSize - at);
        std::memcpy(input + at, bytes + i, run);
        i += run;
        inputEnd += run;
    }
    return accepted;
}

uint32_t Mp3Decoder::bitsAt(uint64_t bit, int count) const {
    // Five bytes hold any 32 bits, whatever the bit offset.
    uint64_t word = 0;
    const uint64_t first = bit >> 3;
    for (int i = 0; i < 5; ++i) {
        const uint64_t at = first + static_cast<uint64_t>(i);
        word = word << 8 | (at < inputEnd ? input[at % kInputSize] : 0);
    }
    const int shift = 40 - static_cast<int>(bit & 7) - count;
    return static_cast<uint32_t>((word >> shift) & ((uint64_t{1} << count) - 1));
}

bool Mp3Decoder::headerAt(uint64_t bit, Mp3Header* h) const {
    return parseMp3Header(bitsAt(bit, 32), h);
}

size_t Mp3Decoder::frameSamples() const {
    if (!header.word) return 0;
    const int channels = options.mono ? 1 : header.channels();
    return static_cast<size_t>((header.samplesPerFrame() >> options.downsampling) * channels);
}

Mp3Status Mp3Decoder::synchronise() {
    const bool inSync = syncStatus == kMp3Success || syncStatus == kMp3SyncNeedData;
    Mp3Status status;
    const uint64_t end = inputEnd * 8;
    if (bufferedBits() < 32) {
        status = inSync ? kMp3SyncNeedData : kMp3SyncSearched;
    } else if (inSync) {
        Mp3Header h;
        if (!headerAt(inputBit, &h) || (h.word & Mp3Header::kFixedMask) != fixedBits) {
            status = kMp3SyncLost;
        } else {
            const uint64_t next = inputBit + static_cast<uint64_t>(h.frameBytes) * 8;
            if (next > end) {
                status = kMp3SyncNeedData;
            } else if (next + 32 > end) {
                status = kMp3Success;
            } else if ((bitsAt(next, 32) & Mp3Header::kFixedMask) != fixedBits) {
                status = kMp3SyncLost;
            } else {
                status = kMp3Success;
            }
            if (status == kMp3Success) header = h;
        }
    } else {
        // One bit at a time until a header whose frame is followed by an agreeing header. A frame
        // whose following header has not arrived waits for it, unless no more input will come: then
        // the complete last frame is accepted.
        status = kMp3SyncSearched;
        for (; inputBit + 32 <= end; ++inputBit) {
            Mp3Header h;
            if (!headerAt(inputBit, &h)) continue;
            const uint64_t next = inputBit + static_cast<uint64_t>(h.frameBytes) * 8;
            if (next > end) break;  // the frame is not complete yet
            if (next + 32 > end) {
                if (!inputEnded) break;
                header = h;
                fixedBits = h.word & Mp3Header::kFixedMask;
                status = kMp3Success;
                break;
            }
            const uint32_t following = bitsAt(next, 32);
            if ((following & Mp3Header::kFixedMask) == (h.word & Mp3Header::kFixedMask)) {
                header = h;
                fixedBits = h.word & Mp3Header::kFixedMask;
                status = kMp3Success;
                break;
            }
        }
    }
    if (inputEnded && (status == kMp3SyncSearched || status == kMp3SyncNeedData)) status = kMp3SyncEof;
    return status;
}

void Mp3Decoder::appendMainData(uint64_t bit, size_t count) {
    if (count > kReservoirSize) {
        bit += static_cast<uint64_t>(count - kReservoirSize) * 8;
        count = kReservoirSize;
    }
    if (reservoirFill + count > kReservoirSize) {
        const size_t drop = reservoirFill + count - kReservoirSize;
        std::memmove(reservoir, reservoir + drop, reservoirFill - drop);
        reservoirFill -= drop;
    }
    if (bit % 8 == 0) {
        // Byte-aligned frames (all real streams) copy in at most two runs of the ring.
        const size_t at = static_cast<size_t>((bit / 8) % kInputSize);
        const size_t run = std::min(count, kInputSize - at);
        std::memcpy(reservoir + reservoirFill, input + at, run);
        std::memcpy(reservoir + reservoirFill + run, input, count - run);
    } else {
        for (size_t i = 0; i < count; ++i, bit += 8)
            reservoir[reservoirFill + i] = static_cast<uint8_t>(bitsAt(bit, 8));
    }
    reservoirFill += count;
}

Mp3Status Mp3Decoder::decode(void* out, size_t size, size_t* bytesWritten) {
    return decodeFrame(out, size, bytesWritten, Output::kPcm);
}

Mp3Status Mp3Decoder::decodeFloat(float* out, size_t samples, size_t* samplesWritten) {
    size_t written = 0;
    const Mp3Status status = decodeFrame(out, samples * sizeof(float), &written, Output::kFloat);
    if (samplesWritten) *samplesWritten = written / sizeof(float);
    return status;
}

Mp3Status Mp3Decoder::decodeFrame(void* out, size_t size, size_t* written, Output kind) {
    if (written) *written = 0;
    if (syncStatus == kMp3SyncEof) return kMp3SyncEof;
    const Mp3Status sync = synchronise();
    syncStatus = sync;
    if (mp3Failed(sync)) {
        if (sync == kMp3SyncLost) resetFrameDecoder();
        return sync;
    }

    if (!tablesReady) return kMp3DecoderError;
    const int channelsIn = header.channels();
    const int channelsOut = options.mono ? 1 : channelsIn;
    const int subbands = 32 >> options.downsampling;
    const size_t samples = static_cast<size_t>(header.samplesPerFrame() >> options.downsampling) *
                           static_cast<size_t>(channelsOut);
    const size_t needed =
        kind == Output::kFloat ? samples * sizeof(float) : samples * (options.eightBit ? 1 : 2);
    if (!out || size < needed) return kMp3BufferTooSmall;

    // The CRC covers the last 16 header bits and the side information.
    uint64_t bit = inputBit + 32;
    bool crcError = false;
    uint16_t storedCrc = 0;
    if (header.protectedByCrc) {
        storedCrc = static_cast<uint16_t>(bitsAt(bit, 16));
        bit += 16;
    }
    uint8_t sideBytes[32];
    const int sideLength = header.sideInfoBytes();
    for (int i = 0; i < sideLength; ++i)
        sideBytes[i] = static_cast<uint8_t>(bitsAt(bit + static_cast<uint64_t>(i) * 8, 8));
    bit += static_cast<uint64_t>(sideLength) * 8;
    if (header.protectedByCrc) {
        uint16_t crc = crc16(0xFFFF, header.word & 0xFFFF, 16);
        for (int i = 0; i < sideLength; ++i)
            crc = crc16(crc, sideBytes[i], 8);
        crcError = crc != storedCrc;
    }
    layer3::SideInfo side;
    BitReader sideReader(sideBytes, static_cast<size_t>(sideLength));
    layer3::readSideInfo(sideReader, header, &side);
    if (crcError) {
        for (auto& granule : side.granule)
            for (layer3::GranuleChannel& g : granule)
                g.empty = true;
    }

    // Main data: this frame's bytes join the reservoir; decoding starts mainDataBegin bytes before them.
    const int headerBytes = 4 + (header.protectedByCrc ? 2 : 0) + sideLength;
    const size_t mainBytes = static_cast<size_t>(std::max(0, header.frameBytes - headerBytes));
    const size_t held = reservoirFill;
    appendMainData(bit, mainBytes);
    const bool lacksMainData = held < static_cast<size_t>(side.mainDataBegin);
    const uint8_t* mainData = nullptr;
    uint64_t mainBit = 0;
    if (!lacksMainData) {
        mainData = reservoir;
        mainBit =
            static_cast<uint64_t>(reservoirFill - mainBytes - static_cast<size_t>(side.mainDataBegin)) * 8;
    }

    for (int gr = 0; gr < header.granules(); ++gr) {
        alignas(16) Layer3Decoder::Subbands subbandSamples;
        layer3.decodeGranule(header, side, gr, mainData, reservoirFill, &mainBit, channelsOut, subbands,
                             subbandSamples);
        if (options.hook) hookStep();
        const size_t offset = static_cast<size_t>(gr) * (576 >> options.downsampling);
        for (int ch = 0; ch < channelsOut; ++ch)
            synthesis[ch].run(subbandSamples[ch], subbands, pcm[ch] + offset);
    }
    writeOutput(samples / static_cast<size_t>(channelsOut), channelsOut, out, kind);

    inputBit += static_cast<uint64_t>(header.frameBytes) * 8;
    info.inputChannels = channelsIn;
    info.inputRate = header.sampleRate;
    info.outputChannels = channelsOut;
    info.outputRate = header.sampleRate >> options.downsampling;
    info.bitsPerSample = options.eightBit ? 8 : 16;
    info.crcError = crcError;
    info.lackedMainData = lacksMainData;
    if (written) *written = needed;
    if (crcError) {
        reservoirFill = 0;
        return kMp3CrcError;
    }
    return lacksMainData ? kMp3NoMainData : kMp3Success;
}

// The channels are synthesised apart and interleaved here.
void Mp3Decoder::writeOutput(size_t frames, int channels, void* out, Output kind) const {
    if (kind == Output::kFloat) {
        float* f = static_cast<float*>(out);
        for (size_t i = 0; i < frames; ++i)
            for (int ch = 0; ch < channels; ++ch)
                *f++ = pcm[ch][i] * (1.0f / 32768);
        return;
    }
    if (options.eightBit) {
        uint8_t* p = static_cast<uint8_t*>(out);
        if (channels == 1) {
            toPcm8(pcm[0], p, frames);
            return;
        }
        for (size_t i = 0; i < frames; ++i) {
            *p++ = static_cast<uint8_t>((roundToPcm(pcm[0][i]) + 32768) >> 8);
            *p++ = static_cast<uint8_t>((roundToPcm(pcm[1][i]) + 32768) >> 8);
        }
        return;
    }
    if (channels == 1) {
        toPcm16(pcm[0], static_cast<int16_t*>(out), frames);
    } else {
        toPcm16Stereo(pcm[0], pcm[1], static_cast<int16_t*>(out), frames);
    }
}

const char* describeMp3Status(Mp3Status status) {
    switch (status) {
        case kMp3Success:
            return "(Mp3Ssc) success: no error";
        case kMp3BadParameter:
            return "(Mp3Ssc) error: at least one parameter is wrong";
        case kMp3OutOfMemory:
            return "(Mp3Ssc) error: not enough memory";
        case kMp3InvalidHandle:
            return "(Mp3Ssc) error: invalid handle";
        case kMp3IoGeneric:
            return "(Mp3Ssc) error: I/O - generic error";
        case kMp3IoOpenFailed:
            return "(Mp3Ssc) error: I/O - open failed";
        case kMp3IoCloseFailed:
            return "(Mp3Ssc) error: I/O - close failed";
        case kMp3IoReadError:
            return "(Mp3Ssc) error: I/O - read error";
        case kMp3CrcError:
            return "(Mp3Ssc) info: Decoder - CRC error";
        case kMp3NoMainData:
            return "(Mp3Ssc) info: Decoder - not enough main data present";
        case kMp3DecoderError:
            return "(Mp3Ssc) error: Decoder - generic error";
        case kMp3WrongLayer:
            return "(Mp3Ssc) error: Decoder - wrong MPEG layer";
        case kMp3BufferTooSmall:
            return "(Mp3Ssc) error: Decoder - buffer is too small";
        case kMp3SyncSearched:
            return "(Mp3Ssc) warning: Decoder - sync searched";
        case kMp3SyncLost:
            return "(Mp3Ssc) warning: Decoder - sync lost";
        case kMp3SyncNeedData:
            return "(Mp3Ssc) warning: Decoder - sync need data";
        case kMp3SyncEof:
            return "(Mp3Ssc) warning: Decoder - sync eof";
        default:
            break;
    }
    thread_local char text[40];
    std::snprintf(text, sizeof text, "(Mp3Ssc) unknown SSC (0x%.8x)", static_cast<unsigned>(status));
    return text;
}

// The handle: a tag, the decoder and the frame information the caller reads.
struct Mp3Handle {
    char tag[4];
    Mp3Decoder* decoder;
    Mp3FrameInfo* info;
};

namespace {

constexpr char kHandleTag[4] = {'s', 'i', 'r', '\0'};

bool valid(const Mp3Handle* handle) {
    return handle && std::memcmp(handle->tag, kHandleTag, 4) == 0 && handle->decoder && handle->info;
}

}  // namespace

Mp3Status mp3Create(Mp3Handle** handle, int downsampling, int eightBit, int mono, int hook) {
    if (!handle) return kMp3BadParameter;
    *handle = nullptr;
    if (downsampling < 0 || downsampling > 2) return kMp3BadParameter;
    void* record = systemAllocateZeroed(sizeof(Mp3Handle));
    void* decoderMemory = systemAllocate(sizeof(Mp3Decoder));
    void* infoMemory = systemAllocateZeroed(sizeof(Mp3FrameInfo));
    if (!record || !decoderMemory || !infoMemory) {
        systemFree(record);
        systemFree(decoderMemory);
        systemFree(infoMemory);
        return kMp3OutOfMemory;
    }
    Mp3Options options;
    options.downsampling = downsampling;
    options.eightBit = eightBit != 0;
    options.mono = mono != 0;
    options.hook = hook != 0;
    Mp3Handle* h = static_cast<Mp3Handle*>(record);
    std::memcpy(h->tag, kHandleTag, 4);
    h->decoder = new (decoderMemory) Mp3Decoder(options);
    h->info = new (infoMemory) Mp3FrameInfo();
    *handle = h;
    return kMp3Success;
}

Mp3Status mp3Destroy(Mp3Handle* handle) {
    if (!valid(handle)) return kMp3InvalidHandle;
    handle->decoder->~Mp3Decoder();
    systemFree(handle->decoder);
    systemFree(handle->info);
    std::memset(handle->tag, 0, 4);
    systemFree(handle);
    return kMp3Success;
}

Mp3Status mp3Reset(Mp3Handle* handle) {
    if (!valid(handle)) return kMp3InvalidHandle;
    handle->decoder->reset();
    *handle->info = Mp3FrameInfo{};
    return kMp3Success;
}

Mp3Status mp3Feed(Mp3Handle* handle, const uint8_t* bytes, size_t count, size_t* accepted) {
    if (!valid(handle)) return kMp3InvalidHandle;
    if (!accepted || (!bytes && count)) return kMp3BadParameter;
    *accepted = handle->decoder->feed(bytes, count);
    return kMp3Success;
}

Mp3Status mp3InputWanted(Mp3Handle* handle, size_t* bytes) {
    if (!valid(handle)) return kMp3InvalidHandle;
    if (!bytes) return kMp3BadParameter;
    *bytes = handle->decoder->inputWanted();
    return kMp3Success;
}

Mp3Status mp3EndOfInput(Mp3Handle* handle) {
    if (!valid(handle)) return kMp3InvalidHandle;
    handle->decoder->endOfInput();
    return kMp3Success;
}

Mp3Status mp3Decode(Mp3Handle* handle, void* out, size_t size, size_t* written) {
    if (!valid(handle)) return kMp3InvalidHandle;
    const Mp3Status status = handle->decoder->decode(out, size, written);
    *handle->info = handle->decoder->frameInfo();
    return status;
}

Mp3Status mp3FrameInfo(Mp3Handle* handle, Mp3FrameInfo* info) {
    if (!valid(handle)) return kMp3InvalidHandle;
    if (!info) return kMp3BadParameter;
    *info = *handle->info;
    return kMp3Success;
}

const char* describeMp3HandleError() {
    return "(mp3dec) error: invalid handle";
}

}  // namespace brainmark
