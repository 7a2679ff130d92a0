#pragma once

#include <cstdint>

// The published tables of Layer III, as the ISO/IEC 11172-3 and 13818-3 annexes give them, and the
// tables computed from them once at start-up.
namespace brainmark::layer3 {

// Scale-factor band starts (line numbers) of long and short blocks, indexed by the rate table of the
// header (MPEG-1 44.1, 48, 32 kHz; MPEG-2 22.05, 24, 16 kHz; MPEG-2.5 11.025, 12, 8 kHz).
struct BandStarts {
    int16_t longStart[23];
    int16_t shortStart[14];
};
extern const BandStarts kBandStarts[9];

extern const uint8_t kPretab[22];

// The lengths of the two MPEG-1 scale-factor groups, indexed by scalefac_compress.
extern const uint8_t kSlen[2][16];

// Scale factors per partition of MPEG-2 and 2.5: [row][block kind][partition], the block kind 0 long,
// 1 short, 2 mixed; rows 0..2 by scalefac_compress range, 3..5 the same for the right channel of an
// intensity-stereo frame.
extern const uint8_t kPartitionBands[6][3][4];

// The Huffman code words (hcod) of table B.7 in the annex's order, as text: for the big-value tables
// x rows of y columns, for the count1 tables A and B the index v w x y.
struct HuffmanCodes {
    int number;  // 1..33, 32 and 33 the count1 tables A and B
    int size;    // values of x (and of y)
    const char* codes;
};
extern const HuffmanCodes kHuffmanCodes[17];

// Table B.3: the first 257 synthesis window coefficients D[i] in units of 2^-16 (the annex's values
// are exact multiples of it); the rest follow from D[512 - i] = -D[i], except at multiples of 64
// where the sign stays.
extern const int32_t kSynthesisWindow[257];

// Table B.9: the alias-reduction coefficients c[i].
extern const double kAliasCoefficients[8];

}  // namespace brainmark::layer3
