#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "geometry/rect.h"
#include "tools/moviekit/byte_writer.h"

namespace brainmark {

// The fields of a second-form place tag; each is written only when given.
struct Place {
    uint16_t depth = 1;
    std::optional<uint16_t> id;
    std::optional<Matrix> matrix;
    std::optional<ColorTransform> colorTransform;
    std::optional<uint16_t> ratio;
    std::optional<std::string> name;
    std::optional<uint16_t> clipDepth;
    std::optional<ByteWriter> clipEvents;  // from ClipEvents::build()
    bool move = false;
};

// A clip-event list: handlers (event bits and their action bytes) in order.
class ClipEvents {
  public:
    ClipEvents& on(uint16_t events, std::span<const uint8_t> actions);
    ByteWriter build() const;

  private:
    std::vector<std::pair<uint16_t, std::vector<uint8_t>>> handlers_;
};

// A sequence of tags: the main timeline of a movie, or the body of a clip definition.
class TagList {
  public:
    enum class Header { Auto, Short, Long };

    // A tag with the given body; Auto uses the short header form when the length allows it.
    TagList& tag(int code, const ByteWriter& body, Header form = Header::Auto);
    TagList& tag(int code, std::span<const uint8_t> body, Header form = Header::Auto);
    TagList& showFrame();
    TagList& end();
    // Bytes as they are, for malformed input.
    TagList& raw(std::span<const uint8_t> bytes);

    // Definitions whose bodies the caller encodes (shapes, texts, fonts and bitmaps grow their own
    // builders); these write the fields the dictionary reads.
    TagList& defineShape(int code, uint16_t id, const Rect& bounds, const ByteWriter& rest = {});
    TagList& defineMorphShape(uint16_t id, const Rect& startBounds, const Rect& endBounds,
                              const ByteWriter& rest = {});
    TagList& defineBitmap(int code, uint16_t id, const ByteWriter& rest = {});
    TagList& defineButton(uint16_t id, const ByteWriter& rest = {});
    TagList& defineButton2(uint16_t id, uint8_t flags, const ByteWriter& rest = {});
    TagList& defineFont(uint16_t id, const ByteWriter& rest = {});
    TagList& defineFont2(uint16_t id, uint16_t flags, std::string_view name, uint16_t glyphCount,
                         const ByteWriter& rest = {});
    TagList& defineFontInfo(uint16_t id, std::string_view name, uint8_t flags, const ByteWriter& codes = {});
    TagList& defineText(int code, uint16_t id, const Rect& bounds, const ByteWriter& rest = {});
    TagList& defineEditText(uint16_t id, const Rect& bounds, uint16_t flags, const ByteWriter& rest = {});
    TagList& defineSound(uint16_t id, uint8_t format, uint32_t sampleCount, std::span<const uint8_t> data,
                         uint16_t extra = 0);
    TagList& defineSprite(uint16_t id, const TagList& body, std::optional<uint16_t> frameCount = {});
    TagList& freeCharacter(uint16_t id);

    // Control tags.
    TagList& placeObject(uint16_t id, uint16_t depth, const Matrix& matrix,
                         std::optional<ColorTransform> colorTransform = {});
    TagList& place(const Place& place);
    // A move of what lies at the depth (second form with the move flag).
    TagList& move(uint16_t depth, const Matrix& matrix);
    TagList& removeObject(uint16_t id, uint16_t depth);
    TagList& removeObject2(uint16_t depth);
    TagList& frameLabel(std::string_view label);
    TagList& backgroundColor(RGBA color);
    // A frame-actions tag with the given action bytes (an End action is appended unless present).
    TagList& doAction(std::span<const uint8_t> actions);
    TagList& jpegTables(std::span<const uint8_t> tables);
    TagList& buttonSound(uint16_t id, const ByteWriter& rest);
    TagList& buttonColorTransform(uint16_t id, const ColorTransform& cx);
    TagList& exportNames(const std::vector<std::pair<uint16_t, std::string>>& names);
    TagList& importNames(std::string_view url, const std::vector<std::pair<uint16_t, std::string>>& names);

    const std::vector<uint8_t>& bytes() const { return bytes_.data(); }
    uint16_t frames() const { return frames_; }
    bool ended() const { return ended_; }

  private:
    ByteWriter bytes_;
    uint16_t frames_ = 0;
    bool ended_ = false;
};

// A whole movie file: header, frame header and the main timeline.
class MovieBuilder : public TagList {
  public:
    uint8_t version = 5;
    Rect frame{0, 11000, 0, 8000};
    uint16_t rate = 12 << 8;                 // 8.8 frames per second
    std::optional<uint16_t> frameCount;      // default: the show-frame tags written
    std::optional<uint32_t> declaredLength;  // default: the real length
    std::string signature = "QZV";
    int frameRectBits = -1;  // default: the fewest that hold the rectangle

    // The file; ends the timeline with an End tag unless one was written.
    std::vector<uint8_t> build() const;
};

}  // namespace brainmark
