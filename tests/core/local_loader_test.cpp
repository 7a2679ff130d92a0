// Local movie files read into the player as a download would deliver them.

#include "core/local_loader.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <unistd.h>

#include "tools/moviekit/movie_builder.h"

namespace brainmark {
namespace {

namespace fs = std::filesystem;

TEST(LocalLoader, FileUrlsAndPaths) {
    EXPECT_EQ(fileUrl("/home/u/My Movies/a#1.qzv"), "file:///home/u/My%20Movies/a%231.qzv");
    EXPECT_EQ(fileUrl("/tmp/a-b_c.~d"), "file:///tmp/a-b_c.~d");
    EXPECT_EQ(fileUrl("/t/\xC3\xA9"), "file:///t/%C3%A9");
    const std::pair<const char*, const char*> cases[] = {
        {"file:///home/u/My%20Movies/a%231.qzv", "/home/u/My Movies/a#1.qzv"},
        {"FILE://localhost/tmp/a.qzv", "/tmp/a.qzv"},
        {"file:/tmp/a.qzv", "/tmp/a.qzv"},
        {"file:///tmp/100%", "/tmp/100%"},  // a lone "%" stays
        {"file:///tmp/%zz", "/tmp/%zz"},
        {"file://server/share/a.qzv", ""},  // another machine's file
        {"http://example.com/a.qzv", ""},
        {"ftp://example.com/a.qzv", ""},
        {"movies/a.qzv", "movies/a.qzv"},
        {"c:odd name.qzv", "c:odd name.qzv"},  // a colon does not make a path a URL
    };
    for (auto [url, path] : cases)
        EXPECT_EQ(localFilePath(url), path) << url;
}

class LocalLoad : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("brainmark-local-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path write(const std::string& name, const std::vector<uint8_t>& bytes) {
        fs::path path = dir_ / name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    static std::vector<uint8_t> movie(int frames) {
        MovieBuilder m;
        m.frame = Rect{0, 2000, 0, 1000};
        for (int i = 0; i < frames; ++i)
            m.showFrame();
        return m.build();
    }

    fs::path dir_;
};

TEST_F(LocalLoad, ReadsAMovieAndAnnouncesItsHeaderOnce) {
    fs::path path = write("a b.qzv", movie(3));
    Player player;
    int announced = 0;
    std::string error;
    ASSERT_TRUE(loadLocalMovie(player, player, path.string(), error, [&](Movie& m) {
        ++announced;
        EXPECT_EQ(m.frameRect.xmax, 2000);
    })) << error;
    EXPECT_EQ(announced, 1);
    EXPECT_TRUE(player.started);
    EXPECT_EQ(player.frameCount, 3u);
    EXPECT_EQ(player.url, fileUrl(path.string()));
}

TEST_F(LocalLoad, FailuresSayWhy) {
    Player player;
    std::string error;
    EXPECT_FALSE(loadLocalMovie(player, player, (dir_ / "absent.qzv").string(), error));
    EXPECT_EQ(error, "cannot read " + (dir_ / "absent.qzv").string() + ": No such file or directory");
    EXPECT_FALSE(loadLocalMovie(player, player, "http://example.com/a.qzv", error));
    EXPECT_EQ(error, "cannot read http://example.com/a.qzv: not a local file");
    EXPECT_FALSE(loadLocalMovie(player, player,
                                write("text.qzv", {'h', 'e', 'l', 'l', 'o', 0, 0, 0, 0}).string(), error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(player.started);
}

TEST_F(LocalLoad, RequestsResolveAgainstLevelZeroAndSkipTheNetwork) {
    fs::path main = write("main movie.qzv", movie(1));
    write("level one.qzv", movie(2));
    Player player;
    std::string error;
    ASSERT_TRUE(loadLocalMovie(player, player, main.string(), error)) << error;
    Host::Request local;
    local.url = "level%20one.qzv";
    local.target = "_level1";
    Host::Request remote;
    remote.url = "http://example.com/level2.qzv";
    remote.target = "_level2";
    Host::Request variables = local;
    variables.kind = Host::Request::Kind::Variables;
    variables.target = "_level3";
    loadLocalRequests(player, {local, remote, variables});
    Movie* one = player.findLevel(1);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->frameCount, 2u);
    EXPECT_EQ(one->url, fileUrl((dir_ / "level one.qzv").string()));
    EXPECT_EQ(player.findLevel(2), nullptr);
    EXPECT_EQ(player.findLevel(3), nullptr);
}

}  // namespace
}  // namespace brainmark
