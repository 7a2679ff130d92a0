#pragma once

#include <cstdint>

#include "geometry/color.h"
#include "geometry/color_transform.h"
#include "geometry/matrix.h"
#include "render/gradient.h"
#include "render/lanes.h"
#include "render/pixel_format.h"

namespace brainmark {

class Rasterizer;
struct BitmapImage;
struct FillStyle;

enum class FillKind : uint8_t { Solid = 0, Bitmap = 1, Gradient = 2, Clip = 3 };

// Paints the opaque span [x0, x1) of the rasterizer's current row straight into the frame buffer.
using DirectPainter = void (*)(FillStyle& style, Rasterizer& raster, int x0, int x1);
// Composes the style over buffer[0 .. x1 - x0) (transparent styles), or fills it (opaque styles,
// which only ever lie at the bottom of a stack).
using CompositePainter = void (*)(FillStyle& style, Rasterizer& raster, int x0, int x1, Lanes* buffer);
// The style's premultiplied colour at pixel x of the current row.
using PixelEvaluator = Lanes (*)(FillStyle& style, Rasterizer& raster, int x);

// A bitmap fill as read from a shape; sampled by the bitmap painters.
struct BitmapFill {
    uint8_t type = 0x40;  // 0x40 tiled, 0x41 clipped; bit 1 forbids smoothing
    bool smoothed = false;
    BitmapImage* bitmap = nullptr;
    Matrix matrix;          // bitmap pixels to twips
    Matrix deviceToBitmap;  // pixel (x, row) * 65536 to bitmap coordinates in 16.16
    // Where the centre of pixel (0, 0) falls in the bitmap, in 16.16; kept in 64 bits because far
    // translations do not fit deviceToBitmap's.
    int64_t originX = 0;
    int64_t originY = 0;
    ColorTransform transform;
    uint8_t* lookup = nullptr;  // channel tables (red, green, blue, alpha, flag) once prepared
};

// One colour layer of a display object: a fill or line style of its shape with the object's colour
// transform applied, prepared for the rasterizer that draws it.
struct FillStyle {
    static constexpr uint32_t kNoSample = 0x80008000;

    // The fields the scan touches for every layer come first, so they share a cache line.
    // The clipping shape's layer this style is masked by, outermostClip() when the clip is outermost,
    // or nullptr for styles under no clip.
    FillStyle* clipLink = nullptr;
    // Low 16 bits: style index within the character; high 16 bits: the layer of its object.
    uint32_t orderKey = 0;
    int32_t inside = 0;        // during a scan: inside flag, or the winding counter
    ColorChannels color;       // premultiplied
    Lanes lanes{};             // the colour as composition lanes, once prepared
    bool transparent = false;  // some painted pixel can have alpha below 255
    FillKind kind = FillKind::Solid;
    bool prepared = false;

    Rasterizer* raster = nullptr;
    FillStyle* next = nullptr;  // all styles of the same display object
    DirectPainter direct = nullptr;
    CompositePainter composite = nullptr;
    PixelEvaluator evaluate = nullptr;
    uint32_t sampleKey = kNoSample;  // (row, column) of the cached per-pixel sample
    Lanes sample{};

    SolidPattern pattern;
    GradientFill gradient;
    BitmapFill bitmap;

    // The end of every clip chain: a clip whose link is this encloses no other clip.
    static FillStyle* outermostClip();
};

}  // namespace brainmark
