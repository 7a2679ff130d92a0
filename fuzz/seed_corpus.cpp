// Writes the fuzzers' starting material: a corpus of small movies made with moviekit that use every
// tag the dictionary reads, and a libFuzzer dictionary of tag headers taken from the tag table.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <jpeglib.h>

#include "format/tag_table.h"
#include "script/action_table.h"
#include "sound/mpeg/mpeg_header.h"
#include "tools/moviekit/action_assembler.h"
#include "tools/moviekit/bitmap_builder.h"
#include "tools/moviekit/button_builder.h"
#include "tools/moviekit/font_builder.h"
#include "tools/moviekit/morph_builder.h"
#include "tools/moviekit/movie_builder.h"
#include "tools/moviekit/shape_builder.h"
#include "tools/moviekit/sound_builder.h"
#include "tools/moviekit/text_builder.h"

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
    // Buttons of both forms under the fuzzer's pointer (its stage is 40 x 30 pixels): a menu button
    // with key and transition conditions and sounds, a first-form one with its colour transforms, and
    // a button that shows itself.
    MovieBuilder buttons;
    buttons.frame = Rect{0, 800, 0, 600};
    defineShape(buttons, 1, square);
    const uint8_t samples[8] = {};
    buttons.defineSound(3, 0x02, 8, samples);
    ButtonBuilder menu;
    menu.record(ButtonBuilder::kUp | ButtonBuilder::kHit, 1, 1)
        .record(ButtonBuilder::kOver | ButtonBuilder::kDown, 1, 2, moved)
        .menu()
        .condition(0x1FF, std::vector<uint8_t>{7, 0})
        .condition(0, std::vector<uint8_t>{6, 0}, 13);
    defineButton(buttons, 10, menu);
    buttonSounds(buttons, 10, {ButtonSound{3}, ButtonSound{3, 0x10, 2}, ButtonSound{0}, ButtonSound{3}});
    ButtonBuilder first(7);
    first.record(ButtonBuilder::kAllStates, 1, 1)
        .record(ButtonBuilder::kHit, 11, 2)
        .onRelease(std::vector<uint8_t>{1, 0});
    defineButton(buttons, 11, first);
    buttonColorTransforms(buttons, 11, first.colorTransforms());
    ButtonBuilder itself;
    itself.record(ButtonBuilder::kAllStates, 12, 1).record(ButtonBuilder::kHit, 1, 2);
    defineButton(buttons, 12, itself);
    buttons.placeObject(10, 1, Matrix{})
        .placeObject(11, 2, moved)
        .placeObject(12, 3, Matrix{})
        .showFrame()
        .showFrame();
    result.push_back(buttons.build());
    // Streams in the main timeline and in a clip (uncompressed, ADPCM), with event sounds defined and
    // started among the blocks, so the streams' reading ahead meets the same tags as the timelines.
    for (uint8_t format : {uint8_t{0x3A}, uint8_t{0x16}}) {
        const std::vector<uint8_t> pcm(2 * 64, 0x20);
        const std::vector<uint8_t> adpcm(48, 0x5A);
        const std::vector<uint8_t>& block = (format >> 4) == 1 ? adpcm : pcm;
        MovieBuilder streamed;
        streamed.frame = Rect{0, 800, 0, 600};
        TagList inner;
        soundStreamHead(inner, format, 64);
        for (int f = 0; f < 3; ++f)
            soundStreamBlock(inner, block).showFrame();
        streamed.defineSprite(4, inner);
        soundStreamHead(streamed, format, 64);
        for (int f = 0; f < 4; ++f) {
            if (f == 1) {
                streamed.defineSound(6, 0x3A, 64, pcm);
                SoundStart twice;
                twice.loops = 2;
                startSound(streamed, 6, twice);
                streamed.placeObject(4, 1, Matrix{});
            }
            soundStreamBlock(streamed, block).showFrame();
        }
        result.push_back(streamed.build());
    }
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
    gradients.setFill0(
        static_cast<uint32_t>(gradients.addLinearGradient(Matrix{}, {{0, 0xFF0000FF}, {255, 0x80FF0000}})));
    gradients.setFill1(
        static_cast<uint32_t>(gradients.addRadialGradient(Matrix{}, {{0, 0xFF00FF00}, {128, 0xFF000000}})));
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

