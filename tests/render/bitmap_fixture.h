#pragma once

// Bitmap movies made with moviekit, and JPEG files made and read by libjpeg-turbo's command-line
// tools (cjpeg, djpeg), an encoder and a decoder independent of the player's own use of the library.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "core/movie.h"
#include "tools/moviekit/movie_builder.h"

namespace brainmark {

// RGB pixels, three bytes each, row by row.
struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
};

// A picture with smooth ramps, a hard edge and some texture, so that JPEG has something to lose.
inline RgbImage testPicture(int width, int height) {
    RgbImage image{width, height, {}};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool edge = x > width / 2;
            image.rgb.push_back(static_cast<uint8_t>(x * 255 / width));
            image.rgb.push_back(static_cast<uint8_t>(edge ? 220 : y * 255 / height));
            image.rgb.push_back(static_cast<uint8_t>((x * 7 + y * 13) % 97 + 60));
        }
    }
    return image;
}

inline std::filesystem::path scratchPath(const std::string& name) {
    return std::filesystem::temp_directory_path() /
           ("brainmark-bitmap-" + std::to_string(::getpid()) + "-" + name);
}

inline std::vector<uint8_t> readWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void writeWholeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// `cjpeg OPTIONS in.ppm > out.jpg` (a PGM without colour with "-grayscale"); empty when it fails.
inline std::vector<uint8_t> cjpeg(const RgbImage& image, const std::string& options = "-quality 90") {
    const auto in = scratchPath("in.ppm"), out = scratchPath("out.jpg");
    std::ostringstream header;
    header << "P6\n" << image.width << " " << image.height << "\n255\n";
    std::string text = header.str();
    std::vector<uint8_t> ppm(text.begin(), text.end());
    ppm.insert(ppm.end(), image.rgb.begin(), image.rgb.end());
    writeWholeFile(in, ppm);
    const std::string command = "cjpeg " + options + " " + in.string() + " > " + out.string();
    std::vector<uint8_t> jpeg;
    if (std::system(command.c_str()) == 0) jpeg = readWholeFile(out);
    std::filesystem::remove(in);
    std::filesystem::remove(out);
    return jpeg;
}

// `djpeg -ppm in.jpg > out.ppm`, read back as RGB.
inline RgbImage djpeg(const std::vector<uint8_t>& jpeg) {
    const auto in = scratchPath("in.jpg"), out = scratchPath("out.ppm");
    writeWholeFile(in, jpeg);
    const std::string command = "djpeg -ppm " + in.string() + " > " + out.string();
    RgbImage image;
    if (std::system(command.c_str()) == 0) {
        const std::vector<uint8_t> ppm = readWholeFile(out);
        std::string text(ppm.begin(), ppm.begin() + static_cast<ptrdiff_t>(std::min<size_t>(ppm.size(), 64)));
        std::istringstream fields(text);
        std::string magic;
        int maximum = 0;
        fields >> magic >> image.width >> image.height >> maximum;
        const size_t start = static_cast<size_t>(fields.tellg()) + 1;
        image.rgb.assign(ppm.begin() + static_cast<ptrdiff_t>(start), ppm.end());
        if (magic == "P5") {
            // Greyscale comes as PGM: one byte a pixel.
            std::vector<uint8_t> grey = std::move(image.rgb);
            image.rgb.clear();
            for (uint8_t v : grey)
                image.rgb.insert(image.rgb.end(), {v, v, v});
        }
    }
    std::filesystem::remove(in);
    std::filesystem::remove(out);
    return image;
}

// A movie's definitions loaded into a Movie, as the timeline would define them.
class LoadedMovie {
  public:
    explicit LoadedMovie(const MovieBuilder& builder)
        : bytes_(builder.build()), movie_(std::make_unique<Movie>()) {
        movie_->writeData(bytes_.data(), bytes_.size());
        movie_->defineAll();
    }
    Movie& movie() { return *movie_; }
    Dictionary& dictionary() { return movie_->dictionary; }
    Character* character(uint16_t id) { return movie_->dictionary.findCharacter(id); }

  private:
    std::vector<uint8_t> bytes_;
    std::unique_ptr<Movie> movie_;
};

}  // namespace brainmark
