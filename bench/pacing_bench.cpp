// brainmark-bench-pacing: the desktop player's frame pacing, measured on its real host (Qt, the timer
// thread and painting; off screen unless QT_QPA_PLATFORM says otherwise). Prints one line per case:
//
//   pacing_12fps achieved=X fps target=12 fps late=L%
//   static cpu=Z%
//
// The pacing cases play a movie whose square moves every frame, for a few seconds, and count the
// frames shown; late is the share of frame intervals longer than one and a half periods. The static
// case shows a one-frame movie and reports the process's CPU time (user and system, getrusage) per
// second of wall time: with nothing to draw the player should be close to idle.

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "host/desktop_host.h"
#include "host/main_window.h"
#include "tools/moviekit/action_assembler.h"
#include "tools/moviekit/movie_builder.h"
#include "tools/moviekit/placement.h"
#include "tools/moviekit/shape_builder.h"

namespace brainmark {
namespace {

constexpr int kSeconds = 3;
constexpr int kFrames = 60;

// Counts what the player shows; each frame of the moving square presents once.
class CountingHost : public DesktopHost {
  public:
    void present(const PixelBox& pixels) override {
        DesktopHost::present(pixels);
        qint64 now = clock_.nsecsElapsed();
        if (shown > 0 && now - last_ > latePeriodNs) ++late;
        last_ = now;
        ++shown;
    }
    void restartCount() {
        shown = 0;
        late = 0;
        clock_.start();
    }

    int shown = 0;
    int late = 0;
    qint64 latePeriodNs = 0;

  private:
    QElapsedTimer clock_;
    qint64 last_ = 0;
};

std::vector<uint8_t> movingSquare(int fps) {
    MovieBuilder m;
    m.frame = Rect{0, 400 * 20, 0, 300 * 20};
    m.rate = static_cast<uint16_t>(fps << 8);
    ShapeBuilder square;
    square.setFill1(static_cast<uint32_t>(square.addSolidFill(packRGBA(200, 40, 40, 255))));
    square.rectangle(0, 0, 600, 600);
    defineShape(m, 1, square);
    m.placeObject(1, 1, placement(0, 2000)).showFrame();
    for (int f = 1; f < kFrames; ++f)
        m.move(1, placement(f * 100, 2000)).showFrame();
    return m.build();
}

std::vector<uint8_t> stillMovie() {
    MovieBuilder m;
    m.frame = Rect{0, 400 * 20, 0, 300 * 20};
    m.rate = 24 << 8;
    ShapeBuilder square;
    square.setFill1(static_cast<uint32_t>(square.addSolidFill(packRGBA(40, 40, 200, 255))));
    square.rectangle(0, 0, 2000, 2000);
    defineShape(m, 1, square);
    m.placeObject(1, 1, placement(1000, 1000));
    m.doAction(Actions().stop().bytes());
    m.showFrame();
    return m.build();
}

std::string writeMovie(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::string path = (std::filesystem::temp_directory_path() / name).string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

// The event loop as the player runs it, for a while.
void runFor(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Opens the movie the way a user does and lets the first frames settle the window.
bool openAndSettle(DesktopHost& host, MainWindow& window, const std::string& path) {
    std::string error;
    if (!host.openMovie(path, error)) {
        std::fprintf(stderr, "brainmark-bench-pacing: %s\n", error.c_str());
        return false;
    }
    host.sizeWindowToMovie();
    window.show();
    runFor(300);
    return true;
}

bool pacingCase(int fps) {
    std::string path = writeMovie("brainmark-pacing-" + std::to_string(fps) + ".qzv", movingSquare(fps));
    CountingHost host;
    host.latePeriodNs = static_cast<qint64>(1.5e9 / fps);
    MainWindow window(host);
    if (!openAndSettle(host, window, path)) return false;
    host.restartCount();
    QElapsedTimer wall;
    wall.start();
    runFor(kSeconds * 1000);
    double seconds = static_cast<double>(wall.nsecsElapsed()) / 1e9;
    int intervals = host.shown > 1 ? host.shown - 1 : 1;
    std::printf("pacing_%dfps achieved=%.2f fps target=%d fps late=%.1f%%\n", fps, host.shown / seconds, fps,
                100.0 * host.late / intervals);
    std::filesystem::remove(path);
    return true;
}

bool staticCase() {
    std::string path = writeMovie("brainmark-pacing-static.qzv", stillMovie());
    DesktopHost host;
    MainWindow window(host);
    if (!openAndSettle(host, window, path)) return false;
    double cpuBefore = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    runFor(kSeconds * 1000);
    double seconds = static_cast<double>(wall.nsecsElapsed()) / 1e9;
    std::printf("static cpu=%.2f%%\n", 100.0 * (cpuSeconds() - cpuBefore) / seconds);
    std::filesystem::remove(path);
    return true;
}

}  // namespace
}  // namespace brainmark

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bool ok = true;
    for (int fps : {12, 24, 60})
        ok = brainmark::pacingCase(fps) && ok;
    ok = brainmark::staticCase() && ok;
    return ok ? 0 : 1;
}