// Morph bodies, each behind the morph fuzzer's five settings bytes.
std::vector<std::vector<uint8_t>> morphBodies() {
    std::vector<std::vector<uint8_t>> result;
    MorphBuilder solid;
    solid.addSolidFill(packRGBA(255, 0, 0, 255), packRGBA(0, 0, 255, 128));
    solid.addLineStyle(40, 0, packRGBA(0, 255, 0, 255), packRGBA(0, 0, 0, 255));
    solid.start.setFill0(1).setLine(1).rectangle(40, 40, 600, 400).moveTo(100, 100).curveTo(500, 0, 900, 900);
    solid.end.rectangle(200, 10, 300, 800).moveTo(0, 0).lineTo(700, 700);
    MorphBuilder gradients;
    gradients.addLinearGradient(
        Matrix{}, Matrix{1 << 15, 0, 0, 1 << 17, 100, -100},
        {{{0, 0xFF0000FF}, {30, 0x80FF0000}}, {{255, 0xFF00FF00}, {200, 0xFF000000}}});
    gradients.addRadialGradient(Matrix{}, Matrix{}, {{{0, 0xFF00FF00}, {128, 0x00000000}}});
    gradients.addBitmapFill(9, Matrix{}, Matrix{});
    gradients.start.setFill0(1).setFill1(2).moveTo(0, 0).curveTo(800, -400, 900, 900);
    gradients.start.lineTo(0, 900).lineTo(0, 0);
    gradients.start.setFill0(3).setFill1(3).rectangle(10, 10, 400, 400);
    gradients.end.moveTo(100, 0).lineTo(800, 800).curveTo(0, 900, 0, 0);
    gradients.end.lineTo(100, 0).rectangle(0, 0, 90, 90);
    for (const MorphBuilder* morph : {&solid, &gradients}) {
        for (uint32_t settings : {0x00000000u, 0x1A050A02u, 0x36400121u}) {
            ByteWriter input;
            input.u32(settings).u8(settings >> 5).bytes(morph->body());
            result.push_back(input.data());
        }
    }
    return result;
}

// A JPEG file of a small picture, from libjpeg's own encoder.
std::vector<uint8_t> encodeJpeg(int width, int height, bool grey, bool progressive) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long length = 0;
    jpeg_mem_dest(&info, &buffer, &length);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = grey ? 1 : 3;
    info.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 75, TRUE);
    if (progressive) jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> row(static_cast<size_t>(width) * info.input_components);
    while (info.next_scanline < info.image_height) {
        for (size_t i = 0; i < row.size(); ++i)
            row[i] = static_cast<uint8_t>(i * 9 + info.next_scanline * 17);
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    std::vector<uint8_t> jpeg(buffer, buffer + length);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return jpeg;
}

// Bitmap tag bodies behind the bitmap fuzzer's three settings bytes (form, options, view); the
// abbreviated form carries its tables first, after their u16 length.
std::vector<std::vector<uint8_t>> bitmapInputs() {
    enum Form : uint8_t { kAbbreviated = 0, kLossless = 1, kJpeg = 2, kJpegAlpha = 3, kLosslessAlpha = 4 };
    std::vector<std::vector<uint8_t>> result;
    const auto add = [&](uint8_t form, uint8_t options, uint8_t view, std::span<const uint8_t> body) {
        std::vector<uint8_t> input{form, options, view};
        input.insert(input.end(), body.begin(), body.end());
        result.push_back(input);
    };
    std::vector<RGBA> pixels;
    for (uint32_t i = 0; i < 12; ++i)
        pixels.push_back(packRGBA(i * 20, 255 - i * 20, i * 7, 100 + i * 10));
    for (uint8_t format = 0; format <= 5; ++format) {
        for (bool alpha : {false, true}) {
            const ByteWriter body =
                losslessBitmapBody(static_cast<LosslessFormat>(format), 4, 3, pixels, alpha);
            add(alpha ? kLosslessAlpha : kLossless, static_cast<uint8_t>(format * 37),
                static_cast<uint8_t>(format * 53), body.data());
        }
    }
    const std::vector<uint8_t> jpeg = encodeJpeg(19, 11, false, false);
    add(kJpeg, 0x00, 0x10, jpeg);
    add(kJpeg, 0x2D, 0x47, encodeJpeg(9, 17, true, false));
    add(kJpeg, 0x16, 0x8E, encodeJpeg(24, 8, false, true));
    std::vector<uint8_t> empty{0xFF, 0xD9, 0xFF, 0xD8};
    empty.insert(empty.end(), jpeg.begin() + 2, jpeg.end());
    add(kJpeg, 0x01, 0x05, empty);
    ByteWriter withAlpha;
    withAlpha.u32(static_cast<uint32_t>(jpeg.size()))
        .bytes(jpeg)
        .bytes(zlibCompress(std::vector<uint8_t>(19 * 11, 0x80)));
    add(kJpegAlpha, 0x3A, 0x21, withAlpha.data());
    const JpegParts parts = splitJpegTables(jpeg);
    ByteWriter abbreviated;
    abbreviated.u16(static_cast<uint32_t>(parts.tables.size())).bytes(parts.tables).bytes(parts.image);
    add(kAbbreviated, 0x05, 0x33, abbreviated.data());
    return result;
}

