#include "sound/mpeg/layer3.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

#include "sound/mpeg/huffman.h"
#include "sound/mpeg/layer3_tables.h"

namespace brainmark {

using namespace layer3;

namespace {

constexpr int kLargestValue = 15 + 8191;  // the largest linbits value

// Four floats in one register (GCC and clang vector types: SIMD where the target has it, scalar code
// where it does not).
typedef float Lanes __attribute__((vector_size(16)));

struct Tables {
    float pow43[kLargestValue + 1];
    // The long IMDCT: 18 inputs to the 18 distinct outputs (9 of each half), [input][output].
    alignas(16) float imdctLong[18][20];
    alignas(16) float imdctShort[6][8];
    float window[4][36];  // by block type; 2 is the 12-point window in its first 12 entries
    float aliasCs[8];
    float aliasCa[8];
    float intensityMpeg1[16][2];
    float intensityLsf[2][32][2];
    bool ok = false;

    Tables() {
        using std::numbers::pi;
        for (int i = 0; i <= kLargestValue; ++i)
            pow43[i] = static_cast<float>(std::pow(static_cast<double>(i), 4.0 / 3.0));
        for (int k = 0; k < 18; ++k) {
            for (int j = 0; j < 18; ++j) {
                const int i = j < 9 ? j : j + 9;  // outputs 0..8 and 18..26
                imdctLong[k][j] = static_cast<float>(std::cos(pi / 72 * (2 * i + 19) * (2 * k + 1)));
            }
            imdctLong[k][18] = imdctLong[k][19] = 0;
        }
        for (int k = 0; k < 6; ++k) {
            for (int j = 0; j < 6; ++j) {
                const int i = j < 3 ? j : j + 3;  // outputs 0..2 and 6..8
                imdctShort[k][j] = static_cast<float>(std::cos(pi / 24 * (2 * i + 7) * (2 * k + 1)));
            }
            imdctShort[k][6] = imdctShort[k][7] = 0;
        }
        for (int i = 0; i < 36; ++i) {
            window[0][i] = static_cast<float>(std::sin(pi / 36 * (i + 0.5)));
            window[1][i] = i < 18   ? window[0][i]
                           : i < 24 ? 1.0f
                           : i < 30 ? static_cast<float>(std::sin(pi / 12 * (i - 18 + 0.5)))
                                    : 0.0f;
            window[3][i] = i < 6    ? 0.0f
                           : i < 12 ? static_cast<float>(std::sin(pi / 12 * (i - 6 + 0.5)))
                           : i < 18 ? 1.0f
                                    : window[0][i];
            window[2][i] = i < 12 ? static_cast<float>(std::sin(pi / 12 * (i + 0.5))) : 0.0f;
        }
        for (int i = 0; i < 8; ++i) {
            const double c = kAliasCoefficients[i];
            aliasCs[i] = static_cast<float>(1 / std::sqrt(1 + c * c));
            aliasCa[i] = static_cast<float>(c / std::sqrt(1 + c * c));
        }
        // MPEG-1 intensity positions: the left share tan(p pi / 12) / (1 + tan), the right 1 / (1 + tan).
        for (int p = 0; p < 16; ++p) {
            if (p == 6) {
                intensityMpeg1[p][0] = 1;
                intensityMpeg1[p][1] = 0;
                continue;
            }
            const double k = std::tan(p * pi / 12);
            intensityMpeg1[p][0] = static_cast<float>(k / (1 + k));
            intensityMpeg1[p][1] = static_cast<float>(1 / (1 + k));
        }
        // MPEG-2 and 2.5: odd positions scale the left channel by io^((p + 1) / 2), even ones the right
        // by io^(p / 2), io being 2^-1/4 or 2^-1/2 by the intensity scale.
        for (int scale = 0; scale < 2; ++scale) {
            const double io = std::pow(2.0, -(scale + 1) / 4.0);
            for (int p = 0; p < 32; ++p) {
                const double k = std::pow(io, (p + 1) / 2);
                intensityLsf[scale][p][0] = static_cast<float>(p % 2 ? k : 1.0);
                intensityLsf[scale][p][1] = static_cast<float>(p % 2 || p == 0 ? 1.0 : std::pow(io, p / 2));
            }
        }
        ok = buildHuffmanTables();
    }
};

const Tables& tables() {
    static const Tables instance;
    return instance;
}

// 2^(quarterSteps / 4)
float quarterPower(int quarterSteps) {
    return std::exp2(static_cast<float>(quarterSteps) * 0.25f);
}

// A magnitude with the sign bit that follows it in the stream, read only when the value is not 0.
// Signs are random, so the sign goes into the float's top bit without a branch.
inline float signedValue(BitReader& reader, float magnitude, bool hasSign) {
    const uint32_t sign = reader.peek(1) & static_cast<uint32_t>(hasSign);
    reader.skip(static_cast<int>(hasSign));
    return std::bit_cast<float>(std::bit_cast<uint32_t>(magnitude) ^ sign << 31);
}

}  // namespace

namespace layer3 {

bool prepareTables() {
    return tables().ok;
}

void readSideInfo(BitReader& reader, const Mp3Header& header, SideInfo* info) {
    const int channels = header.channels();
    *info = SideInfo{};
    reader.refill();
    if (header.lsf()) {
        info->mainDataBegin = static_cast<int>(reader.read(8));
        reader.read(channels == 1 ? 1 : 2);
    } else {
        info->mainDataBegin = static_cast<int>(reader.read(9));
        reader.read(channels == 1 ? 5 : 3);
        for (int ch = 0; ch < channels; ++ch)
            info->scfsi[ch] = static_cast<int>(reader.read(4));
    }
    for (int gr = 0; gr < header.granules(); ++gr) {
        for (int ch = 0; ch < channels; ++ch) {
            GranuleChannel& g = info->granule[gr][ch];
            reader.refill();
            g.part23Length = static_cast<int>(reader.read(12));
            g.bigValues = static_cast<int>(reader.read(9));
            g.globalGain = static_cast<int>(reader.read(8));
            g.scalefacCompress = static_cast<int>(reader.read(header.lsf() ? 9 : 4));
            g.windowSwitching = reader.read(1) != 0;
            reader.refill();
            if (g.windowSwitching) {
                g.blockType = static_cast<int>(reader.read(2));
                g.mixedBlock = reader.read(1) != 0;
                g.tableSelect[0] = static_cast<int>(reader.read(5));
                g.tableSelect[1] = static_cast<int>(reader.read(5));
                for (int w = 0; w < 3; ++w)
                    g.subblockGain[w] = static_cast<int>(reader.read(3));
                // Implied region counts: region 1 runs to the end of the big values.
                g.region0Count = g.blockType == 2 && !g.mixedBlock ? 8 : 7;
                g.region1Count = 20 - g.region0Count;
                if (g.blockType != 2) g.mixedBlock = false;
            } else {
                for (int r = 0; r < 3; ++r)
                    g.tableSelect[r] = static_cast<int>(reader.read(5));
                g.region0Count = static_cast<int>(reader.read(4));
                g.region1Count = static_cast<int>(reader.read(3));
            }
            if (!header.lsf()) g.preflag = reader.read(1) != 0;
            g.scalefacScale = static_cast<int>(reader.read(1));
            g.count1Table = static_cast<int>(reader.read(1));
            if (g.bigValues > 288) g.empty = true;
        }
    }
}

}  // namespace layer3

void Layer3Decoder::reset() {
    std::memset(overlap, 0, sizeof overlap);
    for (ChannelState& c : channels) {
        std::memset(c.scalefac, 0, sizeof c.scalefac);
        std::memset(c.longScalefac, 0, sizeof c.longScalefac);
    }
}

void Layer3Decoder::readScalefactorsMpeg1(BitReader& reader, const SideInfo& side, int gr, int ch) {
    const GranuleChannel& g = side.granule[gr][ch];
    ChannelState& c = channels[ch];
    const int slen1 = kSlen[0][g.scalefacCompress];
    const int slen2 = kSlen[1][g.scalefacCompress];
    reader.refill();
    if (g.shortBlocks()) {
        int sfb = 0;
        if (g.mixedBlock) {
            for (; sfb < 8; ++sfb)
                c.longScalefac[sfb] = static_cast<int>(reader.read(slen1));
            sfb = 3;
        }
        for (; sfb < 12; ++sfb) {
            const int slen = sfb < 6 ? slen1 : slen2;
            reader.refill();
            for (int w = 0; w < 3; ++w)
                c.scalefac[w][sfb] = static_cast<int>(reader.read(slen));
        }
        for (int w = 0; w < 3; ++w)
            c.scalefac[w][12] = 0;
        return;
    }
    static const int kGroupStart[5] = {0, 6, 11, 16, 21};
    for (int group = 0; group < 4; ++group) {
        if (gr == 1 && (side.scfsi[ch] >> (3 - group) & 1)) continue;  // granule 0's values stay
        const int slen = group < 2 ? slen1 : slen2;
        reader.refill();
        for (int sfb = kGroupStart[group]; sfb < kGroupStart[group + 1]; ++sfb)
            c.longScalefac[sfb] = static_cast<int>(reader.read(slen));
    }
    c.longScalefac[21] = 0;
}

void Layer3Decoder::readScalefactorsLsf(BitReader& reader, const Mp3Header& header, GranuleChannel& g,
                                        int ch) {
    ChannelState& c = channels[ch];
    int slen[4] = {};
    int row = 0;
    const int sfc = g.scalefacCompress;
    g.preflag = false;
    if (ch == 1 && header.intensityStereo()) {
        const int isfc = sfc >> 1;
        if (isfc < 180) {
            slen[0] = isfc / 36;
            slen[1] = isfc % 36 / 6;
            slen[2] = isfc % 36 % 6;
            row = 3;
        } else if (isfc < 244) {
            const int s = isfc - 180;
            slen[0] = (s & 63) >> 4;
            slen[1] = (s & 15) >> 2;
            slen[2] = s & 3;
            row = 4;
        } else {
            const int s = isfc - 244;
            slen[0] = s / 3;
            slen[1] = s % 3;
            row = 5;
        }
    } else if (sfc < 400) {
        slen[0] = (sfc >> 4) / 5;
        slen[1] = (sfc >> 4) % 5;
        slen[2] = (sfc & 15) >> 2;
        slen[3] = sfc & 3;
    } else if (sfc < 500) {
        const int s = sfc - 400;
        slen[0] = (s >> 2) / 5;
        slen[1] = (s >> 2) % 5;
        slen[2] = s & 3;
        row = 1;
    } else {
        const int s = sfc - 500;
        slen[0] = s / 3;
        slen[1] = s % 3;
        row = 2;
        g.preflag = true;
    }
    const int kind = g.shortBlocks() ? (g.mixedBlock ? 2 : 1) : 0;
    const uint8_t* counts = kPartitionBands[row][kind];
    // Long bands first (all of them, or the mixed block's first six), then short bands window by window.
    int longBands = kind == 0 ? 22 : kind == 2 ? 6 : 0;
    int slot = 0;
    for (int p = 0; p < 4; ++p) {
        // A band without scale-factor bits has no illegal position: its position 0 is intensity.
        const int max = slen[p] ? (1 << slen[p]) - 1 : -1;
        for (int i = 0; i < counts[p]; ++i, ++slot) {
            reader.refill();
            const int value = static_cast<int>(reader.read(slen[p]));
            if (slot < longBands) {
                c.longScalefac[slot] = value;
                c.isMax[slot] = max;
            } else {
                const int n = slot - longBands;
                const int sfb = n / 3 + (kind == 2 ? 3 : 0);
                if (sfb < 13) {
                    c.scalefac[n % 3][sfb] = value;
                    c.isMaxShort[sfb] = max;
                }
            }
        }
    }
    // Bands past the partitions have no scale factor.
    if (kind == 0) {
        for (; slot < 22; ++slot) {
            c.longScalefac[slot] = 0;
            c.isMax[slot] = -1;
        }
    } else {
        for (int n = slot - longBands; n < 39; ++n) {
            const int sfb = n / 3 + (kind == 2 ? 3 : 0);
            if (sfb < 13) {
                c.scalefac[n % 3][sfb] = 0;
                c.isMaxShort[sfb] = -1;
            }
        }
    }
}

namespace {

// The bands of a granule in the order the Huffman data runs, each with its last line + 1 and its
// requantisation step.
struct BandOrder {
    int end[40];
    float scale[40];
    int count = 0;
};

void bandOrder(const BandStarts& bands, const GranuleChannel& g, const int longScalefac[22],
               const int scalefac[3][13], BandOrder* order) {
    const int shift = 2 * (1 + g.scalefacScale);  // quarter steps per scale-factor unit
    const int base = g.globalGain - 210;
    order->count = 0;
    int line = 0;
    auto add = [&](int width, int quarterSteps) {
        line += width;
        order->end[order->count] = line;
        order->scale[order->count] = quarterPower(quarterSteps);
        ++order->count;
    };
    if (!g.shortBlocks()) {
        for (int sfb = 0; sfb < 22; ++sfb) {
            const int sf = longScalefac[sfb] + (g.preflag ? kPretab[sfb] : 0);
            add(bands.longStart[sfb + 1] - bands.longStart[sfb], base - shift * sf);
        }
        return;
    }
    int firstShort = 0;
    if (g.mixedBlock) {
        // The first two subbands (36 lines) are long bands, the short bands start where 3 windows of
        // them reach line 36.
        int sfb = 0;
        for (; bands.longStart[sfb + 1] <= 36; ++sfb) {
            const int sf = longScalefac[sfb] + (g.preflag ? kPretab[sfb] : 0);
            add(bands.longStart[sfb + 1] - bands.longStart[sfb], base - shift * sf);
        }
        firstShort = 3;
    }
    for (int sfb = firstShort; sfb < 13; ++sfb) {
        const int width = bands.shortStart[sfb + 1] - bands.shortStart[sfb];
        for (int w = 0; w < 3; ++w)
            add(width, base - 8 * g.subblockGain[w] - shift * scalefac[w][sfb]);
    }
}

}  // namespace

void Layer3Decoder::huffmanDecode(BitReader& reader, uint64_t end, const Mp3Header& header,
                                  const GranuleChannel& g, int ch) {
    const Tables& t = tables();
    ChannelState& c = channels[ch];
    float* xr = c.xr;
    const BandStarts& bands = kBandStarts[header.rateTable()];
    BandOrder order;
    bandOrder(bands, g, c.longScalefac, c.scalefac, &order);

    // Region boundaries in lines.
    const int bigEnd = g.bigValues * 2;
    int region1;
    int region2;
    if (g.shortBlocks()) {
        region1 = g.mixedBlock ? 36 : bands.shortStart[3] * 3;
        region2 = 576;
    } else if (g.windowSwitching) {
        region1 = bands.longStart[8];
        region2 = 576;
    } else {
        region1 = bands.longStart[std::min(g.region0Count + 1, 22)];
        region2 = bands.longStart[std::min(g.region0Count + g.region1Count + 2, 22)];
    }
    const int regionEnd[3] = {std::min(region1, bigEnd), std::min(region2, bigEnd), bigEnd};

    int line = 0;
    int band = 0;
    for (int r = 0; r < 3; ++r) {
        const HuffmanLookup& table = bigValueTable(g.tableSelect[r]);
        const int stop = std::max(regionEnd[r], line);
        if (table.rootBits == 0) {
            for (; line < stop; ++line)
                xr[line] = 0;
            while (band < order.count - 1 && order.end[band] <= line)
                ++band;
            continue;
        }
        const int linbits = table.linbits;
        while (line < stop) {
            while (order.end[band] <= line)
                ++band;
            const float scale = order.scale[band];
            reader.refill();
            const uint32_t symbol = table.decode(reader);
            int x = static_cast<int>(symbol >> 4);
            int y = static_cast<int>(symbol & 15);
            if (linbits) {
                if (x == 15) x += static_cast<int>(reader.read(linbits));
                reader.refill();
            }
            const float vx = signedValue(reader, t.pow43[x] * scale, x != 0);
            if (linbits) {
                if (y == 15) y += static_cast<int>(reader.read(linbits));
                reader.refill();
            }
            const float vy = signedValue(reader, t.pow43[y] * scale, y != 0);
            xr[line] = vx;
            xr[line + 1] = vy;
            line += 2;
        }
    }

    // The count1 region: quadruples of -1, 0 or 1 until the granule's bits run out.
    const HuffmanLookup& quad = count1Table(g.count1Table);
    while (line <= 572 && reader.position() < end) {
        reader.refill();
        const uint32_t symbol = quad.decode(reader);
        float* x = xr + line;
        for (int i = 0; i < 4; ++i) {
            while (order.end[band] <= line + i)
                ++band;
            const bool set = symbol >> (3 - i) & 1;
            x[i] = signedValue(reader, set ? order.scale[band] : 0.0f, set);
        }
        if (reader.position() > end) {
            // A quadruple cut short by the end of the granule's bits is not part of it.
            x[0] = x[1] = x[2] = x[3] = 0;
            break;
        }
        line += 4;
    }
    if (line < 576) std::memset(xr + line, 0, sizeof(float) * static_cast<size_t>(576 - line));
    c.nonzero = line;
}

// Intensity stereo: the left channel carries the sum, the right channel's scale factors its position.
void Layer3Decoder::intensityBand(const Mp3Header& header, const GranuleChannel& g, int start, int end,
                                  int pos, int illegal) {
    const Tables& t = tables();
    float* left = channels[0].xr;
    float* right = channels[1].xr;
    // MPEG-1 position 7 means none; the positions above it that a 4-bit scale factor can hold follow the
    // tangent rule like 0 to 6, as libmpg123 reads them.
    if (pos < 0 || (header.lsf() ? pos == illegal : pos == 7)) {
        if (header.msStereo()) {
            constexpr float kHalfRoot = 0.70710678118654752f;
            for (int i = start; i < end; ++i) {
                const float m = left[i];
                const float s = right[i];
                left[i] = (m + s) * kHalfRoot;
                right[i] = (m - s) * kHalfRoot;
            }
        }
        return;
    }
    float kl;
    float kr;
    if (header.lsf()) {
        const int scale = g.scalefacCompress & 1;
        kl = t.intensityLsf[scale][pos & 31][0];
        kr = t.intensityLsf[scale][pos & 31][1];
    } else {
        kl = t.intensityMpeg1[pos & 15][0];
        kr = t.intensityMpeg1[pos & 15][1];
    }
    for (int i = start; i < end; ++i) {
        const float x = left[i];
        left[i] = x * kl;
        right[i] = x * kr;
    }
}

void Layer3Decoder::stereo(const Mp3Header& header, const SideInfo& side, int gr) {
    float* left = channels[0].xr;
    float* right = channels[1].xr;
    const int bound = std::max(channels[0].nonzero, channels[1].nonzero);
    if (!header.intensityStereo()) {
        if (header.msStereo()) {
            constexpr float kHalfRoot = 0.70710678118654752f;
            for (int i = 0; i < bound; ++i) {
                const float m = left[i];
                const float s = right[i];
                left[i] = (m + s) * kHalfRoot;
                right[i] = (m - s) * kHalfRoot;
            }
        }
        channels[0].nonzero = channels[1].nonzero = bound;
        return;
    }

    // With intensity stereo, bands above the right channel's last nonzero line take their position
    // from its scale factors; bands below are mid/side or plain stereo.
    const GranuleChannel& g = side.granule[gr][1];
    const BandStarts& bands = kBandStarts[header.rateTable()];
    const ChannelState& r = channels[1];
    const int mpeg1Illegal = 7;
    auto lastNonzero = [&](int start, int end) {
        for (int i = end - 1; i >= start; --i)
            if (right[i] != 0) return true;
        return false;
    };
    if (!g.shortBlocks()) {
        int from = 0;
        for (int sfb = 21; sfb >= 0; --sfb) {
            if (lastNonzero(bands.longStart[sfb], bands.longStart[sfb + 1])) {
                from = sfb + 1;
                break;
            }
        }
        for (int sfb = 0; sfb < 22; ++sfb) {
            int pos = -1;
            int illegal = mpeg1Illegal;
            if (sfb >= from) {
                // Band 21 has no scale factor of its own and follows band 20.
                const int source = sfb == 21 ? 20 : sfb;
                pos = sfb == 21 && from > 20 ? -1 : r.longScalefac[source];
                if (header.lsf()) illegal = r.isMax[source];
            }
            intensityBand(header, g, bands.longStart[sfb], bands.longStart[sfb + 1], pos, illegal);
        }
    } else {
        // Short bands in the Huffman order: band by band, the three windows one after another.
        const int firstShort = g.mixedBlock ? 3 : 0;
        int line = 0;
        int longFrom = 0;
        int longBands = 0;
        if (g.mixedBlock) {
            while (bands.longStart[longBands + 1] <= 36)
                ++longBands;
            line = bands.longStart[longBands];
        }
        int shortStart[13][3];
        int from[3] = {firstShort, firstShort, firstShort};
        bool anyShort = false;
        for (int sfb = firstShort; sfb < 13; ++sfb) {
            const int width = bands.shortStart[sfb + 1] - bands.shortStart[sfb];
            for (int w = 0; w < 3; ++w) {
                shortStart[sfb][w] = line;
                if (lastNonzero(line, line + width)) {
                    from[w] = sfb + 1;
                    anyShort = true;
                }
                line += width;
            }
        }
        if (g.mixedBlock) {
            longFrom = longBands;
            if (!anyShort) {
                longFrom = 0;
                for (int sfb = longBands - 1; sfb >= 0; --sfb) {
                    if (lastNonzero(bands.longStart[sfb], bands.longStart[sfb + 1])) {
                        longFrom = sfb + 1;
                        break;
                    }
                }
            }
            for (int sfb = 0; sfb < longBands; ++sfb) {
                const int pos = sfb >= longFrom ? r.longScalefac[sfb] : -1;
                const int illegal = header.lsf() ? r.isMax[sfb] : mpeg1Illegal;
                intensityBand(header, g, bands.longStart[sfb], bands.longStart[sfb + 1], pos, illegal);
            }
        }
        for (int sfb = firstShort; sfb < 13; ++sfb) {
            const int width = bands.shortStart[sfb + 1] - bands.shortStart[sfb];
            for (int w = 0; w < 3; ++w) {
                int pos = -1;
                int illegal = mpeg1Illegal;
                if (sfb >= from[w]) {
                    const int source = sfb == 12 ? 11 : sfb;
                    pos = sfb == 12 && from[w] > 11 ? -1 : r.scalefac[w][source];
                    if (header.lsf()) illegal = r.isMaxShort[source];
                }
                intensityBand(header, g, shortStart[sfb][w], shortStart[sfb][w] + width, pos, illegal);
            }
        }
    }
    channels[0].nonzero = channels[1].nonzero = std::max(bound, channels[0].nonzero);
}

void Layer3Decoder::reorder(const Mp3Header& header, const GranuleChannel& g, int ch) {
    float* xr = channels[ch].xr;
    if (!g.shortBlocks()) return;
    const BandStarts& bands = kBandStarts[header.rateTable()];
    int sfb = 0;
    int line = 0;
    if (g.mixedBlock) {
        sfb = 3;
        line = bands.shortStart[3] * 3;
    }
    float copy[576];
    const int start = line;
    std::memcpy(copy + start, xr + start, sizeof(float) * static_cast<size_t>(576 - start));
    int& nonzero = channels[ch].nonzero;
    int reach = nonzero;
    for (; sfb < 13; ++sfb) {
        const int first = bands.shortStart[sfb];
        const int width = bands.shortStart[sfb + 1] - first;
        // A band's lines spread over three times its width: the bound moves to the band's end.
        if (line < nonzero) reach = 3 * bands.shortStart[sfb + 1];
        for (int w = 0; w < 3; ++w) {
            for (int f = 0; f < width; ++f)
                xr[3 * (first + f) + w] = copy[line + f];
            line += width;
        }
    }
    nonzero = std::max(nonzero, reach);
}

void Layer3Decoder::hybrid(const GranuleChannel& g, int ch, int nonzero, int subbands, float out[32][20]) {
    const Tables& t = tables();
    float* xr = channels[ch].xr;

    // Alias reduction between neighbouring long-block subbands.
    int aliasBands = subbands;
    if (g.shortBlocks()) aliasBands = g.mixedBlock ? std::min(2, subbands) : 0;
    const int reach = std::min(aliasBands, (nonzero + 8) / 18 + 1);
    for (int sb = 1; sb < reach; ++sb) {
        float* p = xr + sb * 18;
        for (int i = 0; i < 8; ++i) {
            const float a = p[-1 - i];
            const float b = p[i];
            p[-1 - i] = a * t.aliasCs[i] - b * t.aliasCa[i];
            p[i] = b * t.aliasCs[i] + a * t.aliasCa[i];
        }
    }
    if (reach > 1) nonzero = std::max(nonzero, std::min(576, reach * 18));

    const int activeBands = std::min(subbands, (nonzero + 17) / 18);
    for (int sb = 0; sb < subbands; ++sb) {
        float* prev = overlap[ch][sb];
        float result[18];
        if (sb >= activeBands) {
            // Nothing new in this subband: only the overlap of the last granule sounds.
            for (int i = 0; i < 18; ++i) {
                result[i] = prev[i];
                prev[i] = 0;
            }
        } else if (g.shortBlocks() && !(g.mixedBlock && sb < 2)) {
            const float* in = xr + sb * 18;
            const float* win = t.window[2];
            float frame[36] = {};
            for (int w = 0; w < 3; ++w) {
                Lanes low = {};
                Lanes high = {};
                for (int k = 0; k < 6; ++k) {
                    const float x = in[3 * k + w];
                    Lanes row[2];
                    std::memcpy(row, t.imdctShort[k], sizeof row);
                    low += row[0] * x;
                    high += row[1] * x;
                }
                // Lanes 0..2 are outputs 0..2 (3..5 their negated mirror), lanes 3..5 outputs 6..8
                // (9..11 their mirror).
                const float acc[6] = {low[0], low[1], low[2], low[3], high[0], high[1]};
                float* f = frame + 6 + 6 * w;
                for (int i = 0; i < 3; ++i) {
                    f[i] += acc[i] * win[i];
                    f[5 - i] -= acc[i] * win[5 - i];
                    f[6 + i] += acc[3 + i] * win[6 + i];
                    f[11 - i] += acc[3 + i] * win[11 - i];
                }
            }
            for (int i = 0; i < 18; ++i) {
                result[i] = frame[i] + prev[i];
                prev[i] = frame[18 + i];
            }
        } else {
            const float* in = xr + sb * 18;
            const int type = g.windowSwitching && !(g.mixedBlock && sb < 2) ? g.blockType : 0;
            const float* win = t.window[type == 2 ? 0 : type];
            alignas(16) float acc[20] = {};
            for (int k = 0; k < 18; ++k) {
                const float x = in[k];
                for (int j = 0; j < 20; ++j)
                    acc[j] += x * t.imdctLong[k][j];
            }
            for (int i = 0; i < 9; ++i) {
                result[i] = acc[i] * win[i] + prev[i];
                result[17 - i] = -acc[i] * win[17 - i] + prev[17 - i];
                prev[i] = acc[9 + i] * win[18 + i];
                prev[17 - i] = acc[9 + i] * win[35 - i];
            }
        }
        // Frequency inversion: odd subbands have every other sample negated.
        if (sb & 1) {
            for (int i = 1; i < 18; i += 2)
                result[i] = -result[i];
        }
        for (int i = 0; i < 18; ++i)
            out[sb][i] = result[i];
        out[sb][18] = out[sb][19] = 0;
    }
}

void Layer3Decoder::decodeGranule(const Mp3Header& header, SideInfo& side, int gr, const uint8_t* mainData,
                                  size_t mainBytes, uint64_t* bitPosition, int outChannels, int subbands,
                                  Subbands& out) {
    const int channelsIn = header.channels();
    for (int ch = 0; ch < channelsIn; ++ch) {
        GranuleChannel& g = side.granule[gr][ch];
        ChannelState& c = channels[ch];
        const uint64_t start = *bitPosition;
        const uint64_t end = start + static_cast<uint64_t>(g.part23Length);
        *bitPosition = end;
        if (!mainData || g.empty) {
            std::memset(c.xr, 0, sizeof c.xr);
            c.nonzero = 0;
            continue;
        }
        BitReader reader(mainData, mainBytes, start);
        if (header.lsf()) {
            readScalefactorsLsf(reader, header, g, ch);
        } else {
            readScalefactorsMpeg1(reader, side, gr, ch);
        }
        huffmanDecode(reader, end, header, g, ch);
    }
    if (channelsIn == 2) stereo(header, side, gr);
    for (int ch = 0; ch < channelsIn; ++ch)
        reorder(header, side.granule[gr][ch], ch);
    if (channelsIn == 2 && outChannels == 1) {
        float* left = channels[0].xr;
        const float* right = channels[1].xr;
        const int bound = std::max(channels[0].nonzero, channels[1].nonzero);
        for (int i = 0; i < bound; ++i)
            left[i] = (left[i] + right[i]) * 0.5f;
        channels[0].nonzero = bound;
    }
    for (int ch = 0; ch < outChannels; ++ch)
        hybrid(side.granule[gr][ch], ch, channels[ch].nonzero, subbands, out[ch]);
}

}  // namespace brainmark
