#include "sound/mpeg/huffman.h"

#include <algorithm>

#include "sound/mpeg/layer3_tables.h"

namespace brainmark::layer3 {
namespace {

constexpr int kMaxCodes = 256;
constexpr int kPoolSize = 12288;
// Short codes are the frequent ones: the first table takes up to 8 bits, sub-tables up to 6 more.
constexpr int kRootBits = 8;
constexpr int kSubBits = 6;

struct Code {
    uint32_t bits;
    int length;
    uint8_t symbol;
};

class Builder {
  public:
    uint16_t pool[kPoolSize];
    int used = 0;
    bool ok = true;

    // Fills 2^bits entries for the codes whose first `consumed` bits are already read; returns the
    // offset of the level from the start of its code's first table.
    int level(const Code* codes, int count, int consumed, int bits, int tableStart) {
        const int base = used;
        if (used + (1 << bits) > kPoolSize) {
            ok = false;
            return 0;
        }
        used += 1 << bits;
        std::fill(pool + base, pool + base + (1 << bits), uint16_t{0xFFFF});
        Code longer[kMaxCodes];
        for (int slot = 0; slot < (1 << bits); ++slot) {
            int longerCount = 0;
            int longest = 0;
            for (int i = 0; i < count; ++i) {
                const Code& c = codes[i];
                const int rest = c.length - consumed;
                const uint32_t tail = c.bits & ((1u << rest) - 1);
                if (rest <= bits) {
                    if (static_cast<uint32_t>(slot) >> (bits - rest) == tail)
                        setLeaf(base + slot, rest, c.symbol);
                } else if (tail >> (rest - bits) == static_cast<uint32_t>(slot)) {
                    longer[longerCount++] = c;
                    longest = std::max(longest, rest - bits);
                }
            }
            if (longerCount > 0) {
                const int subBits = std::min(longest, kSubBits);
                const int offset = level(longer, longerCount, consumed + bits, subBits, tableStart);
                if (offset > 0x7FF) ok = false;
                pool[base + slot] = static_cast<uint16_t>(0x8000 | subBits << 11 | (offset & 0x7FF));
            }
            if (pool[base + slot] == 0xFFFF) ok = false;  // no code starts with these bits
        }
        return base - tableStart;
    }

    void setLeaf(int index, int length, uint8_t symbol) {
        if (pool[index] != 0xFFFF) ok = false;  // two codes share a prefix
        pool[index] = static_cast<uint16_t>(length << 8 | symbol);
    }
};

struct Tables {
    Builder builder;
    HuffmanLookup big[32];
    HuffmanLookup quad[2];
    HuffmanLookup none;  // rootBits 0: the caller reads no bits
    bool ok = true;

    Tables() {
        HuffmanLookup byNumber[34];
        for (const HuffmanCodes& table : kHuffmanCodes) {
            Code codes[kMaxCodes];
            int count = 0;
            int longest = 0;
            for (const char* p = table.codes; *p;) {
                if (*p == ' ') {
                    ++p;
                    continue;
                }
                Code c{0, 0, 0};
                for (; *p == '0' || *p == '1'; ++p) {
                    c.bits = c.bits << 1 | static_cast<uint32_t>(*p - '0');
                    ++c.length;
                }
                if (count == kMaxCodes || c.length == 0) {
                    ok = false;
                    break;
                }
                const int x = table.number >= 32 ? 0 : count / table.size;
                const int y = table.number >= 32 ? count : count % table.size;
                c.symbol = static_cast<uint8_t>(x << 4 | y);
                longest = std::max(longest, c.length);
                codes[count++] = c;
            }
            const int expected = table.number >= 32 ? 16 : table.size * table.size;
            if (count != expected) ok = false;
            const int rootBits = std::min(longest, kRootBits);
            const int start = builder.used;
            builder.level(codes, count, 0, rootBits, start);
            HuffmanLookup& lookup = byNumber[table.number];
            lookup.entries = builder.pool + start;
            lookup.rootBits = rootBits;
        }
        ok = ok && builder.ok;
        static const int kLinbits[32] = {0, 0, 0, 0, 0, 0, 0,  0,  0, 0, 0, 0, 0, 0, 0,  0,
                                         1, 2, 3, 4, 6, 8, 10, 13, 4, 5, 6, 7, 8, 9, 11, 13};
        for (int select = 0; select < 32; ++select) {
            const int number = select < 16 ? select : select < 24 ? 16 : 24;
            big[select] = number == 0 || number == 4 || number == 14 ? none : byNumber[number];
            big[select].linbits = kLinbits[select];
        }
        quad[0] = byNumber[32];
        quad[1] = byNumber[33];
    }
};

const Tables& tables() {
    static const Tables instance;
    return instance;
}

}  // namespace

const HuffmanLookup& bigValueTable(int select) {
    return tables().big[select & 31];
}
const HuffmanLookup& count1Table(int select) {
    return tables().quad[select & 1];
}
bool buildHuffmanTables() {
    return tables().ok;
}

}  // namespace brainmark::layer3