// Inputs of the text fuzzer: its settings byte, then the bodies of a first-form font, its information,
// a second-form font and a text drawing with both, each after a u16 length.
std::vector<std::vector<uint8_t>> textInputs() {
    std::vector<std::vector<uint8_t>> result;
    FontBuilder narrow;
    narrow.name = "Squares";
    narrow.addGlyph(glyphRectangle(0, -1024, 1024, 1024), 'A', 1024);
    ShapeBuilder ring;
    ring.setFill1(1);
    ring.circle(512, -512, 400).circle(512, -512, 200);
    narrow.addGlyph(ring, 'o', 900);
    FontBuilder wide = narrow;
    wide.wideOffsets = true;
    wide.wideCodes = true;
    wide.bold = true;
    for (const FontBuilder* font : {&narrow, &wide}) {
        for (int code : {11, 33}) {
            TextBuilder text(code);
            text.font(2, 400)
                .color(packRGBA(200, 0, 0, 128))
                .x(20)
                .y(500)
                .glyphs({{0, 400}, {1, 300}, {5, 10}});
            text.font(1, 300).color(packRGBA(0, 0, 200, 255)).y(900).glyphs({{1, -200}, {0, 0}});
            ByteWriter information;
            information.u8(static_cast<uint32_t>(font->name.size())).text(font->name).u8(font->infoFlags());
            information.bytes(font->infoCodes());
            ByteWriter second;
            second.u8(font->font2Flags() & 0xFF)
                .u8(font->font2Flags() >> 8)
                .u8(static_cast<uint32_t>(font->name.size()));
            second.text(font->name).u16(static_cast<uint32_t>(font->glyphCount())).bytes(font->font2Body());
            ByteWriter body;
            body.rect(Rect{0, 1000, 0, 1000}).bytes(text.body());
            ByteWriter input;
            input.u8((code == 33 ? 0x01 : 0x00) | (font == &wide ? 0x2A : 0x52));
            for (const ByteWriter& part : {font->font1Body(), information, second, body}) {
                input.u16(static_cast<uint32_t>(part.size())).bytes(part);
            }
            result.push_back(input.data());
        }
    }
    return result;
}

