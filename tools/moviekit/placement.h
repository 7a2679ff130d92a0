#pragma once

#include <cmath>
#include <numbers>

#include "geometry/matrix.h"

namespace brainmark {

// A placement matrix: rotation by `degrees` (clockwise on screen, where y points down), a uniform
// scale, then a translation in twips.
inline Matrix placement(double x, double y, double degrees = 0, double scale = 1) {
    auto fixed = [](double v) { return static_cast<Fixed>(std::lround(v * 65536.0)); };
    const double radians = degrees * std::numbers::pi / 180;
    Matrix m;
    m.a = fixed(std::cos(radians) * scale);
    m.b = fixed(std::sin(radians) * scale);
    m.c = fixed(-std::sin(radians) * scale);
    m.d = fixed(std::cos(radians) * scale);
    m.tx = static_cast<int32_t>(std::lround(x));
    m.ty = static_cast<int32_t>(std::lround(y));
    return m;
}

}  // namespace brainmark
