#include "sound/sound_decoder.h"

#include "sound/adpcm_decoder.h"
#include "sound/mp3_sound_decoder.h"
#include "sound/uncompressed_decoder.h"

namespace brainmark {
namespace {

using DecoderFactory = std::unique_ptr<SoundDecoder> (*)();

template <typename Decoder>
std::unique_ptr<SoundDecoder> make() {
    return std::make_unique<Decoder>();
}

// By compression code.
constexpr DecoderFactory kFactories[] = {
    make<UncompressedDecoder>,  // 0
    make<AdpcmDecoder>,         // 1
    Mp3SoundDecoder::create,    // 2: MP3
    make<UncompressedDecoder>,  // 3: little-endian, read alike
};

}  // namespace

BlockPlay SoundDecoder::beginBlock(const SoundRecord& block, const StreamBlock& head) {
    init(block, head.resync);
    return BlockPlay{head.samples, 0};
}

std::unique_ptr<SoundDecoder> makeSoundDecoder(SoundFormat format) {
    const size_t code = static_cast<size_t>(format.compressionCode());
    if (code >= std::size(kFactories) || !kFactories[code]) return nullptr;
    return kFactories[code]();
}

}  // namespace brainmark