// Action lists behind the action fuzzer's settings byte (bit 0 version 4, bit 1 double-byte code page,
// bit 2 strict mode, bit 3 also played as frame actions).
std::vector<std::vector<uint8_t>> actionInputs() {
    Actions arithmetic;
    arithmetic.push(1)
        .push(0)
        .divide()
        .trace()
        .push("12abc")
        .push(2.5)
        .add()
        .push(-1)
        .push(0)
        .unsignedShiftRight()
        .bitXor()
        .toInteger()
        .trace();
    Actions strings;
    strings.push("\x82\xA0xy")
        .storeRegister(0)
        .characterLength()
        .pushRegister(0)
        .push(2)
        .push(1)
        .characterSubstring()
        .characterCode()
        .codeCharacter()
        .concatenate()
        .trace()
        .push("b")
        .push("a")
        .stringLess()
        .trace();
    Actions functions;
    functions.constantPool({"f", "n", "o", "k"});
    functions.defineFunction("f", {"n"},
                             Actions().pushConstant(1).getVariable().push(1).subtract().returnValue());
    functions.push(5).push(1).pushConstant(0).callFunction().trace();
    functions.pushConstant(2).pushConstant(3).push(7).push(1).initObject().setVariable();
    functions.pushConstant(2).getVariable().with(Actions().pushConstant(3).getVariable().trace());
    functions.pushConstant(2)
        .enumerate()
        .label("l")
        .duplicate()
        .pushNull()
        .typedEquals()
        .ifTrue("e")
        .trace()
        .jump("l");
    functions.label("e").pop().push(3).push(2).push(1).push(3).initArray().push("length").getMember().trace();
    Actions control;
    control.label("top")
        .push("i")
        .push("i")
        .getVariable()
        .increment()
        .setVariable()
        .push("i")
        .getVariable()
        .push(4)
        .less()
        .ifTrue("top");
    control.setTarget("a")
        .play()
        .setTarget("")
        .push("3")
        .gotoFramePopped(true, 1)
        .push("2")
        .callFrame()
        .waitForFrame(9, 1)
        .nextFrame()
        .getUrl("http://h/", "_blank")
        .push("v.txt")
        .push("")
        .getUrlPopped(0xC1)
        .push(0)
        .push(1)
        .push("")
        .startDrag()
        .stopDrag()
        .strictMode(true)
        .pushUndefined()
        .trace();
    Actions forever;
    forever.label("again").push("x").pop().jump("again");
    // Names the clips may take as properties, paths into them, and a lookup loop.
    Actions names;
    names.push("_alpha").push(50).setVariable().push("_mine").push(1).setVariable().push("a:v").push(2);
    names.setVariable().push("/a/b:w").push(3).setVariable().push("a").getVariable().push("v").getMember();
    names.trace().label("loop").push("_mine").push("_mine").getVariable().increment().setVariable();
    names.push("_mine").getVariable().push(20).less().ifTrue("loop");
    std::vector<std::vector<uint8_t>> result;
    for (const Actions* program : {&arithmetic, &strings, &functions, &control, &forever, &names}) {
        for (uint8_t settings : {uint8_t{0x00}, uint8_t{0x0B}, uint8_t{0x06}, uint8_t{0x10}, uint8_t{0x13}}) {
            std::vector<uint8_t> input{settings};
            const std::vector<uint8_t> bytes = program->bytes();
            input.insert(input.end(), bytes.begin(), bytes.end());
            result.push_back(input);
        }
    }
    return result;
}

// Layer III frames of one header: side information and main data zeroed (valid silent frames) or
// filled from a pattern (noise the decoder must survive).
std::vector<uint8_t> layer3Frames(uint32_t header, int count, bool zeroed, uint32_t seed) {
    Mp3Header h;
    if (!parseMp3Header(header, &h)) return {};
    std::vector<uint8_t> frames;
    uint32_t state = seed;
    for (int frame = 0; frame < count; ++frame) {
        for (int i = 0; i < 4; ++i)
            frames.push_back(static_cast<uint8_t>(header >> (24 - 8 * i)));
        for (int i = 4; i < h.frameBytes; ++i) {
            state = state * 1664525u + 1013904223u;
            frames.push_back(zeroed ? 0 : static_cast<uint8_t>(state >> 24));
        }
    }
    return frames;
}

