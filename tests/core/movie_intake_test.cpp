#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "core/movie.h"
#include "support/memory.h"
#include "tools/moviekit/movie_builder.h"

namespace brainmark {
namespace {

void deliverInChunks(Movie& movie, const std::vector<uint8_t>& bytes, size_t chunk) {
    for (size_t at = 0; at < bytes.size(); at += chunk)
        movie.writeData(bytes.data() + at, std::min(chunk, bytes.size() - at));
}

void expectSameState(const Movie& a, const Movie& b) {
    EXPECT_EQ(a.loadError, b.loadError);
    EXPECT_EQ(a.bytesReceived, b.bytesReceived);
    EXPECT_EQ(a.declaredLength, b.declaredLength);
    EXPECT_EQ(a.version, b.version);
    EXPECT_EQ(a.headerParsed, b.headerParsed);
    EXPECT_EQ(a.frameRect, b.frameRect);
    EXPECT_EQ(a.frameRate, b.frameRate);
    EXPECT_EQ(a.framePeriod, b.framePeriod);
    EXPECT_EQ(a.frameCount, b.frameCount);
    EXPECT_EQ(a.firstTagOffset, b.firstTagOffset);
    EXPECT_EQ(a.lastLoadedFrame, b.lastLoadedFrame);
    ASSERT_EQ(a.bytesReceived == 0, b.bytesReceived == 0);
    if (a.bytesReceived) {
        EXPECT_EQ(std::memcmp(a.data(), b.data(), a.bytesReceived), 0);
    }
}

std::vector<std::vector<uint8_t>> sampleMovies() {
    std::vector<std::vector<uint8_t>> movies;
    MovieBuilder plain;
    plain.defineShape(2, 1, Rect{0, 20, 0, 20}).showFrame().showFrame().showFrame();
    movies.push_back(plain.build());

    MovieBuilder unusual;  // negative, 17-bit coordinates, a fractional rate, long-form tags
    unusual.frame = Rect{-70000, 70000, -65536, 65535};
    unusual.rate = 0x1D80;
    unusual.tag(1, ByteWriter{}, TagList::Header::Long).defineBitmap(20, 2, ByteWriter{}.u8(3).u16(1).u16(1));
    unusual.showFrame();
    movies.push_back(unusual.build());

    MovieBuilder tiny;  // a 0-bit rectangle: the whole file is shorter than 21 bytes
    tiny.frame = Rect{0, 0, 0, 0};
    movies.push_back(tiny.build());
    return movies;
}

TEST(MovieIntake, AnyChunkingGivesTheStateOfOneWholeDelivery) {
    std::mt19937 random(7);
    for (const auto& bytes : sampleMovies()) {
        Movie whole;
        whole.writeData(bytes.data(), bytes.size());
        for (size_t chunk : {size_t{1}, size_t{2}, size_t{7}, size_t{20}, size_t{21}}) {
            Movie pieces;
            deliverInChunks(pieces, bytes, chunk);
            SCOPED_TRACE(chunk);
            expectSameState(pieces, whole);
        }
        Movie randomPieces;
        for (size_t at = 0; at < bytes.size();) {
            size_t n = std::min<size_t>(random() % 9, bytes.size() - at);
            randomPieces.writeData(bytes.data() + at, n);
            at += n;
        }
        expectSameState(randomPieces, whole);
        EXPECT_TRUE(whole.headerParsed);
        EXPECT_EQ(whole.lastLoadedFrame, Movie::kAllFramesLoaded);
    }
}

TEST(MovieIntake, DecodesTheFrameHeader) {
    MovieBuilder b;
    b.version = 9;
    b.frame = Rect{-70000, 70000, -1, 65535};
    b.rate = 0x0C00;
    b.frameCount = 300;
    std::vector<uint8_t> bytes = b.build();
    Movie movie;
    movie.writeData(bytes.data(), bytes.size());
    EXPECT_EQ(movie.version, 9);
    EXPECT_EQ(movie.frameRect, (Rect{-70000, 70000, -1, 65535}));
    EXPECT_EQ(movie.frameRate, 0xC0000);
    EXPECT_EQ(movie.framePeriod, 83u);
    EXPECT_EQ(movie.frameCount, 300);
    EXPECT_EQ(movie.declaredLength, static_cast<int64_t>(bytes.size()));
}

TEST(MovieIntake, FramePeriodFollowsTheRate) {
    struct Case {
        uint16_t rate;
        uint32_t period;
    };
    const Case cases[] = {{0x0C00, 83},     {0x1800, 41}, {0x0180, 666},
                          {0x0001, 256000}, {0xFF00, 3},  {0x0000, Movie::kZeroRatePeriod}};
    for (const Case& c : cases) {
        MovieBuilder b;
        b.rate = c.rate;
        std::vector<uint8_t> bytes = b.build();
        Movie movie;
        movie.writeData(bytes.data(), bytes.size());
        EXPECT_EQ(movie.framePeriod, c.period) << c.rate;
        EXPECT_EQ(movie.frameRate, static_cast<Fixed>(c.rate << 8));
    }
}

TEST(MovieIntake, WaitsForTheWholeFrameHeaderAndTwentyOneBytes) {
    MovieBuilder b;
    b.frame = Rect{0, 11000, 0, 8000};  // 15-bit fields: a 9-byte rectangle, a 21-byte header in all
    b.showFrame();
    std::vector<uint8_t> full = b.build();
    Movie movie;
    movie.writeData(full.data(), 20);
    EXPECT_FALSE(movie.headerParsed);
    movie.writeData(full.data() + 20, 1);
    EXPECT_TRUE(movie.headerParsed);
    EXPECT_EQ(movie.firstTagOffset, 21u);

    // A short rectangle leaves the header complete before 21 bytes; it still waits for them.
    MovieBuilder small;
    small.frame = Rect{0, 20, 0, 20};
    small.showFrame().showFrame().showFrame().showFrame();
    std::vector<uint8_t> bytes = small.build();
    Movie waiting;
    waiting.writeData(bytes.data(), 20);
    EXPECT_FALSE(waiting.headerParsed);
    waiting.writeData(bytes.data() + 20, 1);
    EXPECT_TRUE(waiting.headerParsed);

    // The widest rectangle makes a 29-byte header, which is not read from fewer bytes.
    MovieBuilder wide;
    wide.frame = Rect{0, 20, 0, 20};
    wide.frameRectBits = 31;
    std::vector<uint8_t> wideBytes = wide.build();
    Movie wideMovie;
    wideMovie.writeData(wideBytes.data(), 28);
    EXPECT_FALSE(wideMovie.headerParsed);
    wideMovie.writeData(wideBytes.data() + 28, 1);
    EXPECT_TRUE(wideMovie.headerParsed);
    EXPECT_EQ(wideMovie.frameRect, (Rect{0, 20, 0, 20}));
}

TEST(MovieIntake, CountsFramesAsTheirShowFrameTagsArrive) {
    MovieBuilder b;
    b.showFrame().defineShape(2, 1, Rect{0, 1, 0, 1}).showFrame().showFrame();
    std::vector<uint8_t> bytes = b.build();
    Movie movie;
    movie.writeData(bytes.data(), 21);
    EXPECT_EQ(movie.lastLoadedFrame, -1);
    // Everything up to the third show-frame tag, but not all of it.
    size_t beforeThird = bytes.size() - 4;
    movie.writeData(bytes.data() + 21, beforeThird - 21 + 1);
    EXPECT_EQ(movie.lastLoadedFrame, 1);
    EXPECT_EQ(movie.scanOffset, beforeThird);
    movie.writeData(bytes.data() + beforeThird + 1, 1);
    EXPECT_EQ(movie.lastLoadedFrame, 2);
    movie.writeData(bytes.data() + beforeThird + 2, 2);
    EXPECT_EQ(movie.lastLoadedFrame, Movie::kAllFramesLoaded);
}

TEST(MovieIntake, TagsThatCanNeverArriveStopTheCount) {
    for (uint32_t length : {0x80000000u, 0xFFFFFFF0u, 1000u}) {
        MovieBuilder b;
        b.showFrame().raw(ByteWriter{}.u16((2 << 6) | 0x3F).u32(length).u16(0).data()).showFrame();
        std::vector<uint8_t> bytes = b.build();
        Movie movie;
        movie.writeData(bytes.data(), bytes.size() - 1);
        EXPECT_EQ(movie.lastLoadedFrame, 0) << length;
        movie.writeData(bytes.data() + bytes.size() - 1, 1);
        EXPECT_EQ(movie.lastLoadedFrame, Movie::kAllFramesLoaded);
        EXPECT_EQ(movie.loadError, 0);
    }
}

TEST(MovieIntake, DropsBytesBeyondTheDeclaredLength) {
    MovieBuilder b;
    b.showFrame();
    std::vector<uint8_t> bytes = b.build();
    std::vector<uint8_t> longer = bytes;
    longer.insert(longer.end(), 100, 0xAB);
    Movie movie;
    movie.writeData(longer.data(), longer.size());
    movie.writeData(longer.data(), 10);
    EXPECT_EQ(movie.bytesReceived, bytes.size());
    EXPECT_EQ(std::memcmp(movie.data(), bytes.data(), bytes.size()), 0);
}

TEST(MovieIntake, RefusesBadHeaders) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int loadError;
        const char* problem;  // nullptr: the movie is sound
    };
    MovieBuilder badSignature;
    badSignature.signature = "QZW";
    MovieBuilder seven;
    seven.declaredLength = 7;
    MovieBuilder eight;
    eight.declaredLength = 8;
    MovieBuilder wide;  // the header would run past a declared length of 22
    wide.frameRectBits = 31;
    wide.declaredLength = 22;
    std::vector<uint8_t> eightBytes = eight.build();
    eightBytes.resize(8);
    MovieBuilder good;
    good.showFrame();
    std::vector<uint8_t> goodBytes = good.build();
    const Case cases[] = {
        {"bad signature", badSignature.build(), Movie::kBadHeader, "not a movie: bad signature"},
        {"declared length 7", seven.build(), Movie::kBadHeader, "not a movie: declared length below 8"},
        {"declared length 8", eightBytes, Movie::kBadHeader,
         "not a movie: frame header does not fit the declared length"},
        {"header past the length", wide.build(), Movie::kBadHeader,
         "not a movie: frame header does not fit the declared length"},
        {"empty", {}, 0, "not a movie: the file is empty"},
        {"five bytes", {'Q', 'Z', 'V', 5, 9}, 0, "not a movie: file too short"},
        {"cut in the frame header", std::vector<uint8_t>(goodBytes.begin(), goodBytes.begin() + 12), 0,
         "not a movie: frame header cut short"},
        {"cut after the frame header", std::vector<uint8_t>(goodBytes.begin(), goodBytes.end() - 1), 0,
         nullptr},
        {"whole", goodBytes, 0, nullptr},
    };
    for (const Case& c : cases) {
        Movie movie;
        movie.writeData(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(movie.loadError, c.loadError) << c.name;
        const char* problem = movie.headerProblem();
        if (c.problem) {
            EXPECT_STREQ(problem, c.problem) << c.name;
        } else {
            EXPECT_EQ(problem, nullptr) << c.name;
        }
        // A failed stream ignores everything that follows.
        if (c.loadError) {
            movie.writeData(goodBytes.data(), goodBytes.size());
            EXPECT_EQ(movie.loadError, c.loadError) << c.name;
        }
    }
}

TEST(MovieIntake, DeclaredLengthEightPassesTheSignatureCheck) {
    MovieBuilder b;
    b.declaredLength = 8;
    std::vector<uint8_t> bytes = b.build();
    Movie movie;
    movie.writeData(bytes.data(), 8);
    EXPECT_EQ(movie.declaredLength, 8);
    EXPECT_EQ(movie.bytesReceived, 8u);
    EXPECT_TRUE(movie.buffer);
}

TEST(MovieIntake, OutOfMemoryIsALoadError) {
    MovieBuilder b;
    b.declaredLength = 50'000'000;
    std::vector<uint8_t> bytes = b.build();
    setAllocationFailHook([](size_t size) { return size >= 50'000'000; });
    Movie movie;
    movie.writeData(bytes.data(), bytes.size());
    setAllocationFailHook(nullptr);
    EXPECT_EQ(movie.loadError, Movie::kOutOfMemory);
    EXPECT_STREQ(movie.headerProblem(), "out of memory");
}

TEST(MovieIntake, ResetForgetsEverything) {
    MovieBuilder b;
    b.defineShape(2, 1, Rect{0, 1, 0, 1}).showFrame();
    std::vector<uint8_t> bytes = b.build();
    Movie movie;
    movie.writeData(bytes.data(), bytes.size());
    movie.defineAll();
    ASSERT_NE(movie.dictionary.findCharacter(1), nullptr);
    movie.reset();
    EXPECT_EQ(movie.dictionary.findCharacter(1), nullptr);
    EXPECT_EQ(movie.declaredLength, -1);
    EXPECT_EQ(movie.lastLoadedFrame, -1);
    EXPECT_FALSE(movie.headerParsed);
    EXPECT_EQ(movie.frameRect, (Rect{0, 1440, 0, 1440}));
    movie.writeData(bytes.data(), bytes.size());
    movie.defineAll();
    EXPECT_NE(movie.dictionary.findCharacter(1), nullptr);
}

}  // namespace
}  // namespace brainmark
