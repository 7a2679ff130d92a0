// The desktop host in an off-screen Qt application: arguments as URLs, projectors, drops, window size,
// the frame timer and painting.

#include "host/desktop_host.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDropEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <cstdlib>
#include <functional>
#include <memory>

#include "host/frame_timer.h"
#include "host/main_window.h"
#include "host/projector.h"
#include "host/stage_widget.h"
#include "render/frame_buffer.h"
#include "sound/sound_record.h"
#include "tests/host/desktop_fixture.h"

namespace brainmark {
namespace {

QApplication& application() {
    static int argc = 1;
    static char name[] = "brainmark-tests";
    static char* argv[] = {name, nullptr};
    // Kept to the end of the process: Qt's input devices do not survive its destruction at exit.
    static QApplication* app = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

class DesktopHostTest : public TempFolderTest {
  protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        application();
    }

    // Runs the event loop until the condition holds, for five seconds at most.
    static bool eventually(const std::function<bool()>& condition, int milliseconds = 5000) {
        for (int i = 0; i < milliseconds / 10; ++i) {
            if (condition()) return true;
            QApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(10);
        }
        return condition();
    }

    // The pixel (0xRRGGBB) of the frame buffer at device coordinates.
    static uint32_t pixel(DesktopHost& host, int x, int y) {
        FrameBuffer* buffer = host.frameBuffer();
        if (!buffer || x >= buffer->width || y >= buffer->height) return 0xDEADBEEF;
        const uint8_t* p = buffer->pixels + static_cast<ptrdiff_t>(y) * buffer->stride + x * 4;
        return (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
    }
};

TEST(MovieArgument, PathsAndUrls) {
    const std::pair<std::string, std::string> cases[] = {
        {"http://example.com/a.qzv", "http://example.com/a.qzv"},
        {"HTTPS://example.com/a.qzv", "HTTPS://example.com/a.qzv"},
        {"ftp://example.com/a.qzv", "ftp://example.com/a.qzv"},
        {"file:///tmp/a%20b.qzv", "file:///tmp/a%20b.qzv"},
        {"/home/u/My Movies/a#1.qzv", "file:///home/u/My%20Movies/a%231.qzv"},
        {"/tmp/../tmp/a.qzv", "file:///tmp/a.qzv"},
        {"example.com/a.qzv", "http://example.com/a.qzv"},
    };
    for (const auto& [argument, url] : cases)
        EXPECT_EQ(movieUrlForArgument(argument), url) << argument;
}

TEST_F(DesktopHostTest, AnExistingRelativePathBecomesAnAbsoluteFileUrl) {
    write("here.qzv", greenMovie());
    fs::path previous = fs::current_path();
    fs::current_path(dir_);
    std::string url = movieUrlForArgument("here.qzv");
    fs::current_path(previous);
    EXPECT_EQ(url, "file://" + (dir_ / "here.qzv").string());
}

// The question waits for the user: a timer answers it like one, and the answer decides.
TEST_F(DesktopHostTest, TheSlowScriptQuestionAsksWhetherToAbort) {
    DesktopHost host;
    MainWindow window(host);
    for (auto [button, answer] : {std::pair{QMessageBox::Yes, Host::SlowScriptAnswer::StopScripts},
                                  std::pair{QMessageBox::No, Host::SlowScriptAnswer::KeepRunning}}) {
        QString text;
        QTimer::singleShot(0, [&, button = button] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            text = box->text();
            box->button(button)->click();
        });
        EXPECT_EQ(host.askSlowScript(), answer);
        EXPECT_EQ(
            text.toStdString(),
            "A script in this movie is causing Brainmark 2.1 to run slowly.  If it continues to run, your "
            "computer may become unresponsive.  Do you want to abort the script?");
    }
}

TEST(FrameTimerDelay, TenthOfTheFramePeriodAtLeastOneMillisecond) {
    EXPECT_EQ(FrameTimer::delayFor(83), 8u);  // 12 frames per second
    EXPECT_EQ(FrameTimer::delayFor(41), 4u);  // 24
    EXPECT_EQ(FrameTimer::delayFor(8), 1u);   // above 100
    EXPECT_EQ(FrameTimer::delayFor(0), 1u);
}

// Counts the tick events the timer posts, and lets the timer post again only when told.
class TickCounter : public QObject {
  public:
    bool event(QEvent* event) override {
        if (event->type() != FrameTimer::kTickEvent) return QObject::event(event);
        ++ticks;
        if (handle && timer) timer->tickHandled();
        return true;
    }
    int ticks = 0;
    bool handle = false;
    FrameTimer* timer = nullptr;
};

TEST_F(DesktopHostTest, TheFrameTimerNeverPilesUpTicks) {
    TickCounter counter;
    FrameTimer timer(&counter);
    counter.timer = &timer;
    timer.start(10);  // a 1 ms delay
    EXPECT_EQ(timer.delay(), 1u);
    // A long tick: the timer wakes many times meanwhile, but one event waits.
    QThread::msleep(100);
    QApplication::processEvents();
    EXPECT_EQ(counter.ticks, 1);
    QThread::msleep(20);
    QApplication::processEvents();
    EXPECT_EQ(counter.ticks, 1);
    // Handled ticks let the next ones through.
    counter.handle = true;
    timer.tickHandled();
    for (int i = 0; i < 50; ++i) {
        QThread::msleep(2);
        QApplication::processEvents();
    }
    EXPECT_GT(counter.ticks, 10);
    // Stopped, it leaves nothing behind in the queue.
    counter.handle = false;
    timer.tickHandled();
    QThread::msleep(20);
    timer.stop();
    int stopped = counter.ticks;
    QApplication::processEvents();
    EXPECT_EQ(counter.ticks, stopped);
    EXPECT_FALSE(timer.running());
}

TEST_F(DesktopHostTest, OpensAMovieSizesTheWindowAndPaintsIt) {
    DesktopHost host;
    MainWindow window(host);
    std::string error;
    ASSERT_TRUE(host.openMovie(write("green.qzv", greenMovie()).string(), error)) << error;
    host.sizeWindowToMovie();
    window.show();
    QApplication::processEvents();
    EXPECT_EQ(window.stage()->size(), QSize(100, 80));
    EXPECT_TRUE(host.player().started);
    EXPECT_TRUE(host.timerRunning());
    EXPECT_EQ(host.timerDelay(), 8u);
    EXPECT_FALSE(host.resizeToMovie());
    EXPECT_EQ(host.currentUrl(), "file://" + (dir_ / "green.qzv").string());
    window.stage()->repaint();
    EXPECT_EQ(pixel(host, 50, 40), kGreenPixel);

    // A resize makes a new buffer at the new size and draws all of it again.
    window.resize(window.size() + QSize(40, 20));
    QApplication::processEvents();
    window.stage()->repaint();
    FrameBuffer* buffer = host.frameBuffer();
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->width, window.stage()->deviceWidth());
    EXPECT_EQ(buffer->width, 140);
    EXPECT_EQ(pixel(host, 139, 99), kGreenPixel);
}

TEST_F(DesktopHostTest, AFrameLargerThanTheScreenGetsTheScreen) {
    MovieBuilder m;
    m.frame = Rect{0, 0x3FFFFFFF, 0, 0x3FFFFFFF};
    m.showFrame();
    DesktopHost host;
    MainWindow window(host);
    std::string error;
    ASSERT_TRUE(host.openMovie(write("huge.qzv", m.build()).string(), error)) << error;
    host.sizeWindowToMovie();
    window.show();
    QApplication::processEvents();
    QSize screen = window.screen()->availableSize();
    EXPECT_GT(window.stage()->width(), 0);
    EXPECT_LE(window.stage()->width(), screen.width());
    EXPECT_LE(window.stage()->height(), screen.height());
    EXPECT_NE(host.frameBuffer(), nullptr);
}

TEST_F(DesktopHostTest, NetworkMoviesStartEmptyWithAReason) {
    DesktopHost host;
    MainWindow window(host);
    std::string error;
    EXPECT_FALSE(host.openMovie("http://example.com/a.qzv", error));
    EXPECT_NE(error.find("http://example.com/a.qzv"), std::string::npos);
    EXPECT_FALSE(host.player().started);
    EXPECT_FALSE(host.openMovie((dir_ / "absent.qzv").string(), error));
    EXPECT_FALSE(host.openMovie(writeText("text.qzv", "not a movie at all").string(), error));
    EXPECT_FALSE(host.player().started);
}

TEST_F(DesktopHostTest, ADroppedFileOpensAndSizesTheWindow) {
    DesktopHost host;
    MainWindow window(host);
    window.show();
    fs::path movie = write("dropped.qzv", buttonMovie());
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(movie.string())),
                  QUrl::fromLocalFile(QStringLiteral("/second/ignored.qzv"))});
    // As a drag delivers it: the window accepts the entering drag, then takes the drop.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &drop);
    QApplication::processEvents();
    EXPECT_TRUE(host.player().started);
    EXPECT_EQ(host.currentUrl(), "file://" + movie.string());
    EXPECT_EQ(window.stage()->size(), QSize(100, 100));
}