// The sound fuzzer's MP3 mode (4): frames of each version as event sounds and stream blocks, in
// format bytes that agree with them and that do not (other rate, other channels), behind settings
// that decode, skip and loop.
std::vector<std::vector<uint8_t>> mp3SoundInputs() {
    struct Stream {
        uint32_t header;
        uint8_t format;  // low four bits of the format byte that agree with it
    };
    const Stream streams[] = {
        {0xFFFB9060, 0x0F},  // MPEG-1 44.1 kHz 128 kb/s joint stereo
        {0xFFF380C0, 0x0A},  // MPEG-2 22.05 kHz 64 kb/s mono
        {0xFFE320C0, 0x06},  // MPEG-2.5 11.025 kHz 16 kb/s mono
    };
    std::vector<std::vector<uint8_t>> result;
    uint32_t seed = 1;
    for (const Stream& s : streams) {
        for (const uint8_t format : {s.format, static_cast<uint8_t>(s.format ^ 0x05)}) {
            for (const uint16_t settings : {0x0000u, 0x1234u, 0xF0F5u, 0x8A31u}) {
                for (const bool zeroed : {true, false}) {
                    std::vector<uint8_t> input{4, static_cast<uint8_t>(format | (settings & 0x30)),
                                               static_cast<uint8_t>(settings),
                                               static_cast<uint8_t>(settings >> 8)};
                    if (settings == 0x8A31u) input.insert(input.end(), {0x12, 0xFF, 0xFB, 0x00, 0x55});
                    const std::vector<uint8_t> frames = layer3Frames(s.header, 12, zeroed, seed++);
                    input.insert(input.end(), frames.begin(), frames.end());
                    result.push_back(input);
                }
            }
        }
    }
    return result;
}

// Sound fuzzer inputs: mode, format byte, two settings bytes, then PCM or ADPCM data, a start record
// before its sound, or stream blocks each after a kind byte and a u16 length.
std::vector<std::vector<uint8_t>> soundInputs() {
    std::vector<int16_t> pcm;
    for (int i = 0; i < 1200; ++i)
        pcm.push_back(static_cast<int16_t>((i * 37) % 20000 - 10000));
    ByteWriter raw;
    for (int16_t s : pcm)
        raw.s16(s);
    std::vector<std::vector<uint8_t>> result;
    const auto add = [&](uint8_t mode, uint8_t format, uint16_t settings, std::span<const uint8_t> data) {
        std::vector<uint8_t> input{mode, format, static_cast<uint8_t>(settings),
                                   static_cast<uint8_t>(settings >> 8)};
        input.insert(input.end(), data.begin(), data.end());
        result.push_back(input);
    };
    add(0, 0x0F, 0x1234, raw.data());
    add(0, 0x00, 0x0F0F, raw.data());
    for (int bits = 2; bits <= 5; ++bits) {
        add(0, 0x1E, 0x2A0F, encodeAdpcm(pcm, bits, false));
        add(0, 0x1F, 0x0301, encodeAdpcm(pcm, bits, true));
    }
    SoundStart start;
    start.inPoint = 300;
    start.outPoint = 900;
    start.loops = 4;
    start.envelope = std::vector<SoundStart::Point>{{0, 0, 32768}, {400, 32768, 100}, {401, 9, 9}};
    ByteWriter event = start.record();
    event.bytes(raw.data());
    add(1, 0x0A, 0x010F, event.data());
    add(1, 0x07, 0x0020, event.data());
    ByteWriter adpcmEvent = start.record();
    adpcmEvent.bytes(encodeAdpcm(pcm, 3, false));
    add(1, 0x1A, 0x0105, adpcmEvent.data());
    ByteWriter stream;
    const std::vector<uint8_t> block(raw.data().begin(), raw.data().begin() + 512);
    for (uint8_t kind : {uint8_t{200}, uint8_t{1}, uint8_t{0}, uint8_t{255}}) {
        stream.u8(kind).u16(static_cast<uint32_t>(block.size())).bytes(block);
    }
    add(2, 0x0A, 0xF100, stream.data());
    ByteWriter adpcmStream;
    const std::vector<uint8_t> adpcm = encodeAdpcm(std::span<const int16_t>(pcm).first(256), 4, false);
    for (int i = 0; i < 3; ++i)
        adpcmStream.u8(9).u16(static_cast<uint32_t>(adpcm.size())).bytes(adpcm);
    add(2, 0x1E, 0xF100, adpcmStream.data());
    for (uint16_t settings : {0x000Fu, 0x0013u, 0x0008u}) {
        add(3, 0x04, settings, raw.data());
        add(3, 0x0F, settings, event.data());
    }
    for (std::vector<uint8_t>& input : mp3SoundInputs())
        result.push_back(std::move(input));
    return result;
}

