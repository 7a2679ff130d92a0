// The brainmark executable started the way a user starts it, on an Xvfb display of its own: its window
// is found, clicked and photographed with xdotool and ImageMagick.

#include <QFile>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <xcb/xcb.h>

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

template <typename Function>
Function* symbol(void* library, const char* name) {
    return reinterpret_cast<Function*>(::dlsym(library, name));
}

// A process started with an argument vector and extra environment; killed when it goes. Its standard
// error goes to `errors` when named.
class Child {
  public:
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
          const fs::path& errors = {}) {
        pid_ = ::fork();
        if (pid_ == 0) {
            // A test that dies takes its display and player with it.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            for (const std::string& e : environment)
                ::putenv(const_cast<char*>(e.c_str()));
            int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(errors.empty() ? null : ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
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
    void signal(int number) {
        if (pid_ > 0) ::kill(pid_, number);
    }
    // The exit status (128 and the signal when a signal ended it) once it has ended within the time,
    // or -1.
    int waitForExit(std::chrono::milliseconds within) {
        for (auto end = std::chrono::steady_clock::now() + within; pid_ > 0;) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (std::chrono::steady_clock::now() > end) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }
    // SIGTERM, and SIGKILL when that has not ended it within five seconds.
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        if (waitForExit(std::chrono::seconds(5)) == -1 && pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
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
                                 const std::vector<std::string>& extra = {}, const fs::path& errors = {}) {
        std::vector<std::string> environment{
            "DISPLAY=" + display_->name(),
            "HOME=" + (dir_ / "home").string(),
            "XDG_DATA_HOME=" + (dir_ / "data").string(),
            "XDG_CONFIG_HOME=" + (dir_ / "config").string(),
            // The machine's own installed entry stays out of the tests.
            "XDG_DATA_DIRS=" + (dir_ / "system").string(),
            "QT_QPA_PLATFORM=xcb",
            "QT_SCALE_FACTOR=" + scale,
            // No session bus: the player's libraries fail to reach one at once, where looking for one to
            // start leaves buffers behind that the sanitizer builds report.
            "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (dir_ / "no-bus").string(),
        };
        environment.insert(environment.end(), extra.begin(), extra.end());
        return std::make_unique<Child>(argv, environment, errors);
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

    // Asks the window to close as a window manager's close button does (Xvfb runs none): the
    // WM_DELETE_WINDOW message. libxcb is loaded here, as the player's Qt loads it, so the tests link
    // nothing more.
    bool closeWindow(const std::string& window) {
        void* xcb = ::dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
        if (!xcb) return false;
        auto connect = symbol<decltype(xcb_connect)>(xcb, "xcb_connect");
        auto internAtom = symbol<decltype(xcb_intern_atom)>(xcb, "xcb_intern_atom");
        auto atomReply = symbol<decltype(xcb_intern_atom_reply)>(xcb, "xcb_intern_atom_reply");
        auto sendEvent = symbol<decltype(xcb_send_event_checked)>(xcb, "xcb_send_event_checked");
        auto check = symbol<decltype(xcb_request_check)>(xcb, "xcb_request_check");
        auto disconnect = symbol<decltype(xcb_disconnect)>(xcb, "xcb_disconnect");
        bool sent = false;
        if (connect && internAtom && atomReply && sendEvent && check && disconnect) {
            xcb_connection_t* c = connect(display_->name().c_str(), nullptr);
            auto atom = [&](const char* name) -> xcb_atom_t {
                xcb_intern_atom_reply_t* reply =
                    atomReply(c, internAtom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
                xcb_atom_t a = reply ? reply->atom : 0;
                std::free(reply);
                return a;
            };
            xcb_client_message_event_t message{};
            message.response_type = XCB_CLIENT_MESSAGE;
            message.format = 32;
            message.window = static_cast<xcb_window_t>(std::stoul(window));
            message.type = atom("WM_PROTOCOLS");
            message.data.data32[0] = atom("WM_DELETE_WINDOW");
            message.data.data32[1] = XCB_CURRENT_TIME;
            if (message.type && message.data.data32[0]) {
                // Waited for: a request left in flight when the connection closes may never be served.
                xcb_generic_error_t* error = check(c, sendEvent(c, 0, message.window, XCB_EVENT_MASK_NO_EVENT,
                                                                reinterpret_cast<const char*>(&message)));
                sent = !error;
                std::free(error);
            }
            disconnect(c);
        }
        ::dlclose(xcb);
        return sent;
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

// With SDL's dummy driver, with a driver that does not exist, and with ALSA on a card that is not there
// (SDL falls back to silence; ALSA's library reports the missing card unless told not to), the frames go
// round the loop with the stream playing and nothing is printed. Mid-sound, a closed window ends the
// player at once, and so does SIGTERM (SDL must not take it for itself).
TEST_F(WindowRun, ASoundMoviePlaysWithOrWithoutAnAudioDeviceAndEndsAtOnce) {
    fs::path movie = write("sound.qzv", soundMovie());
    fs::create_directories(dir_ / "runtime");
    fs::permissions(dir_ / "runtime", fs::perms::owner_all);
    struct Case {
        std::string driver;
        bool closing;
        int status;
    };
    for (const Case& c : {Case{"dummy", true, 0}, Case{"nonexistent", true, 0}, Case{"alsa", true, 0},
                          Case{"dummy", false, 128 + SIGTERM}}) {
        SCOPED_TRACE(c.driver + (c.closing ? ", closed" : ", terminated"));
        fs::path errors = dir_ / "errors.txt";
        auto player = start({BRAINMARK_DESKTOP, movie.string()}, "1",
                            {"SDL_AUDIODRIVER=" + c.driver, "ALSA_CARD=BrainmarkAbsent",
                             "XDG_RUNTIME_DIR=" + (dir_ / "runtime").string()},
                            errors);
        std::string window = findWindow();
        ASSERT_FALSE(window.empty()) << "no window appeared";
        EXPECT_EQ(waitForPixel(window, 50, 50, kBluePixel), kBluePixel);
        EXPECT_EQ(waitForPixel(window, 50, 50, kRedPixel), kRedPixel);
        ASSERT_TRUE(player->running());
        auto ending = std::chrono::steady_clock::now();
        if (c.closing) {
            ASSERT_TRUE(closeWindow(window));
        } else {
            player->signal(SIGTERM);
        }
        EXPECT_EQ(player->waitForExit(std::chrono::seconds(10)), c.status);
        EXPECT_LT(std::chrono::steady_clock::now() - ending, std::chrono::seconds(2));
        EXPECT_EQ(readText(errors), "");
    }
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
