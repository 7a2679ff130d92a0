#include "text/device_font.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace brainmark {
namespace {

// These rely on the fonts scripts/setup installs: DejaVu, and Liberation standing in for the core
// Windows faces.

const std::string kUiGothic = "MS UI Gothic";

TEST(DeviceFont, GenericNamesMapByExactBytes) {
    const std::string gothic = deviceFontInstalled(kUiGothic, kJapaneseCodePage)
                                   ? kUiGothic
                                   : "\x82\x6C\x82\x72\x20\x82\x6F\x83\x53\x83\x56\x83\x62\x83\x4E";
    struct Case {
        std::string given;
        std::string face;
    };
    const Case cases[] = {
        {"_sans", "Arial"},
        {"_serif", "Times New Roman"},
        {"_typewriter", "Courier New"},
        {"_\x83\x53\x83\x56\x83\x62\x83\x4E", gothic},
        {"_\x93\x99\x95\x9D", "\x82\x6C\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4E"},
        {"_\x96\xBE\x92\xA9", "\x82\x6C\x82\x72\x20\x82\x6F\x96\xBE\x92\xA9"},
        {"_Sans", "_Sans"},  // case matters here
        {"_sans ", "_sans "},
        {"Verdana", "Verdana"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mapDeviceFontName(c.given), c.face) << c.given;
}

TEST(DeviceFont, InstalledMeansTheFamilyOrANamedStandIn) {
    EXPECT_TRUE(deviceFontInstalled("DejaVu Sans"));
    EXPECT_TRUE(deviceFontInstalled("dejavu sans"));
    EXPECT_TRUE(deviceFontInstalled("Arial"));  // Liberation Sans is its metric twin
    EXPECT_TRUE(deviceFontInstalled("Times New Roman"));
    // Unknown names fall back to a generic family, which does not count.
    EXPECT_FALSE(deviceFontInstalled("Brainmark No Such Face"));
    EXPECT_FALSE(deviceFontInstalled("sans-serif"));
    EXPECT_FALSE(deviceFontInstalled(""));
    // Bytes that are not text of the code page name nothing.
    EXPECT_FALSE(deviceFontInstalled("\x83", kJapaneseCodePage));
}

TEST(DeviceFont, FaceListsResolveToTheFirstInstalledPart) {
    const std::string japaneseFallback = deviceFontInstalled(kUiGothic, kJapaneseCodePage)
                                             ? kUiGothic
                                             : "MS P\x83\x53\x83\x56\x83\x62\x83\x4E";
    struct Case {
        const char* list;
        bool japanese;
        std::string face;
    };
    const Case cases[] = {
        {"_sans", false, "Arial"},
        {"DejaVu Serif", false, "DejaVu Serif"},
        {"Nope,DejaVu Sans Mono", false, "DejaVu Sans Mono"},
        // A list is not mapped as a whole, and "_sans" itself is no installed face.
        {"_sans,DejaVu Serif", false, "DejaVu Serif"},
        {",,DejaVu Sans", false, "DejaVu Sans"},
        {"Nope", false, "Times New Roman"},
        {"", false, "Times New Roman"},
        {"Nope", true, japaneseFallback},
    };
    for (const Case& c : cases)
        EXPECT_EQ(resolveDeviceFace(c.list, c.japanese), c.face) << c.list;
}

TEST(DeviceFont, PathsFollowTheStyle) {
    struct Case {
        const char* face;
        bool bold;
        bool italic;
        const char* file;
    };
    const Case cases[] = {
        {"Arial", false, false, "LiberationSans-Regular.ttf"},
        {"Arial", true, false, "LiberationSans-Bold.ttf"},
        {"Arial", true, true, "LiberationSans-BoldItalic.ttf"},
        {"Courier New", false, true, "LiberationMono-Italic.ttf"},
        {"DejaVu Sans", false, false, "DejaVuSans.ttf"},
    };
    for (const Case& c : cases) {
        std::string path = deviceFontPath(c.face, c.bold, c.italic);
        EXPECT_EQ(std::filesystem::path(path).filename(), c.file) << c.face;
        EXPECT_TRUE(std::filesystem::exists(path)) << path;
    }
    // Any face gives some font to draw with.
    EXPECT_FALSE(deviceFontPath("Brainmark No Such Face", false, false).empty());
}

}  // namespace
}  // namespace brainmark
