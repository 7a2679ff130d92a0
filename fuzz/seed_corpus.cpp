// Writes the fuzzers' starting material: a corpus of small movies made with moviekit that use every
// tag the dictionary reads, and a libFuzzer dictionary of tag headers taken from the tag table.

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/tag_table.h"
#include "tools/moviekit/movie_builder.h"
#include "tools/moviekit/shape_builder.h"

namespace {

using namespace brainmark;

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok;
}

std::vector<std::vector<uint8_t>> movies() {
    std::vector<std::vector<uint8_t>> result;
    const Rect box{-200, 400, 0, 300};

    MovieBuilder definitions;
    definitions.defineShape(2, 1, box, ByteWriter{}.u8(0).u8(0).u8(0))
        .defineShape(32, 2, box)
        .defineMorphShape(3, box, Rect{0, 10, 0, 10})
        .defineBitmap(6, 4, ByteWriter{}.u16(0xD8FF))
        .defineBitmap(20, 5, ByteWriter{}.u8(3).u16(1).u16(1))
        .defineButton(6, ByteWriter{}.u8(0))
        .defineButton2(7, 1, ByteWriter{}.u16(0))
        .buttonSound(6, ByteWriter{}.u16(0))
        .buttonColorTransform(6, ColorTransform{3, 256, 0, 128, 10, 256, 0, 256, 0})
        .defineFont(8, ByteWriter{}.u16(2))
        .defineFontInfo(8, "Serif", 0x06, ByteWriter{}.u8('a'))
        .defineFont2(9, 0x0080, "Sans", 1, ByteWriter{}.u16(4).u16(6))
        .defineText(11, 10, box, ByteWriter{}.u8(8).u8(8))
        .defineEditText(11, box, 0x0101, ByteWriter{}.u16(9).u16(240).string("v"))
        .defineSound(12, 0x3E, 4, std::vector<uint8_t>{1, 2, 3, 4})
        .defineSound(13, 0x2E, 4, std::vector<uint8_t>{0xFF, 0xFB}, 0)
        .jpegTables(std::vector<uint8_t>{0xFF, 0xD8, 0xFF, 0xD9})
        .exportNames({{1, "shape"}, {9, "font"}})
        .showFrame()
        .freeCharacter(1)
        .defineShape(22, 1, box)
        .showFrame();
    result.push_back(definitions.build());

    TagList clip;
    clip.defineShape(2, 21, box).showFrame().showFrame();
    MovieBuilder sprites;
    sprites.defineSprite(20, clip).tag(12, ByteWriter{}.u8(0)).showFrame().tag(43, ByteWriter{}.string("x"));
    result.push_back(sprites.build());

    MovieBuilder imports;
    imports.exportNames({{30, "a"}})
        .defineShape(30, 30, box)
        .exportNames({{30, "a"}, {31, "b"}})
        .importNames("lib.qzv", {{40, "a"}, {41, "missing"}, {30, "a"}})
        .showFrame();
    result.push_back(imports.build());

    MovieBuilder longTags;
    longTags.frame = Rect{-70000, 70000, -1, 1};
    longTags.rate = 0x1D97;
    longTags.tag(2, ByteWriter{}.u16(50).rect(box), TagList::Header::Long).showFrame();
    result.push_back(longTags.build());
    return result;
}

// Movies that play: places, moves, removals, clips with events, masks, labels and a background.
std::vector<std::vector<uint8_t>> playingMovies() {
    std::vector<std::vector<uint8_t>> result;
    ShapeBuilder square;
    square.setFill1(static_cast<uint32_t>(square.addSolidFill(packRGBA(255, 0, 0, 255))));
    square.rectangle(0, 0, 200, 200);
    Matrix moved;
    moved.tx = 300;
    MovieBuilder m;
    m.frame = Rect{0, 800, 0, 600};
    defineShape(m, 1, square);
    TagList body;
    body.placeObject(1, 1, Matrix{}).showFrame().move(1, moved).showFrame().removeObject2(1).showFrame();
    m.defineSprite(2, body);
    ClipEvents events;
    events.on(0x0004, std::vector<uint8_t>{7, 0}).on(0x0003, std::vector<uint8_t>{6, 0});
    Place clip;
    clip.id = 2;
    clip.depth = 2;
    clip.clipEvents = events.build();
    Place mask;
    mask.id = 1;
    mask.depth = 1;
    mask.clipDepth = 3;
    m.backgroundColor(packRGBA(0, 0, 80, 255)).place(mask).place(clip).placeObject(1, 3, moved);
    m.frameLabel("start").doAction(std::vector<uint8_t>{1, 0}).showFrame();
    m.move(3, Matrix{}).removeObject(1, 1).showFrame().removeObject2(2).showFrame();
    result.push_back(m.build());
    MovieBuilder self;  // a clip that places itself
    TagList again;
    again.placeObject(5, 1, moved).showFrame();
    self.defineSprite(5, again).placeObject(5, 1, Matrix{}).showFrame().showFrame();
    result.push_back(self.build());
    return result;
}

