#include "tools/moviekit/font_builder.h"

namespace brainmark {

uint16_t FontBuilder::addGlyph(const ShapeBuilder& outline, uint16_t code, uint16_t advance) {
    glyphs_.push_back(Glyph{outline.glyphBody(), code, advance});
    return static_cast<uint16_t>(glyphs_.size() - 1);
}

bool FontBuilder::writesWideCodes() const {
    if (wideCodes) return true;
    for (const Glyph& g : glyphs_) {
        if (g.code > 0xFF) return true;
    }
    return false;
}

bool FontBuilder::writesWideOffsets() const {
    if (wideOffsets) return true;
    size_t end = (glyphs_.size() + 1) * 2;
    for (const Glyph& g : glyphs_)
        end += g.shape.size();
    return end > 0xFFFF;
}

uint8_t FontBuilder::infoFlags() const {
    return static_cast<uint8_t>((writesWideCodes() ? 0x01 : 0) | (bold ? 0x02 : 0) | (italic ? 0x04 : 0) |
                                (japanese ? 0x20 : 0));
}

uint16_t FontBuilder::font2Flags() const {
    return static_cast<uint16_t>((layout ? 0x80 : 0) | (japanese ? 0x40 : 0) |
                                 (writesWideOffsets() ? 0x08 : 0) | (writesWideCodes() ? 0x04 : 0) |
                                 (italic ? 0x02 : 0) | (bold ? 0x01 : 0));
}

void FontBuilder::writeCodes(ByteWriter& out) const {
    bool wide = writesWideCodes();
    for (const Glyph& g : glyphs_) {
        if (wide) {
            out.u16(g.code);
        } else {
            out.u8(g.code);
        }
    }
}

ByteWriter FontBuilder::font1Body() const {
    ByteWriter out;
    uint32_t offset = static_cast<uint32_t>(glyphs_.size() * 2);
    for (const Glyph& g : glyphs_) {
        out.u16(offset);
        offset += static_cast<uint32_t>(g.shape.size());
    }
    for (const Glyph& g : glyphs_)
        out.bytes(g.shape);
    return out;
}

ByteWriter FontBuilder::infoCodes() const {
    ByteWriter out;
    writeCodes(out);
    return out;
}

ByteWriter FontBuilder::font2Body() const {
    ByteWriter out;
    bool wide = writesWideOffsets();
    uint32_t offset = static_cast<uint32_t>((glyphs_.size() + 1) * (wide ? 4 : 2));
    auto entry = [&](uint32_t value) {
        if (wide) {
            out.u32(value);
        } else {
            out.u16(value);
        }
    };
    for (const Glyph& g : glyphs_) {
        entry(offset);
        offset += static_cast<uint32_t>(g.shape.size());
    }
    entry(offset);  // the code table follows the shapes
    for (const Glyph& g : glyphs_)
        out.bytes(g.shape);
    writeCodes(out);
    if (layout) {
        out.u16(ascent).u16(descent).s16(leading);
        for (const Glyph& g : glyphs_)
            out.u16(g.advance);
    }
    return out;
}

TagList& FontBuilder::defineFont(TagList& tags, uint16_t id) const {
    return tags.defineFont(id, font1Body());
}

TagList& FontBuilder::defineFontInfo(TagList& tags, uint16_t id) const {
    return tags.defineFontInfo(id, name, infoFlags(), infoCodes());
}

TagList& FontBuilder::defineFont2(TagList& tags, uint16_t id) const {
    return tags.defineFont2(id, font2Flags(), name, static_cast<uint16_t>(glyphs_.size()), font2Body());
}

ShapeBuilder glyphRectangle(int32_t x, int32_t y, int32_t width, int32_t height) {
    ShapeBuilder outline;
    outline.setFill1(1);
    outline.rectangle(x, y, width, height);
    return outline;
}

}  // namespace brainmark
