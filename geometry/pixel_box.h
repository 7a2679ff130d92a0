#pragma once

#include <algorithm>
#include <cstdint>

namespace brainmark {

// A half-open box on a grid of whole pixels or of sub-pixels: columns [left, right), rows [top, bottom).
// Unlike Rect (inclusive, with an empty sentinel), a box is empty exactly when it covers nothing, so
// widths and areas need no adjustment. Names of boxes say their grid (`pixels`, `subpixels`).
struct PixelBox {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    constexpr bool isEmpty() const { return right <= left || bottom <= top; }
    constexpr int32_t width() const { return isEmpty() ? 0 : right - left; }
    constexpr int32_t height() const { return isEmpty() ? 0 : bottom - top; }
    constexpr int64_t area() const { return int64_t{width()} * height(); }
    constexpr bool contains(int32_t x, int32_t y) const {
        return x >= left && x < right && y >= top && y < bottom;
    }

    // The box of a buffer or a window of this size, from the origin.
    static constexpr PixelBox ofSize(int32_t width, int32_t height) { return PixelBox{0, 0, width, height}; }

    friend bool operator==(const PixelBox&, const PixelBox&) = default;
};

// The smallest box holding both; an empty box adds nothing.
constexpr PixelBox unite(const PixelBox& a, const PixelBox& b) {
    if (a.isEmpty()) return b;
    if (b.isEmpty()) return a;
    return PixelBox{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                    std::max(a.bottom, b.bottom)};
}

// What both cover; PixelBox{} when they share no cell (boxes that only touch share none).
constexpr PixelBox intersect(const PixelBox& a, const PixelBox& b) {
    const PixelBox r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                     std::min(a.bottom, b.bottom)};
    return r.isEmpty() ? PixelBox{} : r;
}

constexpr bool overlap(const PixelBox& a, const PixelBox& b) {
    return !intersect(a, b).isEmpty();
}

// The same area on a grid `factor` times finer.
constexpr PixelBox scaled(const PixelBox& box, int32_t factor) {
    return PixelBox{box.left * factor, box.top * factor, box.right * factor, box.bottom * factor};
}

}  // namespace brainmark
