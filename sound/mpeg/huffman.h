#pragma once

#include <cstdint>

#include "sound/mpeg/bit_reader.h"

namespace brainmark::layer3 {

// A Huffman code as lookup tables built from the annex's code words: the first table is indexed by
// the next rootBits bits of the stream, longer codes continue in sub-tables. An entry is a leaf,
// (length << 8) | (x << 4) | y with the bits it takes at its level, or with the top bit set a link,
// 0x8000 | (bits << 11) | offset of the sub-table.
struct HuffmanLookup {
    const uint16_t* entries = nullptr;
    int rootBits = 0;
    int linbits = 0;

    // The next symbol: x << 4 | y for the big-value tables, v w x y for the count1 tables. The reader
    // holds at least the longest code (19 bits) in its cache.
    uint32_t decode(BitReader& reader) const {
        int bits = rootBits;
        uint32_t entry = entries[reader.peek(bits)];
        while (entry & 0x8000) {
            reader.skip(bits);
            bits = (entry >> 11) & 15;
            entry = entries[(entry & 0x7FF) + reader.peek(bits)];
        }
        reader.skip(static_cast<int>(entry >> 8));
        return entry & 0xFF;
    }
};

// The big-value table for a table_select value 0..31 (0, 4 and 14 have no code: every value is 0),
// and the count1 table A (0) or B (1).
const HuffmanLookup& bigValueTable(int select);
const HuffmanLookup& count1Table(int select);

// Builds the tables; later calls return at once. Returns false when a code table is not a complete
// prefix code (the annex's are).
bool buildHuffmanTables();

}  // namespace brainmark::layer3
