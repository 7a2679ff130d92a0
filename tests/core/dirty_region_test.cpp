#include "core/dirty_region.h"

#include <climits>
#include <vector>

#include <gtest/gtest.h>

namespace brainmark {
namespace {

std::vector<PixelBox> boxesOf(const DirtyRegion& region) {
    return std::vector<PixelBox>(region.boxes().begin(), region.boxes().end());
}

DirtyRegion regionOn(int width, int height, int factor) {
    DirtyRegion region;
    region.setStage(scaled(PixelBox::ofSize(width, height), factor), factor);
    return region;
}

TEST(DirtyRegion, AddsTheMarginAlignedToPixelsAndClippedToTheStage) {
    struct Case {
        const char* what;
        int factor;
        PixelBox added;
        std::vector<PixelBox> held;
    };
    const Case cases[] = {
        {"two pixels each side", 1, {10, 10, 20, 20}, {{8, 8, 22, 22}}},
        {"out to whole pixels", 4, {10, 10, 21, 21}, {{0, 0, 32, 32}}},
        {"no width still marks its margin", 4, {40, 40, 40, 80}, {{32, 32, 48, 88}}},
        {"cut at the stage", 1, {-50, 90, 5, 150}, {{0, 88, 7, 100}}},
        {"outside the stage", 2, {300, 0, 310, 10}, {}},
        {"far left kept at one sub-pixel a pixel", 1, {INT32_MIN + 1, 0, 10, 10}, {{0, 0, 12, 12}}},
        {"far left aligned to INT32_MIN dropped", 2, {INT32_MIN + 1, 0, 10, 10}, {}},
    };
    for (const Case& c : cases) {
        DirtyRegion region = regionOn(100, 100, c.factor);
        region.add(c.added);
        EXPECT_EQ(boxesOf(region), c.held) << c.what;
        EXPECT_EQ(region.isEmpty(), c.held.empty()) << c.what;
    }
}

TEST(DirtyRegion, MergesWhatCostsNothingAtOnceAndTheCheapestPairAtFour) {
    DirtyRegion region = regionOn(2000, 2000, 1);
    region.add({10, 10, 90, 90});
    region.add({20, 20, 30, 30});  // inside the first
    EXPECT_EQ(boxesOf(region), (std::vector<PixelBox>{{8, 8, 92, 92}}));

    region.clear();
    region.add({0, 0, 10, 10});
    region.add({100, 0, 110, 10});
    region.add({1000, 0, 1010, 10});
    EXPECT_EQ(region.boxes().size(), 3u);
    region.add({120, 0, 130, 10});  // nearest the second: those two become one
    EXPECT_EQ(boxesOf(region), (std::vector<PixelBox>{{0, 0, 12, 12}, {98, 0, 132, 12}, {998, 0, 1012, 12}}));
}

// After finishMerging every sub-pixel that was added is in exactly one box, whatever the overlaps.
TEST(DirtyRegion, FinishedBoxesCoverWhatWasAddedOnce) {
    constexpr int kSide = 64;
    struct Layout {
        const char* what;
        int factor;
        std::vector<PixelBox> added;
    };
    const Layout layouts[] = {
        {"an L", 1, {{4, 4, 60, 10}, {4, 4, 10, 60}}},
        {"a cross", 1, {{4, 28, 60, 34}, {28, 4, 34, 60}}},
        {"an upside-down T", 2, {{60, 8, 68, 100}, {8, 100, 120, 108}}},
        {"three bars", 1, {{4, 4, 60, 8}, {4, 4, 8, 60}, {56, 4, 60, 60}}},
        {"steps", 4, {{0, 0, 80, 40}, {60, 30, 140, 70}, {120, 60, 200, 100}, {180, 90, 250, 130}}},
    };
    for (const Layout& layout : layouts) {
        const int side = kSide * layout.factor;
        DirtyRegion region = regionOn(kSide, kSide, layout.factor);
        std::vector<PixelBox> wanted;
        for (const PixelBox& box : layout.added) {
            region.add(box);
            DirtyRegion alone = regionOn(kSide, kSide, layout.factor);
            alone.add(box);
            wanted.insert(wanted.end(), alone.boxes().begin(), alone.boxes().end());
        }
        region.finishMerging();
        EXPECT_LE(region.boxes().size(), 3u) << layout.what;
        int missed = 0, twice = 0;
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                int covering = 0;
                for (const PixelBox& box : region.boxes())
                    covering += box.contains(x, y) ? 1 : 0;
                bool added = false;
                for (const PixelBox& box : wanted)
                    added |= box.contains(x, y);
                missed += added && covering == 0;
                twice += covering > 1;
            }
        }
        EXPECT_EQ(missed, 0) << layout.what;
        EXPECT_EQ(twice, 0) << layout.what;
    }
}

}  // namespace
}  // namespace brainmark
