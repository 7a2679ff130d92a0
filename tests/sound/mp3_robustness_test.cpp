// Damaged input never crashes the decoder: random bytes, frames with valid headers and random bodies,
// truncated and bit-flipped streams all end in the decoder's own status codes.

#include <algorithm>
#include <set>

#include <gtest/gtest.h>

#include "tests/sound/mp3_fixture.h"

namespace brainmark {
namespace {

using namespace mp3test;

struct Random {
    uint32_t state;
    uint32_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
};

// Decodes everything in pieces of random size with every status checked; returns the frames decoded.
int decodeChecked(const std::vector<uint8_t>& stream, const Mp3Options& options, uint32_t seed) {
    static const std::set<Mp3Status> kExpected = {kMp3Success,      kMp3CrcError, kMp3NoMainData,
                                                  kMp3SyncSearched, kMp3SyncLost, kMp3SyncNeedData,
                                                  kMp3SyncEof};
    Random random{seed};
    Mp3Decoder decoder(options);
    std::vector<uint8_t> out(4 * 2 * 1152);
    size_t fed = 0;
    int frames = 0;
    for (int guard = 0; guard < 100000; ++guard) {
        size_t written = 0;
        const Mp3Status status = decoder.decode(out.data(), out.size(), &written);
        EXPECT_TRUE(kExpected.count(status)) << std::hex << status;
        if (written) {
            EXPECT_EQ(written, decoder.frameSamples() * (options.eightBit ? 1 : 2));
            ++frames;
            continue;
        }
        if (status == kMp3SyncEof) return frames;
        if (fed < stream.size()) {
            const size_t piece = std::min<size_t>(1 + random.next() % 3000, stream.size() - fed);
            fed += decoder.feed(stream.data() + fed, piece);
        } else {
            decoder.endOfInput();
        }
    }
    ADD_FAILURE() << "the decoder did not come to an end";
    return frames;
}

const Mp3Options kOptionSets[] = {{}, {1, false, true, false}, {2, true, false, true}};

TEST(Mp3Robustness, RandomBytes) {
    for (uint32_t seed = 1; seed <= 8; ++seed) {
        Random random{seed * 2654435761u};
        std::vector<uint8_t> bytes(40000);
        for (uint8_t& b : bytes)
            b = static_cast<uint8_t>(random.next() >> 24);
        for (const Mp3Options& options : kOptionSets)
            decodeChecked(bytes, options, seed);
    }
}

TEST(Mp3Robustness, ValidHeadersWithRandomBodies) {
    // Every version, rate and mode, with and without CRC: the frames synchronise, so the side
    // information, scale factors and Huffman data are read from noise.
    for (uint32_t seed = 1; seed <= 24; ++seed) {
        Random random{seed * 40503u};
        const uint32_t versions[] = {3, 2, 0};
        const uint32_t version = versions[seed % 3];
        const uint32_t word = 0xFFE20000u | version << 19 | (seed & 1 ? 0x10000u : 0u) |
                              (1 + seed % 14) << 12 | (seed / 3 % 3) << 10 | (seed % 4) << 6 |
                              (seed / 4 % 4) << 4;
        Mp3Header h;
        ASSERT_TRUE(parseMp3Header(word, &h));
        std::vector<uint8_t> stream;
        for (int f = 0; f < 60; ++f) {
            const size_t start = stream.size();
            stream.resize(start + static_cast<size_t>(h.frameBytes));
            for (size_t i = start + 4; i < stream.size(); ++i)
                stream[i] = static_cast<uint8_t>(random.next() >> 24);
            for (int i = 0; i < 4; ++i)
                stream[start + static_cast<size_t>(i)] = static_cast<uint8_t>(word >> (24 - 8 * i));
        }
        for (const Mp3Options& options : kOptionSets)
            EXPECT_GT(decodeChecked(stream, options, seed), 50) << std::hex << word;
    }
}

TEST(Mp3Robustness, TruncatedAndDamagedStreams) {
    SKIP_WITHOUT_LAME();
    TempDir dir;
    const std::vector<uint8_t> stream = lameEncode(dir, 22050, 2, "-m j -b 48", 0.6);
    ASSERT_FALSE(stream.empty());
    Random random{99};
    for (int trial = 0; trial < 40; ++trial) {
        std::vector<uint8_t> damaged(stream.begin(),
                                     stream.begin() + static_cast<long>(random.next() % stream.size()));
        if (trial % 2) {
            for (int flips = 0; flips < 20 && !damaged.empty(); ++flips)
                damaged[random.next() % damaged.size()] ^= static_cast<uint8_t>(1u << (random.next() % 8));
        }
        decodeChecked(damaged, kOptionSets[trial % 3], static_cast<uint32_t>(trial));
    }
}

}  // namespace
}  // namespace brainmark