TEST_F(DesktopHostTest, ProjectorsPlayTheirAppendedMovieAndIgnoreDrops) {
    std::vector<uint8_t> executable(3000, 0x7F);
    fs::path projector = write("projector", projectorBytes(executable, greenMovie()));
    DesktopHost host;
    MainWindow window(host);
    ASSERT_TRUE(host.openProjector(projector.string()));
    EXPECT_TRUE(host.projectorMode());
    EXPECT_TRUE(host.player().started);
    EXPECT_EQ(host.player().url, "file://" + projector.string());
    host.sizeWindowToMovie();
    window.show();
    QApplication::processEvents();
    EXPECT_EQ(window.stage()->size(), QSize(100, 80));
    window.stage()->repaint();
    EXPECT_EQ(pixel(host, 10, 10), kGreenPixel);

    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(write("other.qzv", buttonMovie()).string()))});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &enter);
    EXPECT_FALSE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &drop);
    EXPECT_EQ(host.player().url, "file://" + projector.string());
}

TEST_F(DesktopHostTest, ProjectorTrailers) {
    std::vector<uint8_t> movie = greenMovie();
    std::vector<uint8_t> executable(2000, 0x01);
    std::vector<uint8_t> noTrailer = executable;
    appendU32(noTrailer, 0x12345678);
    appendU32(noTrailer, 10);
    EXPECT_FALSE(readProjectorTrailer(write("plain", noTrailer).string()));
    EXPECT_FALSE(readProjectorTrailer(writeText("short", "abc").string()));
    EXPECT_FALSE(readProjectorTrailer((dir_ / "absent").string()));
    std::optional<ProjectorTrailer> trailer =
        readProjectorTrailer(write("p", projectorBytes(executable, movie)).string());
    ASSERT_TRUE(trailer);
    EXPECT_EQ(trailer->movieLength, movie.size());
    EXPECT_EQ(trailer->movieStart(), executable.size());
    // A length beyond the file starts at its beginning.
    trailer = readProjectorTrailer(write("long", projectorBytes(executable, movie, 0xFFFFFFF0u)).string());
    ASSERT_TRUE(trailer);
    EXPECT_EQ(trailer->movieStart(), 0u);
}

