// Feeds arbitrary bytes to the MPEG audio decoder in pieces whose size the first byte chooses, with
// the options it chooses too (downsampling, 8-bit, mono, hook), and decodes to the end of input; every
// third call asks for float output.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "sound/mpeg/mpeg_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace brainmark;
    if (size < 1) return 0;
    const uint8_t settings = data[0];
    Mp3Options options;
    options.downsampling = (settings & 3) % 3;
    options.eightBit = settings & 4;
    options.mono = settings & 8;
    options.hook = settings & 16;
    const size_t piece = 1 + static_cast<size_t>(settings >> 5) * 373;
    ++data;
    --size;
    auto decoder = std::make_unique<Mp3Decoder>(options);
    std::vector<float> out(2 * 1152);
    size_t fed = 0;
    for (int call = 0; call < 100000; ++call) {
        size_t written = 0;
        const Mp3Status status = call % 3 == 2
                                     ? decoder->decodeFloat(out.data(), out.size(), &written)
                                     : decoder->decode(out.data(), out.size() * sizeof(float), &written);
        if (written) continue;
        if (status == kMp3SyncEof) break;
        if (fed < size) {
            const size_t count = piece < size - fed ? piece : size - fed;
            fed += decoder->feed(data + fed, count);
        } else {
            decoder->endOfInput();
        }
    }
    return 0;
}
