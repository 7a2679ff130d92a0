#pragma once

#include <cstddef>
#include <cstdint>

#include "sound/mpeg/layer3.h"
#include "sound/mpeg/mpeg_header.h"
#include "sound/mpeg/synthesis.h"

namespace brainmark {

// The decoder's status codes. The top bit marks failures and warnings; the two "info" codes still
// deliver a frame of PCM.
using Mp3Status = uint32_t;
constexpr Mp3Status kMp3Success = 0x00000000;
constexpr Mp3Status kMp3BadParameter = 0xC0000001;
constexpr Mp3Status kMp3OutOfMemory = 0xC0000002;
constexpr Mp3Status kMp3InvalidHandle = 0xC0000003;
constexpr Mp3Status kMp3IoGeneric = 0x80010001;
constexpr Mp3Status kMp3IoOpenFailed = 0x80010002;
constexpr Mp3Status kMp3IoCloseFailed = 0x80010003;
constexpr Mp3Status kMp3IoReadError = 0x80010004;
constexpr Mp3Status kMp3CrcError = 0x41010001;
constexpr Mp3Status kMp3NoMainData = 0x41010002;
constexpr Mp3Status kMp3DecoderError = 0xC1010001;
constexpr Mp3Status kMp3WrongLayer = 0xC1010002;
constexpr Mp3Status kMp3BufferTooSmall = 0xC1010003;
constexpr Mp3Status kMp3SyncSearched = 0x81010001;
constexpr Mp3Status kMp3SyncLost = 0x81010002;
constexpr Mp3Status kMp3SyncNeedData = 0x81010003;
constexpr Mp3Status kMp3SyncEof = 0x81010004;

constexpr bool mp3Failed(Mp3Status status) {
    return (status & 0x80000000u) != 0;
}

// The library's own text for a status code; unknown codes are written out in hexadecimal into a
// buffer of the calling thread.
const char* describeMp3Status(Mp3Status status);

struct Mp3Options {
    int downsampling = 0;  // 0, 1 or 2: synthesise 32, 16 or 8 subbands
    bool eightBit = false;
    bool mono = false;
    bool hook = false;  // selects an extra processing step that does nothing
};

struct Mp3FrameInfo {
    int inputChannels = 0;
    int inputRate = 0;
    int outputChannels = 0;
    int outputRate = 0;
    int bitsPerSample = 0;
    bool crcError = false;
    bool lackedMainData = false;
};

// An MPEG-1, MPEG-2 and MPEG-2.5 Layer III decoder: the caller feeds compressed bytes, asks for one
// frame of PCM at a time and reacts to the status codes. It allocates nothing; hold it by value or
// allocate it where memory may run out.
class Mp3Decoder {
  public:
    static constexpr size_t kInputSize = 8192;
    static constexpr size_t kReservoirSize = 2048;

    explicit Mp3Decoder(const Mp3Options& options = {});
    Mp3Decoder(const Mp3Decoder&) = delete;
    Mp3Decoder& operator=(const Mp3Decoder&) = delete;

    // Back to the state after construction: no input, no reservoir, no sync, silent filters.
    void reset();

    // Copies as many bytes as the input has room for.
    size_t feed(const uint8_t* bytes, size_t count);
    size_t inputWanted() const { return kInputSize - bufferedBytes(); }
    // No more bytes will come: a complete last frame still decodes, then the stream ends with
    // "sync eof".
    void endOfInput() { inputEnded = true; }

    // Decodes at most one frame into interleaved PCM (16-bit signed, or 8-bit unsigned with that
    // option); bytesWritten is 0 unless the status delivers PCM.
    Mp3Status decode(void* out, size_t size, size_t* bytesWritten);
    // The same, with the synthesised samples as floats (full scale 1.0) before rounding.
    Mp3Status decodeFloat(float* out, size_t samples, size_t* samplesWritten);

    const Mp3FrameInfo& frameInfo() const { return info; }
    // Samples (all channels) one frame of the current stream gives; 0 before the first frame.
    size_t frameSamples() const;

  private:
    enum class Output { kPcm, kFloat };
    Mp3Status decodeFrame(void* out, size_t size, size_t* written, Output kind);
    Mp3Status synchronise();
    bool headerAt(uint64_t bit, Mp3Header* header) const;
    uint32_t bitsAt(uint64_t bit, int count) const;
    size_t bufferedBytes() const { return static_cast<size_t>(inputEnd - (inputBit >> 3)); }
    uint64_t bufferedBits() const { return inputEnd * 8 - inputBit; }
    void resetFrameDecoder();
    void appendMainData(uint64_t bit, size_t count);
    void writeOutput(size_t frames, int channels, void* out, Output kind) const;

    Mp3Options options;
    bool tablesReady = false;
    Mp3FrameInfo info;
    Mp3Status syncStatus = kMp3SyncSearched;
    bool inputEnded = false;
    Mp3Header header;
    uint32_t fixedBits = 0;  // sync, version, layer and rate of the stream in sync

    // The input ring: inputEnd counts the bytes ever fed, inputBit the bits ever consumed.
    uint8_t input[kInputSize];
    uint64_t inputEnd = 0;
    uint64_t inputBit = 0;

    // The bit reservoir, oldest byte first: this frame's main data and what earlier frames left.
    uint8_t reservoir[kReservoirSize];
    size_t reservoirFill = 0;

    Layer3Decoder layer3;
    Synthesis synthesis[2];
    alignas(16) float pcm[2][1152];
};

// The handle layer: a tagged record around a decoder, every entry point checking the tag first.
struct Mp3Handle;

Mp3Status mp3Create(Mp3Handle** handle, int downsampling, int eightBit, int mono, int hook);
Mp3Status mp3Destroy(Mp3Handle* handle);
Mp3Status mp3Reset(Mp3Handle* handle);
Mp3Status mp3Feed(Mp3Handle* handle, const uint8_t* bytes, size_t count, size_t* accepted);
Mp3Status mp3InputWanted(Mp3Handle* handle, size_t* bytes);
Mp3Status mp3EndOfInput(Mp3Handle* handle);
Mp3Status mp3Decode(Mp3Handle* handle, void* out, size_t size, size_t* written);
Mp3Status mp3FrameInfo(Mp3Handle* handle, Mp3FrameInfo* info);
// The handle layer's own description of a failed tag check.
const char* describeMp3HandleError();

}  // namespace brainmark