TEST_F(DesktopHostTest, AProjectorWithTooLongALengthStillStarts) {
    // A movie-only file whose length field overshoots: read from the start, it plays.
    fs::path exact = write("movie-first", projectorBytes({}, greenMovie(), 1u << 30));
    DesktopHost host;
    MainWindow window(host);
    ASSERT_TRUE(host.openProjector(exact.string()));
    EXPECT_TRUE(host.player().started);

    // Behind an executable the start of the file is no movie: the player starts empty.
    DesktopHost second;
    MainWindow secondWindow(second);
    ASSERT_TRUE(second.openProjector(
        write("long", projectorBytes(std::vector<uint8_t>(5000, 0x7F), greenMovie(), 0xFFFFFFF0u)).string()));
    EXPECT_TRUE(second.projectorMode());
    EXPECT_FALSE(second.player().started);
    secondWindow.show();
    QApplication::processEvents();
}

TEST_F(DesktopHostTest, TicksArriveFromTheTimerThread) {
    DesktopHost host;
    MainWindow window(host);
    std::string error;
    ASSERT_TRUE(host.openMovie(write("button.qzv", buttonMovie()).string(), error)) << error;
    window.show();
    // Frames of a stopped movie: ticks run without piling up; the stage shows the red button.
    for (int i = 0; i < 20; ++i) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    window.stage()->repaint();
    EXPECT_EQ(pixel(host, 50, 50), kRedPixel);
    host.player().clearPlayer();
    EXPECT_FALSE(host.timerRunning());
}

