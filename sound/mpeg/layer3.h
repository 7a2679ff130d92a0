#pragma once

#include <cstddef>
#include <cstdint>

#include "sound/mpeg/bit_reader.h"
#include "sound/mpeg/mpeg_header.h"

namespace brainmark {

namespace layer3 {

struct GranuleChannel {
    int part23Length = 0;
    int bigValues = 0;
    int globalGain = 0;
    int scalefacCompress = 0;
    bool windowSwitching = false;
    int blockType = 0;
    bool mixedBlock = false;
    int tableSelect[3] = {};
    int subblockGain[3] = {};
    int region0Count = 0;
    int region1Count = 0;
    bool preflag = false;
    int scalefacScale = 0;
    int count1Table = 0;
    bool empty = false;  // undecodable: its lines are all zero

    bool shortBlocks() const { return windowSwitching && blockType == 2; }
};

struct SideInfo {
    int mainDataBegin = 0;
    int scfsi[2] = {};
    GranuleChannel granule[2][2];
};

// Reads the side information that follows the header (and its CRC word). A granule whose big-values
// count is beyond 288 is marked empty.
void readSideInfo(BitReader& reader, const Mp3Header& header, SideInfo* info);

// Table lookups and start-up tables shared by every decoder; false when they could not be built.
bool prepareTables();

}  // namespace layer3

// The hybrid filter bank of Layer III up to its output of subband samples: scale factors, Huffman
// decoding and requantisation, stereo processing, reordering, alias reduction and the IMDCT with its
// overlap. It keeps the overlap of each channel between granules.
class Layer3Decoder {
  public:
    // Subband samples of one granule for the synthesis: [channel][subband][time slot], the time
    // slots padded to 20 so that the synthesis can take them four at a time.
    using Subbands = float[2][32][20];

    void reset();

    // Decodes granule gr of a frame whose main data starts at bit `start` of `mainData` (or, with
    // mainData null, as silence). outChannels is 1 with the mono option (averaged before the filter
    // bank); subbands is the number of subbands synthesised (32, 16 or 8).
    void decodeGranule(const Mp3Header& header, layer3::SideInfo& side, int gr, const uint8_t* mainData,
                       size_t mainBytes, uint64_t* bitPosition, int outChannels, int subbands, Subbands& out);

  private:
    struct ChannelState {
        int scalefac[3][13];  // long blocks use [0][0..21] through longScalefac
        int longScalefac[22];
        int isMax[22];       // the illegal intensity position of each band (MPEG-2 and 2.5)
        int isMaxShort[13];  // the same per short band
        alignas(16) float xr[576];
        int nonzero = 0;  // lines past this are zero
    };

    void readScalefactorsMpeg1(BitReader& reader, const layer3::SideInfo& side, int gr, int ch);
    void readScalefactorsLsf(BitReader& reader, const Mp3Header& header, layer3::GranuleChannel& g, int ch);
    void huffmanDecode(BitReader& reader, uint64_t end, const Mp3Header& header,
                       const layer3::GranuleChannel& g, int ch);
    void stereo(const Mp3Header& header, const layer3::SideInfo& side, int gr);
    void intensityLong(const Mp3Header& header, const layer3::GranuleChannel& g, int fromBand);
    void intensityShort(const Mp3Header& header, const layer3::GranuleChannel& g, int window, int fromBand);
    void intensityBand(const Mp3Header& header, const layer3::GranuleChannel& g, int start, int end, int pos,
                       int illegal);
    void reorder(const Mp3Header& header, const layer3::GranuleChannel& g, int ch);
    void hybrid(const layer3::GranuleChannel& g, int ch, int nonzero, int subbands, float out[32][20]);

    ChannelState channels[2];
    alignas(16) float overlap[2][32][18] = {};
};

}  // namespace brainmark
