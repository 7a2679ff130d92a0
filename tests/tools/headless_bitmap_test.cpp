// Bitmap fills played end to end by brainmark-headless: JPEG bitmaps shown at 1:1 against djpeg's
// decoding of the same file, lossless bitmaps pixel for pixel.

#include <cmath>

#include <png.h>

#include "tests/render/bitmap_fixture.h"
#include "tests/tools/headless_runner.h"
#include "tools/moviekit/bitmap_builder.h"
#include "tools/moviekit/movie_builder.h"
#include "tools/moviekit/shape_builder.h"

namespace brainmark {
namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;

// A PNG read back as RGB.
RgbImage readRgbPng(const fs::path& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    RgbImage result;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return result;
    image.format = PNG_FORMAT_RGB;
    result.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, result.rgb.data(), 0, nullptr)) return RgbImage{};
    result.width = static_cast<int>(image.width);
    result.height = static_cast<int>(image.height);
    return result;
}

double psnr(const RgbImage& a, const RgbImage& b) {
    double squares = 0;
    for (size_t i = 0; i < a.rgb.size(); ++i) {
        const double d = static_cast<double>(a.rgb[i]) - static_cast<double>(b.rgb[i]);
        squares += d * d;
    }
    const double mse = squares / static_cast<double>(a.rgb.size());
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// A movie the size of the bitmap whose only shape is a rectangle filled with bitmap 1 at 20 twips a
// pixel, one bitmap pixel to one screen pixel.
MovieBuilder bitmapStage() {
    MovieBuilder m;
    m.frame = Rect{0, kWidth * 20, 0, kHeight * 20};
    return m;
}

void showBitmap(MovieBuilder& m) {
    ShapeBuilder s;
    s.setFill1(static_cast<uint32_t>(s.addBitmapFill(1, Matrix{20 * kFixedOne, 0, 0, 20 * kFixedOne, 0, 0})));
    s.rectangle(0, 0, kWidth * 20, kHeight * 20);
    defineShape(m, 2, s);
    m.placeObject(2, 1, Matrix{}).showFrame();
}

using HeadlessBitmap = HeadlessRun;

TEST_F(HeadlessBitmap, JpegBitmapsShowAsDjpegDecodesThem) {
    // cjpeg -quality 85 picture.ppm > picture.jpg, from testPicture(64, 48).
    const std::vector<uint8_t> jpeg = cjpeg(testPicture(kWidth, kHeight), "-quality 85");
    ASSERT_FALSE(jpeg.empty()) << "cjpeg (libjpeg-turbo-progs) is needed";
    const RgbImage reference = djpeg(jpeg);
    ASSERT_EQ(reference.width, kWidth);

    MovieBuilder complete = bitmapStage();
    defineJpegBitmap(complete, 1, jpeg);
    showBitmap(complete);
    MovieBuilder shared = bitmapStage();
    const JpegParts parts = splitJpegTables(jpeg);
    shared.jpegTables(parts.tables);
    defineAbbreviatedJpegBitmap(shared, 1, parts.image);
    showBitmap(shared);

    for (const auto& [name, movie] :
         {std::pair{"complete", &complete}, std::pair{"with shared tables", &shared}}) {
        for (const char* quality : {"low", "high"}) {
            SCOPED_TRACE(testing::Message() << name << ", quality " << quality);
            const fs::path path = write("m.qzv", movie->build());
            const Outcome r = run(std::string("--quality ") + quality + " --png " +
                                  (dir_ / "f.png").string() + " " + path.string());
            ASSERT_EQ(r.status, 0) << r.err;
            const RgbImage shown = readRgbPng(dir_ / "f.png");
            ASSERT_EQ(shown.width, kWidth);
            ASSERT_EQ(shown.height, kHeight);
            EXPECT_GE(psnr(shown, reference), 40.0);
        }
    }
}

TEST_F(HeadlessBitmap, LosslessBitmapsShowExactly) {
    const RgbImage picture = testPicture(kWidth, kHeight);
    std::vector<RGBA> pixels;
    for (size_t i = 0; i < picture.rgb.size(); i += 3) {
        pixels.push_back(packRGBA(picture.rgb[i], picture.rgb[i + 1], picture.rgb[i + 2], 255));
    }
    // The 16-bit format keeps five bits a channel, which the player widens as v * 8 + 7.
    RgbImage fiveBit = picture;
    for (uint8_t& c : fiveBit.rgb)
        c = static_cast<uint8_t>((c >> 3) == 0 ? 0 : ((c >> 3) << 3) + 7);
    for (bool alpha : {false, true}) {
        for (LosslessFormat format : {LosslessFormat::Rgb15, LosslessFormat::Rgb32}) {
            SCOPED_TRACE(testing::Message() << "format " << int(format) << (alpha ? " with alpha" : ""));
            MovieBuilder m = bitmapStage();
            defineLosslessBitmap(m, 1, format, kWidth, kHeight, pixels, alpha);
            showBitmap(m);
            const fs::path path = write("m.qzv", m.build());
            ASSERT_EQ(run("--png " + (dir_ / "f.png").string() + " " + path.string()).status, 0);
            const RgbImage shown = readRgbPng(dir_ / "f.png");
            EXPECT_EQ(shown.rgb, format == LosslessFormat::Rgb15 ? fiveBit.rgb : picture.rgb);
        }
    }
    // A colour-mapped picture: few enough colours for the table.
    std::vector<RGBA> mapped;
    RgbImage expected{kWidth, kHeight, {}};
    for (int i = 0; i < kWidth * kHeight; ++i) {
        const uint32_t v = static_cast<uint32_t>((i % kWidth) * 4);
        mapped.push_back(packRGBA(v, 255 - v, (i / kWidth) * 5, 255));
        expected.rgb.insert(expected.rgb.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(255 - v),
                                                 static_cast<uint8_t>((i / kWidth) * 5)});
    }
    MovieBuilder m = bitmapStage();
    defineLosslessBitmap(m, 1, LosslessFormat::Indexed8, kWidth, 1, mapped, false);
    showBitmap(m);
    const fs::path path = write("m.qzv", m.build());
    ASSERT_EQ(run("--png " + (dir_ / "f.png").string() + " " + path.string()).status, 0);
    const RgbImage shown = readRgbPng(dir_ / "f.png");
    ASSERT_EQ(shown.width, kWidth);
    // One row of 64 colours, clamped down the rest of the shape.
    for (int y : {0, kHeight - 1}) {
        for (int x = 0; x < kWidth; ++x) {
            const uint8_t* p = &shown.rgb[(static_cast<size_t>(y) * kWidth + x) * 3];
            EXPECT_EQ(p[0], expected.rgb[static_cast<size_t>(x) * 3]) << x << "," << y;
            EXPECT_EQ(p[1], expected.rgb[static_cast<size_t>(x) * 3 + 1]) << x << "," << y;
        }
    }
}

}  // namespace
}  // namespace brainmark