// Shape bodies, each behind the shape fuzzer's four settings bytes.
std::vector<std::vector<uint8_t>> shapeBodies() {
    std::vector<std::vector<uint8_t>> result;
    ShapeBuilder solid;
    solid.setFill0(static_cast<uint32_t>(solid.addSolidFill(packRGBA(255, 0, 0, 200))));
    solid.setLine(static_cast<uint32_t>(solid.addLineStyle(40, packRGBA(0, 0, 255, 255))));
    solid.rectangle(40, 40, 600, 400).circle(500, 500, 300);
    ShapeBuilder gradients;
    gradients.setFill0(static_cast<uint32_t>(gradients.addLinearGradient(Matrix{}, {{0, 0xFF0000FF}, {255, 0x80FF0000}})));
    gradients.setFill1(static_cast<uint32_t>(gradients.addRadialGradient(Matrix{}, {{0, 0xFF00FF00}, {128, 0xFF000000}})));
    gradients.moveTo(0, 0).curveTo(800, -400, 900, 900).lineTo(0, 900).lineTo(0, 0);
    gradients.newStyles();
    gradients.setLine(static_cast<uint32_t>(gradients.addLineStyle(0, 0xFF00FF00)));
    gradients.moveTo(10, 10).lineTo(900, 15).curveTo(300, 300, 10, 10);
    ShapeBuilder thin(2);
    thin.setLine(static_cast<uint32_t>(thin.addLineStyle(60, 0xFF000000)));
    thin.moveTo(20, 20).lineTo(20, 900).lineTo(900, 900).curveTo(500, 0, 20, 20);
    for (const ShapeBuilder* shape : {&solid, &gradients, &thin}) {
        for (uint32_t settings : {0x00000000u, 0x1A050A02u, 0x36400121u}) {
            ByteWriter input;
            input.u32(settings).bytes(shape->body());
            result.push_back(input.data());
        }
    }
    return result;
}

std::string escape(uint32_t header, bool longForm) {
    char text[64];
    if (longForm) {
        header |= 0x3F;
        std::snprintf(text, sizeof text, "\"\\x%02X\\x%02X\\x00\\x00\\x00\\x00\"", header & 0xFF, header >> 8);
    } else {
        std::snprintf(text, sizeof text, "\"\\x%02X\\x%02X\"", header & 0xFF, header >> 8);
    }
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: brainmark-fuzz-seeds SEED-DIR DICTIONARY-FILE\n");
        return 1;
    }
    std::string dir = argv[1];
    auto writeSeeds = [&](const std::string& target, const std::vector<std::vector<uint8_t>>& inputs) {
        std::error_code error;
        std::filesystem::create_directories(dir + "/" + target, error);
        int n = 0;
        for (const auto& input : inputs) {
            if (!writeFile(dir + "/" + target + "/seed-" + std::to_string(n++), input)) return false;
        }
        return true;
    };
    std::vector<std::vector<uint8_t>> intake;
    for (const auto& movie : movies()) {
        for (uint8_t pattern : {uint8_t{0}, uint8_t{6}}) {
            std::vector<uint8_t> input{pattern};
            input.insert(input.end(), movie.begin(), movie.end());
            intake.push_back(input);
        }
    }
    std::vector<std::vector<uint8_t>> playing;
    for (const auto& movie : playingMovies()) {
        for (uint16_t prefix : {0x0000, 0x5A0A, 0xFF1D}) {
            std::vector<uint8_t> input{static_cast<uint8_t>(prefix >> 8), static_cast<uint8_t>(prefix)};
            input.insert(input.end(), movie.begin(), movie.end());
            playing.push_back(input);
        }
    }
    if (!writeSeeds("movie_intake_fuzzer", intake) || !writeSeeds("shape_render_fuzzer", shapeBodies()) ||
        !writeSeeds("movie_play_fuzzer", playing)) {
        std::fprintf(stderr, "brainmark-fuzz-seeds: cannot write %s\n", dir.c_str());
        return 2;
    }
    std::FILE* dict = std::fopen(argv[2], "w");
    if (!dict) {
        std::fprintf(stderr, "brainmark-fuzz-seeds: cannot write %s\n", argv[2]);
        return 2;
    }
    std::fprintf(dict, "signature=\"QZV\"\n");
#define BRAINMARK_DICT_ENTRY(code, name, role)                                          \
    std::fprintf(dict, "%s=%s\n", #name, escape(code << 6, false).c_str());             \
    std::fprintf(dict, "%s_long=%s\n", #name, escape(code << 6, true).c_str());
    BRAINMARK_TAGS(BRAINMARK_DICT_ENTRY)
#undef BRAINMARK_DICT_ENTRY
    return std::fclose(dict) == 0 ? 0 : 2;
}