// Through SDL's dummy driver the stream plays in the host's mixer and paces the frames. A pause stops the
// timer and every sound, so nothing plays on ahead of frozen frames; playing again picks the stream up
// at the next block, and a closed window silences the movie at once.
TEST_F(DesktopHostTest, SoundPlaysThroughTheMixerAndStopsWithAPauseOrTheWindow) {
    struct DummyDriver {
        DummyDriver() { ::setenv("SDL_AUDIODRIVER", "dummy", 1); }
        ~DummyDriver() { ::unsetenv("SDL_AUDIODRIVER"); }
    } driver;
    DesktopHost host;
    MainWindow window(host);
    std::string error;
    ASSERT_TRUE(host.openMovie(write("sound.qzv", soundMovie()).string(), error)) << error;
    window.show();
    Player& player = host.player();
    const Character* eventSound = player.dictionary.findCharacter(3);
    ASSERT_NE(eventSound, nullptr);
    auto stream = [&] { return player.sounds.streamFrame(player.timeline); };
    auto eventPlaying = [&] { return host.mixer().isPlaying(soundRecordOf(*eventSound)); };
    // Whether that many frames are shown within the time.
    auto advances = [&](int frames, int milliseconds = 5000) {
        int seen = 0, last = player.timeline.currentFrame;
        return eventually(
            [&] {
                if (player.timeline.currentFrame != last) ++seen, last = player.timeline.currentFrame;
                return seen >= frames;
            },
            milliseconds);
    };

    ASSERT_TRUE(eventually([&] { return stream() >= 0; }));
    EXPECT_NE(host.waveDevice(), nullptr);
    EXPECT_TRUE(host.mixer().isOpen());
    EXPECT_TRUE(eventPlaying());
    ASSERT_TRUE(advances(3));
    EXPECT_LE(std::abs(stream() - player.timeline.currentFrame), 1);

    host.setPaused(true);
    EXPECT_FALSE(host.timerRunning());
    EXPECT_EQ(stream(), -1);
    EXPECT_FALSE(eventPlaying());
    const int frozen = player.timeline.currentFrame;
    EXPECT_FALSE(advances(1, 400));
    EXPECT_EQ(player.timeline.currentFrame, frozen);

    host.setPaused(false);
    EXPECT_TRUE(host.timerRunning());
    EXPECT_TRUE(eventually([&] { return stream() >= 0; }));
    EXPECT_TRUE(advances(3));

    window.close();
    EXPECT_FALSE(host.timerRunning());
    EXPECT_EQ(player.sounds.mixer(), nullptr);
    EXPECT_EQ(stream(), -1);
    EXPECT_FALSE(eventPlaying());
}

}  // namespace
}  // namespace brainmark
