#pragma once

#include <array>
#include <cstdint>

#include "geometry/point.h"

namespace brainmark {

// Signed 16.16 fixed point: 0x10000 is 1.0.
using Fixed = int32_t;

constexpr Fixed kFixedOne = 0x10000;

// Coordinate sums and differences are defined as 32-bit two's-complement arithmetic; these helpers give
// that result without signed-overflow UB.
constexpr int32_t wrapAdd(int64_t a, int64_t b) {
    return static_cast<int32_t>(a + b);
}
constexpr int32_t wrapSub(int64_t a, int64_t b) {
    return static_cast<int32_t>(a - b);
}
constexpr int32_t wrapNeg(int64_t a) {
    return static_cast<int32_t>(-a);
}

// (a * b) >> 16 over 64 bits, rounded half up by bit 15 of the product. Every coordinate scale in the
// renderer goes through this so that shared edges of adjacent shapes land on identical values.
constexpr Fixed fixedMul(Fixed a, Fixed b) {
    const int64_t product = int64_t{a} * b;
    return static_cast<Fixed>((product >> 16) + ((product >> 15) & 1));
}

// (a << n) / b rounded half up. Never traps: a zero divisor, or a quotient that does not fit in 31 - n
// integer bits, saturates to INT32_MAX or INT32_MIN by the sign of the result. n is taken in 0..31.
Fixed fixedRatio(int32_t a, int32_t b, int n);

// a / b as 16.16.
inline Fixed fixedDiv(int32_t a, int32_t b) {
    return fixedRatio(a, b, 16);
}

// Angles in degrees as fixed point with inBits / outBits fraction bits (0..24 in, 0..23 out).
Fixed sinDeg(Fixed angle, int inBits = 16, int outBits = 16);
Fixed cosDeg(Fixed angle, int inBits = 16, int outBits = 16);

// The CORDIC steps of atan2Deg: atan(2^-i) in degrees * 2^40, rounded.
inline constexpr int kCordicAtanFracBits = 40;
inline constexpr std::array<int64_t, 40> kCordicAtanSteps = {
    49478023249920,
    29208582661662,
    15433012903280,
    7834038323712,
    3932221230125,
    1968027526446,
    984253903256,
    492156985618,
    246082247574,
    123041593148,
    61520855245,
    30760434956,
    15380218395,
    7690109312,
    3845054670,
    1922527337,
    961263669,
    480631834,
    240315917,
    120157959,
    60078979,
    30039490,
    15019745,
    7509872,
    3754936,
    1877468,
    938734,
    469367,
    234684,
    117342,
    58671,
    29335,
    14668,
    7334,
    3667,
    1833,
    917,
    458,
    229,
    115,
};

// Angle of the vector (x, y) in (-180, 180] degrees; x == 0 gives +90 for y >= 0, else -90.
// Error below 0.001 degree.
Fixed atan2Deg(int32_t y, int32_t x, int outBits = 16);
inline Fixed atan2Deg(Point v, int outBits = 16) {
    return atan2Deg(v.y, v.x, outBits);
}
// The two halves of atan2Deg(y, x): the costly angle of the first-quadrant vector (|x|, |y|), |x| > 0,
// in degrees with 40 fraction bits, and its unfolding into the quadrant of (x, y). Vectors of equal
// magnitudes (a point and its mirror images) share the first half.
int64_t atan2FirstQuadrant(uint32_t ay, uint32_t ax);
Fixed atan2Unfold(int64_t angle, int32_t y, int32_t x, int outBits = 16);

// Euclidean length by table interpolation (within about 3e-5 relative, plus rounding); saturates at
// INT32_MAX.
int32_t vectorLength(Point v);

// |dx| + |dy| - min(|dx|, |dy|) / 2, saturating; overestimates by up to ~12%, for thresholds only.
int32_t fastDistance(Point v);
int32_t fastDistance(Point p, Point q);

// v scaled to the given length; unchanged when its length is not positive.
Point normalizeVector(Point v, int32_t length);

// origin + length * (cos angle, sin angle), angle in 16.16 degrees.
Point polarPoint(int32_t length, Fixed angle, Point origin = {});

}  // namespace brainmark
