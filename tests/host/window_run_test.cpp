// The brainmark executable started the way a user starts it, on an Xvfb display of its own: its window
// is found, clicked and photographed with xdotool and ImageMagick.

#include <QFile>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include "tests/host/desktop_fixture.h"

namespace brainmark {
namespace {

bool haveTool(const char* name) {
    std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

std::string capture(const std::string& command) {
    std::string out;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
            out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

// A process started with an argument vector and extra environment; killed when it goes.
class Child {
  public:
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
        pid_ = ::fork();
        if (pid_ == 0) {
            // A test that dies takes its display and player with it.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            for (const std::string& e : environment)
                ::putenv(const_cast<char*>(e.c_str()));
            int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
            std::vector<char*> args;
            for (const std::string& a : argv)
                args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            ::execvp(args[0], args.data());
            ::_exit(127);
        }
    }
    ~Child() { stop(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool running() {
        if (pid_ <= 0) return false;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == 0) return true;
        pid_ = -1;
        return false;
    }
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
};

// An X server on the first free display; Xvfb picks the number and writes it to a pipe.
class VirtualDisplay {
  public:
    VirtualDisplay() {
        int fds[2];
        if (::pipe(fds) != 0) return;
        server_ = std::make_unique<Child>(
            std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                     "640x480x24", "-nolisten", "tcp"},
            std::vector<std::string>{});
        ::close(fds[1]);
        pollfd p{fds[0], POLLIN, 0};
        std::string number;
        char c = 0;
        while (::poll(&p, 1, 10000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(fds[0]);
        if (!number.empty()) name_ = ":" + number;
    }
    const std::string& name() const { return name_; }

  private:
    std::unique_ptr<Child> server_;
    std::string name_;
};

class WindowRun : public TempFolderTest {
  protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        for (const char* tool : {"Xvfb", "xdotool", "import"}) {
            if (!haveTool(tool)) GTEST_SKIP() << tool << " is not installed";
        }
        display_ = std::make_unique<VirtualDisplay>();
        if (display_->name().empty()) GTEST_SKIP() << "Xvfb did not start";
        fs::create_directories(dir_ / "home");
    }

    // `extra` settings come last and win.
    std::unique_ptr<Child> start(const std::vector<std::string>& argv, const std::string& scale = "1",
                                 const std::vector<std::string>& extra = {}) {
        std::vector<std::string> environment{
            "DISPLAY=" + display_->name(),
            "HOME=" + (dir_ / "home").string(),
            "XDG_DATA_HOME=" + (dir_ / "data").string(),
            "XDG_CONFIG_HOME=" + (dir_ / "config").string(),
            // The machine's own installed entry stays out of the tests.
            "XDG_DATA_DIRS=" + (dir_ / "system").string(),
            "QT_QPA_PLATFORM=xcb",
            "QT_SCALE_FACTOR=" + scale,
        };
        environment.insert(environment.end(), extra.begin(), extra.end());
        return std::make_unique<Child>(argv, environment);
    }

    std::string x(const std::string& command) {
        return capture("DISPLAY=" + display_->name() + " " + command);
    }

    // The player's window, once it is shown.
    std::string findWindow() {
        std::string out = x("timeout 15 xdotool search --sync --onlyvisible --name '^Brainmark' 2>/dev/null");
        return out.substr(0, out.find('\n'));
    }

    // The colour (0xRRGGBB) at a point of the window, or -1.
    long pixel(const std::string& window, int px, int py) {
        std::string out = x("import -window " + window + " -crop 1x1+" + std::to_string(px) + "+" +
                            std::to_string(py) + " -depth 8 txt:- 2>/dev/null");
        // The line after the "# ImageMagick" header ends in "#RRGGBB  name".
        size_t hash = out.rfind('#');
        return hash == std::string::npos ? -1 : std::strtol(out.substr(hash + 1, 6).c_str(), nullptr, 16);
    }

    // Waits for a colour to show; the player draws on its own timer.
    long waitForPixel(const std::string& window, int px, int py, long expected) {
        long seen = -1;
        for (int i = 0; i < 100 && seen != expected; ++i) {
            seen = pixel(window, px, py);
            if (seen != expected) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return seen;
    }

    static bool waitForFile(const fs::path& path) {
        for (int i = 0; i < 100 && !fs::exists(path); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return fs::exists(path);
    }

    std::unique_ptr<VirtualDisplay> display_;
};

TEST_F(WindowRun, AClickedButtonChangesTheStageAndThePlayerRegistersItself) {
    fs::path movie = write("button movie.qzv", buttonMovie());
    auto player = start({BRAINMARK_DESKTOP, movie.string()});
    std::string window = findWindow();
    ASSERT_FALSE(window.empty()) << "no window appeared";
    EXPECT_EQ(waitForPixel(window, 50, 50, kRedPixel), kRedPixel);
    x("xdotool mousemove --window " + window + " 50 50 click 1");
    EXPECT_EQ(waitForPixel(window, 50, 50, kBluePixel), kBluePixel);
    EXPECT_TRUE(player->running());

    ASSERT_TRUE(waitForFile(dir_ / "data/applications/brainmark.desktop"));
    EXPECT_NE(readText(dir_ / "data/applications/brainmark.desktop").find("Exec="), std::string::npos);
    EXPECT_TRUE(waitForFile(dir_ / "data/mime/packages/brainmark.xml"));
    EXPECT_TRUE(waitForFile(dir_ / "data/icons/hicolor/scalable/apps/brainmark.svg"));
    EXPECT_TRUE(waitForFile(dir_ / "config/mimeapps.list"));
}

TEST_F(WindowRun, TypedKeysReachTheMovieAsTheirCodes) {
    // Shift+1 is "!" (33) to the movie and Tab is code 18; Escape (code 19) stays with the window.
    struct Case {
        const char* keys;
        uint8_t condition;
        bool reaches;
    };
    for (Case c : {Case{"shift+1", '!', true}, Case{"Tab", 18, true}, Case{"Escape", 19, false}}) {
        auto player = start({BRAINMARK_DESKTOP, write("keys.qzv", keyMovie(c.condition)).string()});
        std::string window = findWindow();
        ASSERT_FALSE(window.empty()) << "no window appeared";
        ASSERT_EQ(waitForPixel(window, 50, 50, kRedPixel), kRedPixel);
        x("xdotool mousemove --window " + window + " 60 60 click 1");
        x(std::string("xdotool key ") + c.keys);
        if (c.reaches) {
            EXPECT_EQ(waitForPixel(window, 50, 50, kBluePixel), kBluePixel) << c.keys;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            EXPECT_EQ(pixel(window, 50, 50), kRedPixel) << c.keys;
        }
    }
}

TEST_F(WindowRun, OnADoubleDensityScreenTheStageHasDevicePixels) {
    // The button fills the lower right quarter; the window is 200 x 200 screen pixels.
    auto player = start({BRAINMARK_DESKTOP, write("corner.qzv", buttonMovie(50, 50)).string()}, "2");
    std::string window = findWindow();
    ASSERT_FALSE(window.empty()) << "no window appeared";
    EXPECT_EQ(waitForPixel(window, 190, 190, kRedPixel), kRedPixel);
    // The edge lies between screen pixels 99 and 100, as drawn at the screen's own resolution.
    EXPECT_EQ(pixel(window, 99, 99), kWhitePixel);
    EXPECT_EQ(pixel(window, 100, 100), kRedPixel);
    // Screen pixel (120, 120) is over the button only when the pointer reaches the movie in them.
    x("xdotool mousemove --window " + window + " 120 120 click 1");
    EXPECT_EQ(waitForPixel(window, 190, 190, kBluePixel), kBluePixel);
}

TEST_F(WindowRun, AnInstalledPlayerLeavesTheUserAloneWhileItsEntryIsTheOneFound) {
    // The layout an install makes, with this build's program copied in (a link would resolve back).
    fs::path prefix = dir_ / "prefix";
    fs::create_directories(prefix / "bin");
    fs::copy_file(BRAINMARK_DESKTOP, prefix / "bin/brainmark");
    for (auto [resource, installed] : {std::pair{"brainmark.desktop", "share/applications/brainmark.desktop"},
                                       std::pair{"brainmark.xml", "share/mime/packages/brainmark.xml"}}) {
        QFile file(QStringLiteral(":/brainmark/") + QString::fromLatin1(resource));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << resource;
        writeText("prefix/" + std::string(installed), file.readAll().toStdString());
    }
    fs::path movie = write("green.qzv", greenMovie());
    {
        auto player = start({(prefix / "bin/brainmark").string(), movie.string()}, "1",
                            {"XDG_DATA_DIRS=" + (prefix / "share").string()});
        std::string window = findWindow();
        ASSERT_FALSE(window.empty()) << "no window appeared";
        // Registration happens before the first paint.
        EXPECT_EQ(waitForPixel(window, 90, 70, kGreenPixel), kGreenPixel);
        EXPECT_FALSE(fs::exists(dir_ / "data"));
        EXPECT_FALSE(fs::exists(dir_ / "config"));
    }
    // Where the desktop does not search the prefix, the same program registers itself as before.
    auto player = start({(prefix / "bin/brainmark").string(), movie.string()});
    ASSERT_FALSE(findWindow().empty()) << "no window appeared";
    ASSERT_TRUE(waitForFile(dir_ / "data/applications/brainmark.desktop"));
    EXPECT_NE(readText(dir_ / "data/applications/brainmark.desktop")
                  .find("\nExec=" + (prefix / "bin/brainmark").string() + " %f\n"),
              std::string::npos);
}

TEST_F(WindowRun, AHandMadeProjectorPlaysItsMovieAndWritesNothing) {
    fs::path movie = write("green.qzv", greenMovie());
    fs::path projector = dir_ / "projector";
    std::string make = std::string(BRAINMARK_MAKE_PROJECTOR) + " " BRAINMARK_DESKTOP " " + movie.string() +
                       " " + projector.string();
    ASSERT_EQ(std::system(make.c_str()), 0);
    auto player = start({projector.string()});
    std::string window = findWindow();
    ASSERT_FALSE(window.empty()) << "no window appeared";
    EXPECT_EQ(waitForPixel(window, 90, 70, kGreenPixel), kGreenPixel);
    EXPECT_TRUE(player->running());
    EXPECT_FALSE(fs::exists(dir_ / "data"));
    EXPECT_FALSE(fs::exists(dir_ / "config"));
}

TEST_F(WindowRun, AProjectorWhoseLengthExceedsTheFileStillStarts) {
    fs::path projector =
        write("projector", projectorBytes(readBytes(BRAINMARK_DESKTOP), greenMovie(), 0xFFFFFFF0u));
    fs::permissions(projector, fs::perms::owner_all);
    auto player = start({projector.string()});
    std::string window = findWindow();
    ASSERT_FALSE(window.empty()) << "no window appeared";
    EXPECT_NE(pixel(window, 5, 5), -1);
    EXPECT_TRUE(player->running());
    EXPECT_FALSE(fs::exists(dir_ / "data"));
}

}  // namespace
}  // namespace brainmark
