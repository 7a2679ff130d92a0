#pragma once

// Movies and files the desktop player's tests share.

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "tools/moviekit/action_assembler.h"
#include "tools/moviekit/button_builder.h"
#include "tools/moviekit/movie_builder.h"
#include "tools/moviekit/shape_builder.h"
#include "tools/moviekit/sound_builder.h"

namespace brainmark {

namespace fs = std::filesystem;

constexpr RGBA kRed = packRGBA(255, 0, 0, 255);
constexpr RGBA kBlue = packRGBA(0, 0, 255, 255);
constexpr RGBA kGreen = packRGBA(0, 160, 0, 255);
constexpr uint32_t kRedPixel = 0xFF0000;
constexpr uint32_t kBluePixel = 0x0000FF;
constexpr uint32_t kGreenPixel = 0x00A000;
constexpr uint32_t kWhitePixel = 0xFFFFFF;

inline ShapeBuilder filledSquare(int twips, RGBA color) {
    ShapeBuilder s;
    s.setFill1(static_cast<uint32_t>(s.addSolidFill(color)));
    s.rectangle(0, 0, twips, twips);
    return s;
}

// 100 x 80 pixels on a green background, stopped on its only frame.
inline std::vector<uint8_t> greenMovie() {
    MovieBuilder m;
    m.frame = Rect{0, 2000, 0, 1600};
    m.backgroundColor(kGreen);
    m.doAction(Actions().stop().bytes());
    m.showFrame();
    return m.build();
}

// 100 x 100 pixels: a red button of `side` pixels at (`corner`, `corner`) on white that, when clicked,
// goes to a second frame where a blue square takes its place.
inline std::vector<uint8_t> buttonMovie(int corner = 0, int side = 100) {
    MovieBuilder m;
    m.frame = Rect{0, 2000, 0, 2000};
    m.backgroundColor(packRGBA(255, 255, 255, 255));
    defineShape(m, 1, filledSquare(side * 20, kRed));
    defineShape(m, 3, filledSquare(side * 20, kBlue));
    ButtonBuilder button;
    button.record(ButtonBuilder::kAllStates, 1, 1).onRelease(Actions().gotoFrame(1).bytes());
    defineButton(m, 2, button);
    Matrix at;
    at.tx = at.ty = corner * 20;
    m.placeObject(2, 1, at);
    m.doAction(Actions().stop().bytes());
    m.showFrame();
    m.removeObject2(1);
    m.placeObject(3, 1, at);
    m.doAction(Actions().stop().bytes());
    m.showFrame();
    return m.build();
}

// 100 x 100 pixels: red until the key press `key` (a character or key code) reaches a button's key
// condition, then blue.
inline std::vector<uint8_t> keyMovie(uint8_t key) {
    MovieBuilder m;
    m.frame = Rect{0, 2000, 0, 2000};
    m.backgroundColor(kRed);
    defineShape(m, 1, filledSquare(200, kRed));
    defineShape(m, 3, filledSquare(2000, kBlue));
    ButtonBuilder button;
    button.record(ButtonBuilder::kAllStates, 1, 1).condition(0, Actions().gotoFrame(1).bytes(), key);
    defineButton(m, 2, button);
    m.placeObject(2, 1, Matrix{});
    m.doAction(Actions().stop().bytes());
    m.showFrame();
    m.placeObject(3, 2, Matrix{});
    m.doAction(Actions().stop().bytes());
    m.showFrame();
    return m.build();
}

// 100 x 100 pixels at 10 frames per second, looping every two seconds: red for the first second, blue
// for the second. Frame 0 starts a two-second event sound, and every frame holds a block of an ADPCM
// stream, which paces the frames while it plays.
constexpr int kSoundMovieFps = 10;
constexpr int kSoundMovieFrames = 20;

inline std::vector<int16_t> sineSamples(int count, int rate, double hertz, double amplitude) {
    std::vector<int16_t> samples;
    for (int i = 0; i < count; ++i)
        samples.push_back(
            static_cast<int16_t>(std::lround(amplitude * std::sin(2 * std::numbers::pi * hertz * i / rate))));
    return samples;
}

inline std::vector<uint8_t> soundMovie() {
    constexpr uint8_t kPcm16Mono22k = 0x30 | (2 << 2) | 0x02;  // little-endian 16-bit
    constexpr uint8_t kAdpcmMono22k = 0x10 | (2 << 2) | 0x02;
    constexpr int kRate = 22050, kPerFrame = kRate / kSoundMovieFps;
    MovieBuilder m;
    m.frame = Rect{0, 2000, 0, 2000};
    m.rate = kSoundMovieFps << 8;
    m.backgroundColor(packRGBA(255, 255, 255, 255));
    defineShape(m, 1, filledSquare(2000, kRed));
    defineShape(m, 2, filledSquare(2000, kBlue));
    ByteWriter event;
    for (int16_t sample : sineSamples(2 * kRate, kRate, 330, 3000))
        event.u16(static_cast<uint16_t>(sample));
    m.defineSound(3, kPcm16Mono22k, 2 * kRate, event.data());
    soundStreamHead(m, kAdpcmMono22k, kPerFrame);
    const std::vector<int16_t> tone = sineSamples(kPerFrame, kRate, 440, 3000);
    const std::vector<uint8_t> block = encodeAdpcm(tone, 4, false);
    for (int frame = 0; frame < kSoundMovieFrames; ++frame) {
        if (frame == 0) {
            m.placeObject(1, 1, Matrix{});
            startSound(m, 3, SoundStart{});
        } else if (frame == kSoundMovieFrames / 2) {
            m.removeObject2(1);
            m.placeObject(2, 1, Matrix{});
        }
        soundStreamBlock(m, block);
        m.showFrame();
    }
    return m.build();
}

inline void appendU32(std::vector<uint8_t>& bytes, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// An executable image with a movie and the trailer behind it; `length` overrides the movie length.
inline std::vector<uint8_t> projectorBytes(std::vector<uint8_t> executable, const std::vector<uint8_t>& movie,
                                           std::optional<uint32_t> length = {}) {
    executable.insert(executable.end(), movie.begin(), movie.end());
    appendU32(executable, 0xFA123456);
    appendU32(executable, length ? *length : static_cast<uint32_t>(movie.size()));
    return executable;
}

inline std::vector<uint8_t> readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline std::string readText(const fs::path& path) {
    std::vector<uint8_t> bytes = readBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// A temporary folder per test.
class TempFolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::temp_directory_path() /
               ("brainmark-desktop-" + std::string(info->name()) + "-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // The desktop's cache tools run on after a registration and may be writing here still.
        std::error_code ec;
        for (int attempt = 0; attempt < 20 && (fs::remove_all(dir_, ec), ec); ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    fs::path write(const std::string& name, const std::vector<uint8_t>& bytes) {
        fs::path path = dir_ / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    fs::path writeText(const std::string& name, const std::string& text) {
        return write(name, std::vector<uint8_t>(text.begin(), text.end()));
    }

    fs::path dir_;
};

}  // namespace brainmark