std::string escape(uint32_t header, bool longForm) {
    char text[64];
    if (longForm) {
        header |= 0x3F;
        std::snprintf(text, sizeof text, "\"\\x%02X\\x%02X\\x00\\x00\\x00\\x00\"", header & 0xFF,
                      header >> 8);
    } else {
        std::snprintf(text, sizeof text, "\"\\x%02X\\x%02X\"", header & 0xFF, header >> 8);
    }
    return text;
}

// Inputs of the MPEG audio fuzzer: its settings byte, then six Layer III frames of one version, rate
// and mode (mono MPEG-1, joint stereo MPEG-2, stereo MPEG-2.5 with CRC) whose bodies are a fixed byte
// pattern, so that the fuzzer starts in sync.
std::vector<std::vector<uint8_t>> mp3Inputs() {
    struct Stream {
        uint8_t settings;
        uint32_t header;
        size_t frameBytes;
    };
    const Stream streams[] = {
        {0x00, 0xFFFB90C0, 417},  // MPEG-1 44.1 kHz 128 kb/s mono
        {0x25, 0xFFF38070, 208},  // MPEG-2 22.05 kHz 64 kb/s joint stereo (mid/side, intensity)
        {0x4A, 0xFFE28800, 576},  // MPEG-2.5 8 kHz 64 kb/s stereo, CRC
    };
    std::vector<std::vector<uint8_t>> inputs;
    for (const Stream& s : streams) {
        std::vector<uint8_t> input{s.settings};
        uint32_t state = s.header;
        for (int frame = 0; frame < 6; ++frame) {
            for (int i = 0; i < 4; ++i)
                input.push_back(static_cast<uint8_t>(s.header >> (24 - 8 * i)));
            for (size_t i = 4; i < s.frameBytes; ++i) {
                state = state * 1664525u + 1013904223u;
                input.push_back(static_cast<uint8_t>(state >> 24));
            }
        }
        inputs.push_back(input);
    }
    return inputs;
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
        !writeSeeds("morph_render_fuzzer", morphBodies()) || !writeSeeds("movie_play_fuzzer", playing)) {
        std::fprintf(stderr, "brainmark-fuzz-seeds: cannot write %s\n", dir.c_str());
        return 2;
    }
    std::vector<std::vector<uint8_t>> numbers;
    for (std::string_view text :
         {"123.456", "1e+21", " -0.5e-7x", "1.2.3", "0x1F", "-2147483648", "Infinity", "1e-7"}) {
        numbers.emplace_back(text.begin(), text.end());
    }
    if (!writeSeeds("bitmap_decode_fuzzer", bitmapInputs()) ||
        !writeSeeds("text_parse_fuzzer", textInputs()) || !writeSeeds("script_value_fuzzer", numbers) ||
        !writeSeeds("action_fuzzer", actionInputs()) || !writeSeeds("sound_decode_fuzzer", soundInputs()) ||
        !writeSeeds("mp3_decode_fuzzer", mp3Inputs())) {
        std::fprintf(stderr, "brainmark-fuzz-seeds: cannot write %s\n", dir.c_str());
        return 2;
    }
    std::FILE* dict = std::fopen(argv[2], "w");
    if (!dict) {
        std::fprintf(stderr, "brainmark-fuzz-seeds: cannot write %s\n", argv[2]);
        return 2;
    }
    std::fprintf(dict, "signature=\"QZV\"\n");
#define BRAINMARK_DICT_ENTRY(code, name, role)                              \
    std::fprintf(dict, "%s=%s\n", #name, escape(code << 6, false).c_str()); \
    std::fprintf(dict, "%s_long=%s\n", #name, escape(code << 6, true).c_str());
    BRAINMARK_TAGS(BRAINMARK_DICT_ENTRY)
#undef BRAINMARK_DICT_ENTRY
    // Action codes, with an empty record from 0x80 on.
#define BRAINMARK_ACTION_DICT_ENTRY(code, name, mnemonic, form, result, first, second, third)         \
    std::fprintf(dict, code < 0x80 ? "action_%s=\"\\x%02X\"\n" : "action_%s=\"\\x%02X\\x00\\x00\"\n", \
                 #mnemonic, code);
    BRAINMARK_ACTIONS(BRAINMARK_ACTION_DICT_ENTRY)
#undef BRAINMARK_ACTION_DICT_ENTRY
    return std::fclose(dict) == 0 ? 0 : 2;
}
