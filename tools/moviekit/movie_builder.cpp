#include "tools/moviekit/movie_builder.h"

#include "format/tag_table.h"

namespace brainmark {

TagList& TagList::tag(int code, std::span<const uint8_t> body, Header form) {
    bool longForm = form == Header::Long || (form == Header::Auto && body.size() >= 0x3F);
    if (longForm) {
        bytes_.u16((static_cast<uint32_t>(code) << 6) | 0x3F).u32(static_cast<uint32_t>(body.size()));
    } else {
        bytes_.u16((static_cast<uint32_t>(code) << 6) | static_cast<uint32_t>(body.size() & 0x3F));
    }
    bytes_.bytes(body);
    if (code == 1) ++frames_;
    ended_ = code == 0;
    return *this;
}

TagList& TagList::tag(int code, const ByteWriter& body, Header form) {
    return tag(code, body.data(), form);
}

TagList& TagList::showFrame() {
    return tag(1, ByteWriter{});
}
TagList& TagList::end() {
    return tag(0, ByteWriter{});
}

TagList& TagList::raw(std::span<const uint8_t> data) {
    bytes_.bytes(data);
    ended_ = false;
    return *this;
}

TagList& TagList::defineShape(int code, uint16_t id, const Rect& bounds, const ByteWriter& rest) {
    return tag(code, ByteWriter{}.u16(id).rect(bounds).bytes(rest));
}

TagList& TagList::defineMorphShape(uint16_t id, const Rect& startBounds, const Rect& endBounds,
                                   const ByteWriter& rest) {
    return tag(46, ByteWriter{}.u16(id).rect(startBounds).rect(endBounds).bytes(rest));
}

// Bitmaps are written with the long header form, as authoring tools do.
TagList& TagList::defineBitmap(int code, uint16_t id, const ByteWriter& rest) {
    return tag(code, ByteWriter{}.u16(id).bytes(rest), Header::Long);
}

TagList& TagList::defineButton(uint16_t id, const ByteWriter& rest) {
    return tag(7, ByteWriter{}.u16(id).bytes(rest));
}

TagList& TagList::defineButton2(uint16_t id, uint8_t flags, const ByteWriter& rest) {
    return tag(34, ByteWriter{}.u16(id).u8(flags).bytes(rest));
}

TagList& TagList::defineFont(uint16_t id, const ByteWriter& rest) {
    return tag(10, ByteWriter{}.u16(id).bytes(rest));
}

TagList& TagList::defineFont2(uint16_t id, uint16_t flags, std::string_view name, uint16_t glyphCount,
                              const ByteWriter& rest) {
    ByteWriter body;
    body.u16(id)
        .u8(flags & 0xFF)
        .u8(flags >> 8)
        .u8(static_cast<uint32_t>(name.size()))
        .text(name)
        .u16(glyphCount);
    return tag(48, body.bytes(rest));
}

TagList& TagList::defineFontInfo(uint16_t id, std::string_view name, uint8_t flags, const ByteWriter& codes) {
    ByteWriter body;
    body.u16(id).u8(static_cast<uint32_t>(name.size())).text(name).u8(flags).bytes(codes);
    return tag(13, body);
}

TagList& TagList::defineText(int code, uint16_t id, const Rect& bounds, const ByteWriter& rest) {
    return tag(code, ByteWriter{}.u16(id).rect(bounds).bytes(rest));
}

TagList& TagList::defineEditText(uint16_t id, const Rect& bounds, uint16_t flags, const ByteWriter& rest) {
    return tag(37, ByteWriter{}.u16(id).rect(bounds).u16(flags).bytes(rest));
}

TagList& TagList::defineSound(uint16_t id, uint8_t format, uint32_t sampleCount,
                              std::span<const uint8_t> data, uint16_t extra) {
    ByteWriter body;
    body.u16(id).u8(format).u32(sampleCount);
    if ((format >> 4) == 2) body.u16(extra);
    return tag(14, body.bytes(data));
}

TagList& TagList::defineSprite(uint16_t id, const TagList& body, std::optional<uint16_t> frameCount) {
    ByteWriter content;
    content.u16(id).u16(frameCount.value_or(body.frames())).bytes(body.bytes());
    if (!body.ended()) content.u16(0);  // a clip body ends with its own End tag
    return tag(39, content);
}

TagList& TagList::freeCharacter(uint16_t id) {
    return tag(3, ByteWriter{}.u16(id));
}

TagList& TagList::jpegTables(std::span<const uint8_t> tables) {
    return tag(8, tables);
}

TagList& TagList::buttonSound(uint16_t id, const ByteWriter& rest) {
    return tag(17, ByteWriter{}.u16(id).bytes(rest));
}

TagList& TagList::buttonColorTransform(uint16_t id, const ColorTransform& cx) {
    return tag(23, ByteWriter{}.u16(id).colorTransform(cx, false));
}

TagList& TagList::exportNames(const std::vector<std::pair<uint16_t, std::string>>& names) {
    ByteWriter body;
    body.u16(static_cast<uint32_t>(names.size()));
    for (const auto& [id, name] : names)
        body.u16(id).string(name);
    return tag(56, body);
}

TagList& TagList::importNames(std::string_view url,
                              const std::vector<std::pair<uint16_t, std::string>>& names) {
    ByteWriter body;
    body.string(url).u16(static_cast<uint32_t>(names.size()));
    for (const auto& [id, name] : names)
        body.u16(id).string(name);
    return tag(57, body);
}

std::vector<uint8_t> MovieBuilder::build() const {
    ByteWriter out;
    out.text(signature.substr(0, 3)).u8(version).u32(0);
    out.rect(frame, frameRectBits).u16(rate).u16(frameCount.value_or(frames()));
    out.bytes(bytes());
    if (!ended()) out.u16(0);
    std::vector<uint8_t>& file = out.data();
    uint32_t length = declaredLength.value_or(static_cast<uint32_t>(file.size()));
    for (int i = 0; i < 4; ++i)
        file[4 + i] = static_cast<uint8_t>(length >> (8 * i));
    return file;
}

ClipEvents& ClipEvents::on(uint16_t events, std::span<const uint8_t> actions) {
    handlers_.emplace_back(events, std::vector<uint8_t>(actions.begin(), actions.end()));
    return *this;
}

ByteWriter ClipEvents::build() const {
    uint16_t all = 0;
    for (const auto& h : handlers_)
        all |= h.first;
    ByteWriter w;
    w.u16(0).u16(all);
    for (const auto& h : handlers_)
        w.u16(h.first).u32(static_cast<uint32_t>(h.second.size())).bytes(h.second);
    w.u16(0);
    return w;
}

TagList& TagList::placeObject(uint16_t id, uint16_t depth, const Matrix& matrix,
                              std::optional<ColorTransform> colorTransform) {
    ByteWriter w;
    w.u16(id).u16(depth).matrix(matrix);
    if (colorTransform) w.colorTransform(*colorTransform, false);
    return tag(static_cast<int>(TagCode::PlaceObject), w);
}

TagList& TagList::place(const Place& p) {
    uint8_t flags = (p.move ? 0x01 : 0) | (p.id ? 0x02 : 0) | (p.matrix ? 0x04 : 0) |
                    (p.colorTransform ? 0x08 : 0) | (p.ratio ? 0x10 : 0) | (p.name ? 0x20 : 0) |
                    (p.clipDepth ? 0x40 : 0) | (p.clipEvents ? 0x80 : 0);
    ByteWriter w;
    w.u8(flags).u16(p.depth);
    if (p.id) w.u16(*p.id);
    if (p.matrix) w.matrix(*p.matrix);
    if (p.colorTransform) w.colorTransform(*p.colorTransform, true);
    if (p.ratio) w.u16(*p.ratio);
    if (p.name) w.string(*p.name);
    if (p.clipDepth) w.u16(*p.clipDepth);
    if (p.clipEvents) w.bytes(*p.clipEvents);
    return tag(static_cast<int>(TagCode::PlaceObject2), w);
}

TagList& TagList::move(uint16_t depth, const Matrix& matrix) {
    Place p;
    p.depth = depth;
    p.matrix = matrix;
    p.move = true;
    return place(p);
}

TagList& TagList::removeObject(uint16_t id, uint16_t depth) {
    ByteWriter w;
    w.u16(id).u16(depth);
    return tag(static_cast<int>(TagCode::RemoveObject), w);
}

TagList& TagList::removeObject2(uint16_t depth) {
    ByteWriter w;
    w.u16(depth);
    return tag(static_cast<int>(TagCode::RemoveObject2), w);
}

TagList& TagList::frameLabel(std::string_view label) {
    ByteWriter w;
    w.string(label);
    return tag(static_cast<int>(TagCode::FrameLabel), w);
}

TagList& TagList::backgroundColor(RGBA color) {
    ByteWriter w;
    w.color(color, false);
    return tag(static_cast<int>(TagCode::SetBackgroundColor), w);
}

TagList& TagList::doAction(std::span<const uint8_t> actions) {
    ByteWriter w;
    w.bytes(actions);
    if (actions.empty() || actions.back() != 0) w.u8(0);
    return tag(static_cast<int>(TagCode::DoAction), w);
}

}  // namespace brainmark
