// brainmark-headless as a user runs it: exit status, standard output and standard error.

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/tools/headless_runner.h"
#include "tools/moviekit/movie_builder.h"

namespace brainmark {
namespace {

using HeadlessInfo = HeadlessRun;

TEST_F(HeadlessInfo, PrintsTheHeader) {
    struct Case {
        const char* name;
        Rect frame;
        uint16_t rate;
        int rectBits;
        bool longTags;
        const char* frameLine;
        const char* rateLine;
    };
    const Case cases[] = {
        {"plain", {0, 11000, 0, 8000}, 0x0C00, -1, false, "frame: 0 11000 0 8000", "rate: 12"},
        {"negative", {-2000, -20, -400, 0}, 0x1800, -1, false, "frame: -2000 -20 -400 0", "rate: 24"},
        {"17-bit",
         {-65536, 65535, -70000, 70000},
         0x1DF0,
         -1,
         true,
         "frame: -65536 65535 -70000 70000",
         "rate: 29.9375"},
        {"widest rectangle", {0, 20, 0, 20}, 0x0080, 31, true, "frame: 0 20 0 20", "rate: 0.5"},
        {"zero rate", {0, 20, 0, 20}, 0, -1, false, "frame: 0 20 0 20", "rate: 0"},
    };
    for (const Case& c : cases) {
        MovieBuilder b;
        b.version = 6;
        b.frame = c.frame;
        b.rate = c.rate;
        b.frameRectBits = c.rectBits;
        if (c.longTags) {
            b.tag(2, ByteWriter{}.u16(1).rect(Rect{0, 1, 0, 1}), TagList::Header::Long)
                .tag(1, ByteWriter{}, TagList::Header::Long);
        }
        b.showFrame().showFrame();
        std::vector<uint8_t> bytes = b.build();
        Outcome r = run("--info " + write("movie.qzv", bytes).string());
        EXPECT_EQ(r.status, 0) << c.name << r.err;
        std::string expected = std::string("version: 6\n") + c.frameLine + "\n" + c.rateLine +
                               "\nframes: " + std::to_string(c.longTags ? 3 : 2) +
                               "\nlength: " + std::to_string(bytes.size()) + "\n";
        EXPECT_EQ(r.out, expected) << c.name;
        EXPECT_EQ(r.err, "") << c.name;
    }
}

TEST_F(HeadlessInfo, RefusesWhatIsNotAMovieWithOneLine) {
    MovieBuilder bad;
    bad.signature = "ZZZ";
    MovieBuilder seven;
    seven.declaredLength = 7;
    MovieBuilder good;
    good.showFrame();
    std::vector<uint8_t> cut = good.build();
    cut.resize(11);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* message;
    };
    const Case cases[] = {
        {"bad signature", bad.build(), "not a movie: bad signature"},
        {"declared length 7", seven.build(), "not a movie: declared length below 8"},
        {"cut in the frame header", cut, "not a movie: frame header cut short"},
        {"empty", {}, "not a movie: the file is empty"},
    };
    for (const Case& c : cases) {
        Outcome r = run("--info " + write("bad.qzv", c.bytes).string());
        EXPECT_EQ(r.status, 2) << c.name;
        EXPECT_EQ(r.out, "") << c.name;
        EXPECT_EQ(r.err, std::string("brainmark-headless: ") + c.message + "\n") << c.name;
    }
    Outcome missing = run("--info " + (dir_ / "absent.qzv").string());
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.err, "brainmark-headless: cannot read " + (dir_ / "absent.qzv").string() +
                               ": No such file or directory\n");
}

TEST_F(HeadlessInfo, SurvivesTruncationAnywhereAndRandomBytes) {
    MovieBuilder b;
    b.frame = Rect{-70000, 70000, 0, 20};
    b.defineShape(2, 1, Rect{0, 20, 0, 20})
        .tag(20, ByteWriter{}.u16(2).u8(3).u16(1).u16(1), TagList::Header::Long)
        .exportNames({{1, "a"}})
        .showFrame()
        .showFrame();
    std::vector<uint8_t> bytes = b.build();
    for (size_t length = 0; length <= bytes.size(); ++length) {
        std::vector<uint8_t> part(bytes.begin(), bytes.begin() + static_cast<long>(length));
        Outcome r = run("--info " + write("part.qzv", part).string());
        bool headerWhole = length >= 8 + 10 + 4;  // a 17-bit rectangle takes 10 bytes
        EXPECT_EQ(r.status, headerWhole ? 0 : 2) << length;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), headerWhole ? 0 : 1) << length;
    }
    std::mt19937 random(1);
    for (int i = 0; i < 20; ++i) {
        std::vector<uint8_t> noise(random() % 200);
        for (uint8_t& byte : noise)
            byte = static_cast<uint8_t>(random());
        if (i % 2) {  // a valid signature in front of random bytes
            noise.insert(noise.begin(), {'Q', 'Z', 'V', 5});
        }
        Outcome r = run("--info " + write("noise.qzv", noise).string());
        EXPECT_TRUE(r.status == 0 || r.status == 2) << i;
    }
}

TEST_F(HeadlessInfo, UsageErrorsExitOne) {
    for (const char* arguments : {"", "--info", "--no-such-option x.qzv", "a.qzv b.qzv"}) {
        Outcome r = run(arguments);
        EXPECT_EQ(r.status, 1) << arguments;
        EXPECT_NE(r.err.find("usage: brainmark-headless"), std::string::npos) << arguments;
    }
    EXPECT_EQ(run("--help").status, 0);
}

}  // namespace
}  // namespace brainmark
