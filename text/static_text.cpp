#include "text/static_text.h"

#include <new>

#include "format/character.h"
#include "format/dictionary.h"
#include "render/painters.h"
#include "text/font.h"

namespace brainmark {

namespace {
// The second form writes its colours with alpha.
constexpr int kTextWithAlpha = 33;

// Bit fields wider than 32 bits keep their low 32 bits; the reader itself takes at most 32 at a time.
void skipHighBits(TagReader& reader, int& count) {
    while (count > 32) {
        int step = count - 32 < 32 ? count - 32 : 32;
        reader.readUBits(step);
        count -= step;
    }
}

uint32_t readWideUBits(TagReader& reader, int count) {
    skipHighBits(reader, count);
    return reader.readUBits(count);
}

int32_t readWideSBits(TagReader& reader, int count) {
    skipHighBits(reader, count);
    return reader.readSBits(count);
}

FillStyle* newFill(RenderPools& pools, ShapeBuild& out, uint32_t order) {
    void* memory = pools.styles.allocate();
    if (!memory) return nullptr;
    auto* style = new (memory) FillStyle;
    style->orderKey = order & 0xFFFF;
    style->next = out.styles;
    out.styles = style;
    return style;
}
}  // namespace

void buildStaticText(RenderPools& pools, const Dictionary& dictionary, const Character& text,
                     const Matrix& device, const ColorTransform& transform, Rasterizer* raster, int factor,
                     ShapeBuild& out, FillStyle** clipStyle) {
    if (clipStyle) *clipStyle = nullptr;
    if (text.kind != CharacterKind::StaticText) return;
    TagReader reader = text.reader();
    bool hasAlpha = text.tagCode == kTextWithAlpha;
    Matrix toDevice = matrixConcat(reader.readMatrix(), device);
    int glyphBits = reader.readU8();
    int advanceBits = reader.readU8();
    Rect deviceBounds = matrixTransformRect(toDevice, text.bounds);

    FillStyle* mask = nullptr;
    if (clipStyle) {
        mask = newFill(pools, out, 0);
        if (!mask) return;
        mask->kind = FillKind::Clip;
        mask->transparent = true;
        mask->prepared = true;
        *clipStyle = mask;
    }
    FillStyle* fill = mask;
    uint32_t fillsMade = 0;
    Font font;
    Fixed scale = kFixedOne;  // EM units drawn as twips until the first height
    int32_t penX = 0, penY = 0;

    while (true) {
        reader.alignBits();
        uint8_t flags = reader.readU8();
        if (flags == 0 || reader.overrun) break;
        uint16_t fontId = 0;
        if (flags & TextRecordFlags::kHasFont) fontId = reader.readU16();
        if (flags & TextRecordFlags::kHasColor) {
            ColorChannels color = reader.readColorChannels(hasAlpha);
            if (!mask) {
                fill = newFill(pools, out, ++fillsMade);
                if (!fill) return;
                if (transform.flags) color = cxformApply(transform, color);
                fill->color = premultiplied(color);
                fill->transparent = color.alpha != 255;
                if (raster) prepareFillStyle(*fill, *raster, toDevice);
            }
        }
        if (flags & TextRecordFlags::kHasXOffset) penX = reader.readS16();
        if (flags & TextRecordFlags::kHasYOffset) penY = reader.readS16();
        if (flags & TextRecordFlags::kHasFont) {
            const Character* named = dictionary.findCharacter(fontId);
            if (!named || named != font.character()) font = Font(named);
            scale = static_cast<Fixed>(reader.readU16()) * 64;
        }
        uint32_t glyphCount = reader.readU8();
        reader.alignBits();
        if (reader.overrun) break;
        for (uint32_t i = 0; i < glyphCount; ++i) {
            uint32_t index = readWideUBits(reader, glyphBits);
            int32_t advance = readWideSBits(reader, advanceBits);
            if (reader.overrun) return;
            // Glyphs the font lacks, or drawn without a fill, still move the pen.
            if (fill && index < font.glyphCount()) {
                Matrix glyph{scale, 0, 0, scale, penX, penY};
                ShapeParser parser(pools, &dictionary, matrixConcat(glyph, toDevice), transform, raster,
                                   factor);
                parser.windingFills = true;
                TagReader shape = font.glyphShape(index);
                parser.buildOutline(shape, fill, deviceBounds, out);
            }
            penX = wrapAdd(penX, advance);
        }
    }
}

}  // namespace brainmark
