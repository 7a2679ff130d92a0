// Reads arbitrary bytes as the bodies of a first-form font with its information, a second-form font and
// a static text that draws with them, all entered through the dictionary of a movie; then looks glyphs
// and codes up in both fonts, draws each glyph, and renders and hit-tests the text (as a mask too).

#include <cstddef>
#include <cstdint>
#include <new>

#include "core/movie.h"
#include "format/dictionary.h"
#include "render/background_layer.h"
#include "render/frame_buffer.h"
#include "render/painters.h"
#include "render/rasterizer.h"
#include "render/shape_parser.h"
#include "text/font.h"
#include "text/static_text.h"
#include "tools/moviekit/movie_builder.h"

namespace {

using namespace brainmark;

constexpr int kSize = 48;
constexpr uint16_t kFirstFont = 1;
constexpr uint16_t kSecondFont = 2;
constexpr uint16_t kText = 3;

// The next chunk: a u16 length, then that many bytes (fewer when the input ends).
ByteWriter chunk(const uint8_t*& data, size_t& size) {
    ByteWriter out;
    if (size < 2) {
        size = 0;
        return out;
    }
    size_t length = data[0] | (data[1] << 8);
    data += 2, size -= 2;
    if (length > size) length = size;
    out.bytes(std::span(data, length));
    data += length, size -= length;
    return out;
}

void exerciseFont(RenderPools& pools, Rasterizer& raster, const Dictionary& dictionary, const Character* c) {
    Font font(c);
    for (uint32_t code = 0; code < 0x10000; code += 0x1111)
        font.glyphIndexForCode(static_cast<uint16_t>(code));
    font.fontAscent();
    font.fontDescent();
    findFieldFont(dictionary, font.name(), font.styleBits());
    void* memory = pools.styles.allocate();
    if (!memory) return;
    auto* fill = new (memory) FillStyle;
    makeSolidStyle(*fill, ColorChannels{0, 0, 255, 255});
    prepareFillStyle(*fill, raster, Matrix::identity());
    ShapeBuild build;
    build.styles = fill;
    uint32_t glyphs = font.glyphCount() < 64 ? font.glyphCount() : 64;
    for (uint32_t i = 0; i <= glyphs; ++i) {
        font.glyphCode(i);
        font.glyphAdvance(i);
        TagReader shape = font.glyphShape(i);
        ShapeParser parser(pools, &dictionary, Matrix{1 << 12, 0, 0, 1 << 12, 8, 40},
                           ColorTransform::identity(), &raster, 1);
        parser.windingFills = true;
        parser.buildOutline(shape, fill, Rect{0, kSize, 0, kSize}, build);
    }
    releaseShapeBuild(pools, build);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // One byte of settings, then the four bodies, each after its character id.
    if (size < 1) return 0;
    uint8_t settings = data[0];
    ++data, --size;
    ByteWriter firstFont = chunk(data, size);
    ByteWriter information = chunk(data, size);
    ByteWriter secondFont = chunk(data, size);
    ByteWriter text = chunk(data, size);

    MovieBuilder builder;
    builder.tag(10, ByteWriter{}.u16(kFirstFont).bytes(firstFont))
        .tag(13, ByteWriter{}.u16(kFirstFont).bytes(information))
        .tag(48, ByteWriter{}.u16(kSecondFont).bytes(secondFont))
        .tag((settings & 1) ? 33 : 11, ByteWriter{}.u16(kText).bytes(text))
        .showFrame();
    std::vector<uint8_t> bytes = builder.build();
    Movie movie;
    movie.writeData(bytes.data(), bytes.size());
    movie.defineAll();
    const Dictionary& dictionary = movie.dictionary;

    FrameBuffer frame;
    if (!createOffscreenFrameBuffer(frame, 32, nullptr, kSize, kSize, false)) return 0;
    int factor = 1 << (((settings >> 1) & 3) % 3);
    Rasterizer raster;
    raster.setFactor(factor);
    raster.attachTarget(&frame, PixelBox::ofSize(kSize, kSize), factor);
    RenderPools pools;
    exerciseFont(pools, raster, dictionary, dictionary.findCharacter(kFirstFont));
    exerciseFont(pools, raster, dictionary, dictionary.findCharacter(kSecondFont));

    if (const Character* c = dictionary.findCharacter(kText)) {
        // From 1/64 to 4 device units per twip, with a rotation when asked.
        Fixed a = (static_cast<Fixed>(settings >> 4) + 1) << 12;
        Fixed b = (settings & 8) ? a / 3 : 0;
        Matrix device{a * factor, b * factor, -b * factor, a * factor, 0, 0};
        ColorTransform transform;
        transform.flags = ColorTransform::kHasMultiply;
        transform.alphaMul = 200;
        ShapeBuild mask, shown;
        FillStyle* clip = nullptr;
        buildStaticText(pools, dictionary, *c, device, transform, &raster, factor, mask, &clip);
        buildStaticText(pools, dictionary, *c, device, transform, &raster, factor, shown);
        {
            raster.resetEdges();
            BackgroundLayer background;
            background.registerWith(raster, 0xFFFFFFFF);
            raster.registerObject(shown.edges, shown.styles, nullptr);
            raster.render();
        }
        // The mask over a rectangle that it clips.
        ShapeBuild clipped;
        if (void* memory = clip ? pools.styles.allocate() : nullptr) {
            auto* fill = new (memory) FillStyle;
            makeSolidStyle(*fill, ColorChannels{0, 128, 0, 255});
            prepareFillStyle(*fill, raster, Matrix::identity());
            clipped.styles = fill;
            EdgeBuilder edges(pools.edges, clipped.edges);
            edges.emitRectangle(Rect{0, kSize * factor, 0, kSize * factor}, Matrix::identity(), fill);
            raster.resetEdges();
            BackgroundLayer background;
            background.registerWith(raster, 0xFFFFFFFF);
            raster.registerObject(mask.edges, mask.styles, FillStyle::outermostClip());
            raster.registerObject(clipped.edges, clipped.styles, clip);
            raster.render();
        }
        for (int y = 0; y < kSize * factor; y += 5)
            hitTestShapeBuild(shown, Point{y, kSize * factor - y});
        releaseShapeBuild(pools, mask);
        releaseShapeBuild(pools, shown);
        releaseShapeBuild(pools, clipped);
    }
    releaseFrameBuffer(frame);
    return 0;
}
