#include "geometry/fixed.h"

#include <array>
#include <bit>
#include <cstddef>
#include <type_traits>

namespace brainmark {

namespace {

// sin(i / 4 degree) * 2^31, rounded; entry 360 is sin(90) = 2^31.
constexpr std::array<uint32_t, 361> kSineTable = {
    0x00000000, 0x008EFA17, 0x011DF37C, 0x01ACEB7C, 0x023BE165, 0x02CAD485, 0x0359C428, 0x03E8AF9E,
    0x04779632, 0x05067734, 0x059551F1, 0x062425B6, 0x06B2F1D2, 0x0741B592, 0x07D07044, 0x085F2137,
    0x08EDC7B7, 0x097C6313, 0x0A0AF299, 0x0A997598, 0x0B27EB5C, 0x0BB65336, 0x0C44AC72, 0x0CD2F660,
    0x0D61304E, 0x0DEF598A, 0x0E7D7162, 0x0F0B7727, 0x0F996A26, 0x102749AF, 0x10B5150F, 0x1142CB98,
    0x11D06C97, 0x125DF75B, 0x12EB6B35, 0x1378C774, 0x14060B68, 0x1493365F, 0x152047AB, 0x15AD3E9A,
    0x163A1A7E, 0x16C6DAA6, 0x17537E63, 0x17E00505, 0x186C6DDD, 0x18F8B83C, 0x1984E373, 0x1A10EED3,
    0x1A9CD9AC, 0x1B28A351, 0x1BB44B14, 0x1C3FD045, 0x1CCB3237, 0x1D56703C, 0x1DE189A6, 0x1E6C7DC7,
    0x1EF74BF3, 0x1F81F37C, 0x200C73B4, 0x2096CBF1, 0x2120FB83, 0x21AB01C0, 0x2234DDFB, 0x22BE8F87,
    0x234815BA, 0x23D16FE8, 0x245A9D65, 0x24E39D85, 0x256C6F9F, 0x25F51307, 0x267D8713, 0x2705CB19,
    0x278DDE6E, 0x2815C06A, 0x289D7061, 0x2924EDAC, 0x29AC37A0, 0x2A334D96, 0x2ABA2EE4, 0x2B40DAE2,
    0x2BC750E9, 0x2C4D9050, 0x2CD39871, 0x2D5968A3, 0x2DDF0040, 0x2E645EA1, 0x2EE9831F, 0x2F6E6D16,
    0x2FF31BDE, 0x30778ED2, 0x30FBC54D, 0x317FBEAB, 0x32037A45, 0x3286F779, 0x330A35A1, 0x338D341B,
    0x340FF242, 0x34926F74, 0x3514AB0E, 0x3596A46C, 0x36185AEE, 0x3699CDF2, 0x371AFCD5, 0x379BE6F6,
    0x381C8BB5, 0x389CEA72, 0x391D028B, 0x399CD362, 0x3A1C5C57, 0x3A9B9CCA, 0x3B1A941C, 0x3B9941B1,
    0x3C17A4E8, 0x3C95BD26, 0x3D1389CB, 0x3D910A3C, 0x3E0E3DDC, 0x3E8B240E, 0x3F07BC37, 0x3F8405BC,
    0x40000000, 0x407BAA6A, 0x40F7045F, 0x41720D46, 0x41ECC484, 0x42672981, 0x42E13BA4, 0x435AFA54,
    0x43D464FB, 0x444D7AFF, 0x44C63BCB, 0x453EA6C7, 0x45B6BB5E, 0x462E78F9, 0x46A5DF03, 0x471CECE7,
    0x4793A210, 0x4809FDEB, 0x487FFFE4, 0x48F5A767, 0x496AF3E2, 0x49DFE4C2, 0x4A547976, 0x4AC8B16B,
    0x4B3C8C12, 0x4BB008D9, 0x4C232730, 0x4C95E688, 0x4D084651, 0x4D7A45FE, 0x4DEBE4FE, 0x4E5D22C6,
    0x4ECDFEC7, 0x4F3E7875, 0x4FAE8F43, 0x501E42A5, 0x508D9211, 0x50FC7CFB, 0x516B02D9, 0x51D92321,
    0x5246DD49, 0x52B430C9, 0x53211D18, 0x538DA1AE, 0x53F9BE05, 0x54657194, 0x54D0BBD6, 0x553B9C45,
    0x55A6125C, 0x56101D94, 0x5679BD6C, 0x56E2F15D, 0x574BB8E6, 0x57B41384, 0x581C00B3, 0x58837FF4,
    0x58EA90C4, 0x595132A2, 0x59B76510, 0x5A1D278D, 0x5A82799A, 0x5AE75AB9, 0x5B4BCA6C, 0x5BAFC837,
    0x5C13539B, 0x5C766C1C, 0x5CD91140, 0x5D3B428C, 0x5D9CFF83, 0x5DFE47AD, 0x5E5F1A91, 0x5EBF77B5,
    0x5F1F5EA1, 0x5F7ECEDD, 0x5FDDC7F3, 0x603C496C, 0x609A52D3, 0x60F7E3B0, 0x6154FB91, 0x61B19A00,
    0x620DBE8B, 0x626968BE, 0x62C49827, 0x631F4C54, 0x637984D4, 0x63D34137, 0x642C810C, 0x648543E4,
    0x64DD8950, 0x653550E2, 0x658C9A2D, 0x65E364C4, 0x6639B03B, 0x668F7C25, 0x66E4C818, 0x673993A9,
    0x678DDE6E, 0x67E1A7FF, 0x6834EFF3, 0x6887B5E2, 0x68D9F964, 0x692BBA14, 0x697CF78A, 0x69CDB162,
    0x6A1DE737, 0x6A6D98A4, 0x6ABCC547, 0x6B0B6CBD, 0x6B598EA3, 0x6BA72A98, 0x6BF4403B, 0x6C40CF2C,
    0x6C8CD70B, 0x6CD8577A, 0x6D23501B, 0x6D6DC08F, 0x6DB7A87A, 0x6E010780, 0x6E49DD45, 0x6E92296E,
    0x6ED9EBA1, 0x6F212385, 0x6F67D0C1, 0x6FADF2FC, 0x6FF389DF, 0x70389514, 0x707D1443, 0x70C10718,
    0x71046D3E, 0x71474660, 0x7189922C, 0x71CB504E, 0x720C8075, 0x724D224F, 0x728D358C, 0x72CCB9DB,
    0x730BAEED, 0x734A1475, 0x7387EA23, 0x73C52FAB, 0x7401E4C1, 0x743E0918, 0x74799C66, 0x74B49E5F,
    0x74EF0EBC, 0x7528ED32, 0x7562397A, 0x759AF34C, 0x75D31A61, 0x760AAE73, 0x7641AF3D, 0x76781C7A,
    0x76ADF5E6, 0x76E33B3F, 0x7717EC41, 0x774C08AB, 0x777F903C, 0x77B282B3, 0x77E4DFD2, 0x7816A759,
    0x7847D909, 0x787874A7, 0x78A879F4, 0x78D7E8B6, 0x7906C0B0, 0x793501A9, 0x7962AB67, 0x798FBDB0,
    0x79BC384D, 0x79E81B06, 0x7A1365A5, 0x7A3E17F2, 0x7A6831BA, 0x7A91B2C7, 0x7ABA9AE6, 0x7AE2E9E4,
    0x7B0A9F8D, 0x7B31BBB2, 0x7B583E21, 0x7B7E26AA, 0x7BA3751D, 0x7BC8294D, 0x7BEC430B, 0x7C0FC22A,
    0x7C32A67E, 0x7C54EFDC, 0x7C769E18, 0x7C97B109, 0x7CB82885, 0x7CD80464, 0x7CF7447F, 0x7D15E8AD,
    0x7D33F0CA, 0x7D515CAF, 0x7D6E2C37, 0x7D8A5F40, 0x7DA5F5A5, 0x7DC0EF44, 0x7DDB4BFC, 0x7DF50BAB,
    0x7E0E2E32, 0x7E26B371, 0x7E3E9B4A, 0x7E55E59E, 0x7E6C9251, 0x7E82A146, 0x7E981262, 0x7EACE58A,
    0x7EC11AA5, 0x7ED4B198, 0x7EE7AA4C, 0x7EFA04A8, 0x7F0BC097, 0x7F1CDE01, 0x7F2D5CD1, 0x7F3D3CF4,
    0x7F4C7E54, 0x7F5B20DF, 0x7F692483, 0x7F76892F, 0x7F834ED0, 0x7F8F7559, 0x7F9AFCB9, 0x7FA5E4E1,
    0x7FB02DC6, 0x7FB9D759, 0x7FC2E18E, 0x7FCB4C5B, 0x7FD317B4, 0x7FDA4391, 0x7FE0CFE7, 0x7FE6BCB0,
    0x7FEC09E3, 0x7FF0B77A, 0x7FF4C56F, 0x7FF833BD, 0x7FFB0260, 0x7FFD3154, 0x7FFEC096, 0x7FFFB026,
    0x80000000,
};

// sqrt(1 + (i / 64)^2) * 2^20, rounded; the last entry repeats the one before so that the
// interpolation at a ratio of exactly 1.0 can read one past it.
constexpr std::array<int64_t, 66> kLengthTable = {
    1048576, 1048704, 1049088, 1049727, 1050622, 1051771, 1053174, 1054829, 1056736, 1058893, 1061299,
    1063951, 1066849, 1069989, 1073371, 1076991, 1080847, 1084938, 1089259, 1093808, 1098584, 1103581,
    1108799, 1114232, 1119880, 1125737, 1131801, 1138069, 1144537, 1151202, 1158060, 1165109, 1172344,
    1179762, 1187360, 1195134, 1203081, 1211198, 1219480, 1227926, 1236531, 1245292, 1254206, 1263269,
    1272479, 1281832, 1291325, 1300956, 1310720, 1320615, 1330639, 1340788, 1351059, 1361450, 1371958,
    1382581, 1393314, 1404158, 1415107, 1426161, 1437317, 1448572, 1459924, 1471371, 1482910, 1482910,
};

static_assert(kSineTable[360] == 0x80000000u);
static_assert(kLengthTable[0] == 0x100000 && kLengthTable[64] == 1482910 && kLengthTable[65] == 1482910);

constexpr uint32_t magnitude(int32_t v) {
    return v < 0 ? static_cast<uint32_t>(0) - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
}

// Sine of an angle already folded into [0, 90] degrees, scaled by 2^31.
template <typename Bits>
uint32_t sineFirstQuadrant(int64_t angle, Bits inBits) {
    const int64_t quarters = angle * 4;
    const int64_t index = quarters >> inBits;
    const int64_t fraction = quarters & ((int64_t{1} << inBits) - 1);
    const int64_t base = kSineTable[static_cast<std::size_t>(index)];
    if (fraction == 0) return static_cast<uint32_t>(base);
    const int64_t step = int64_t{kSineTable[static_cast<std::size_t>(index + 1)]} - base;
    const int64_t half = int64_t{1} << (inBits - 1);
    return static_cast<uint32_t>(base + ((step * fraction + half) >> inBits));
}

// angle is reduced into one turn, and quadrant 0..3 picks the fold and the sign.
template <typename Bits>
Fixed sineReduced(int64_t angle, Bits inBits, int outBits) {
    const int64_t right = int64_t{90} << inBits;
    const int64_t quadrant = angle / right;
    const int64_t rest = angle % right;
    const int64_t folded = (quadrant & 1) ? right - rest : rest;
    const int shift = 31 - outBits;
    const int64_t value = (int64_t{sineFirstQuadrant(folded, inBits)} + (int64_t{1} << (shift - 1))) >> shift;
    return static_cast<Fixed>(quadrant >= 2 ? -value : value);
}

template <typename Bits>
int64_t reduceAngle(int64_t angle, Bits inBits) {
    const int64_t turn = int64_t{360} << inBits;
    angle %= turn;
    return angle < 0 ? angle + turn : angle;
}

// The same integer steps for any fraction width; with Bits a compile-time constant the divisions
// by a turn and a right angle become multiplications.
template <typename Bits>
Fixed sineOf(int64_t angle, Bits inBits, int outBits) {
    return sineReduced(reduceAngle(angle, inBits), inBits, outBits);
}

template <typename Bits>
Fixed cosineOf(int64_t angle, Bits inBits, int outBits) {
    const int64_t reduced = reduceAngle(angle, inBits) + (int64_t{90} << inBits);
    return sineReduced(reduceAngle(reduced, inBits), inBits, outBits);
}

using SixteenBits = std::integral_constant<int, 16>;

}  // namespace

Fixed fixedRatio(int32_t a, int32_t b, int n) {
    n = n < 0 ? 0 : (n > 31 ? 31 : n);
    const bool negative = (a < 0) != (b < 0);
    const Fixed saturated = negative ? INT32_MIN : INT32_MAX;
    // The most negative value has no positive counterpart; it is used as INT32_MAX.
    const uint64_t ua = a == INT32_MIN ? INT32_MAX : magnitude(a);
    const uint64_t ub = b == INT32_MIN ? INT32_MAX : magnitude(b);
    // ua / ub >= 2^(31 - n) tested as a product, which fits in 64 bits: one division fewer.
    if (ub == 0 || ua >= (ub << (31 - n))) return saturated;
    const uint64_t dividend = ua << n;
    uint64_t q = dividend / ub;
    if (2 * (dividend % ub) >= ub) ++q;
    if (q > INT32_MAX) return saturated;
    const auto result = static_cast<int32_t>(q);
    return negative ? -result : result;
}

Fixed sinDeg(Fixed angle, int inBits, int outBits) {
    return inBits == 16 ? sineOf(angle, SixteenBits{}, outBits) : sineOf(angle, inBits, outBits);
}

Fixed cosDeg(Fixed angle, int inBits, int outBits) {
    return inBits == 16 ? cosineOf(angle, SixteenBits{}, outBits) : cosineOf(angle, inBits, outBits);
}

int64_t atan2FirstQuadrant(uint32_t ay, uint32_t ax) {
    // CORDIC in vectoring mode: rotating (X, Y) onto the x axis by the angles atan(2^-i) accumulates
    // its angle. Inputs are lifted to ~2^58 so that each shifted step keeps precision; the gain (~1.65)
    // still leaves headroom in 63 bits.
    const int lift = std::countl_zero(uint64_t{ax > ay ? ax : ay}) - 5;
    int64_t cx = static_cast<int64_t>(uint64_t{ax} << lift);
    int64_t cy = static_cast<int64_t>(uint64_t{ay} << lift);
    int64_t angle = 0;
    // The direction of each step follows the sign of cy, which is close to random: it is applied as a
    // conditional negation (v ^ m) - m with m all ones for cy < 0, so that no branch mispredicts.
#if defined(__OPTIMIZE__)  // unoptimised builds warn that they ignore it
#pragma GCC unroll 40
#endif
    for (std::size_t i = 0; i < kCordicAtanSteps.size() && cy != 0; ++i) {
        const int64_t m = cy >> 63;
        const int64_t sx = ((cx >> i) ^ m) - m;
        const int64_t sy = ((cy >> i) ^ m) - m;
        cx += sy;
        cy -= sx;
        angle += (kCordicAtanSteps[i] ^ m) - m;
    }
    return angle;
}

Fixed atan2Unfold(int64_t angle, int32_t y, int32_t x, int outBits) {
    if (x == 0) return (y >= 0 ? 90 : -90) * (Fixed{1} << outBits);
    // Mirror across the x axis when the signs of x and y differ, then turn by 180 for x < 0.
    const int64_t halfTurn = int64_t{180} << kCordicAtanFracBits;
    if ((x < 0) != (y < 0) && y != 0) angle = -angle;
    if (x < 0) angle += y >= 0 ? halfTurn : -halfTurn;
    const int shift = kCordicAtanFracBits - outBits;
    return static_cast<Fixed>((angle + (int64_t{1} << (shift - 1))) >> shift);
}

Fixed atan2Deg(int32_t y, int32_t x, int outBits) {
    if (x == 0) return atan2Unfold(0, y, x, outBits);
    return atan2Unfold(atan2FirstQuadrant(magnitude(y), magnitude(x)), y, x, outBits);
}

int32_t vectorLength(Point v) {
    const uint32_t ax = magnitude(v.x);
    const uint32_t ay = magnitude(v.y);
    const uint32_t m = ax > ay ? ax : ay;
    const uint32_t s = ax > ay ? ay : ax;
    if (m == 0) return 0;
    // A magnitude of 2^31 counts as 2^31 - 1, so the ratio stays within 0..1.0.
    const auto clampMagnitude = [](uint32_t value) {
        return static_cast<int32_t>(value > INT32_MAX ? INT32_MAX : value);
    };
    const Fixed r = fixedDiv(clampMagnitude(s), clampMagnitude(m));
    const auto i = static_cast<std::size_t>(r >> 10);
    const int64_t f = r & 1023;
    const int64_t k = ((1024 - f) * kLengthTable[i] + f * kLengthTable[i + 1]) >> 14;
    // fixedMul(m, k), widened so that lengths beyond the 32-bit range saturate instead of wrapping.
    const int64_t product = int64_t{m} * k;
    const int64_t length = (product >> 16) + ((product >> 15) & 1);
    return length > INT32_MAX ? INT32_MAX : static_cast<int32_t>(length);
}

int32_t fastDistance(Point v) {
    return fastDistance({0, 0}, v);
}

int32_t fastDistance(Point p, Point q) {
    const int64_t dx = int64_t{q.x} - p.x;
    const int64_t dy = int64_t{q.y} - p.y;
    const int64_t adx = dx < 0 ? -dx : dx;
    const int64_t ady = dy < 0 ? -dy : dy;
    const int64_t d = adx + ady - ((adx < ady ? adx : ady) >> 1);
    // Saturate: a threshold test must not see a huge distance as a small one.
    return d > INT32_MAX ? INT32_MAX : static_cast<int32_t>(d);
}

Point normalizeVector(Point v, int32_t length) {
    const int32_t current = vectorLength(v);
    if (current <= 0) return v;
    const Fixed f = fixedDiv(length, current);
    return {fixedMul(f, v.x), fixedMul(f, v.y)};
}

Point polarPoint(int32_t length, Fixed angle, Point origin) {
    return {wrapAdd(origin.x, fixedMul(length, cosDeg(angle))),
            wrapAdd(origin.y, fixedMul(length, sinDeg(angle)))};
}

}  // namespace brainmark
