#include "host/desktop_host.h"

#include <QMessageBox>
#include <QPushButton>
#include <QtGlobal>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>

#include <dlfcn.h>

#include "core/local_loader.h"
#include "host/main_window.h"
#include "host/projector.h"
#include "host/stage_widget.h"
#include "script/clip_scripting.h"
#include "support/text.h"

namespace brainmark {

namespace {

bool hasPrefixCaseless(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equalsCaseless(text.substr(0, prefix.size()), prefix);
}

bool isLocalUrl(std::string_view url) {
    return hasPrefixCaseless(url, "file:");
}

void ignoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

// ALSA's library, which SDL loads to look for a sound card, reports a machine without one on standard
// error, where the player simply plays silently: its reports go nowhere. The library stays loaded, and
// its handler with it.
void quietenAlsa() {
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    void* alsa = ::dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!alsa) return;
    if (auto setHandler = reinterpret_cast<int (*)(Handler)>(::dlsym(alsa, "snd_lib_error_set_handler")))
        setHandler(&ignoreAlsaError);
}

// Both settings come before any SDL call. SDL's audio would take SIGINT and SIGTERM for a quit event
// that nothing here reads, and the player would no longer end on them (a value the user set is kept).
std::unique_ptr<SdlWaveDevice> makeWaveDevice() {
    if (!qEnvironmentVariableIsSet("SDL_NO_SIGNAL_HANDLERS")) qputenv("SDL_NO_SIGNAL_HANDLERS", "1");
    static std::once_flag alsaQuiet;
    std::call_once(alsaQuiet, quietenAlsa);
    return std::make_unique<SdlWaveDevice>();
}

}  // namespace

std::string movieUrlForArgument(std::string_view argument) {
    for (std::string_view scheme : {"http://", "https://", "ftp://", "file://"})
        if (hasPrefixCaseless(argument, scheme)) return std::string(argument);
    std::error_code ec;
    std::filesystem::path path(argument);
    if (path.is_absolute() || std::filesystem::exists(path, ec)) {
        std::filesystem::path absolute = std::filesystem::absolute(path, ec);
        return fileUrl((ec ? path : absolute).lexically_normal().string());
    }
    return "http://" + std::string(argument);
}

DesktopHost::DesktopHost()
    : device_(makeWaveDevice()),
      // SDL opens only when a sound starts; without an audio device it plays silence.
      mixer_(std::make_unique<SoundMixer>(device_.get(), &DesktopHost::monotonicClock)),
      player_(std::make_unique<Player>(this)) {
    installScripts(*player_);
    player_->sounds.attachMixer(mixer_.get());
}

DesktopHost::~DesktopHost() {
    // Sounds stop and the streams' feeders go while the player's movies are still there.
    player_->sounds.attachMixer(nullptr);
    // The player stops its frame clock through this host on the way out.
    player_.reset();
    timer_.stop();
    mixer_.reset();
    device_.reset();
}

StageWidget* DesktopHost::stage() const {
    return window_ ? window_->stage() : nullptr;
}

void DesktopHost::attachWindow(MainWindow* window) {
    window_ = window;
    if (!window_) {
        timer_.stop();
        player_->sounds.attachMixer(nullptr);
        // The stage's buffer goes with the window: the player lets go of it now.
        player_->updateView(Player::ViewUpdate::Recompute);
        return;
    }
    player_->sounds.attachMixer(mixer_.get());
    // A fresh frame buffer for the client area, and the whole stage drawn into it.
    player_->updateView(Player::ViewUpdate::Repaint);
    if (player_->started && player_->clockRunning) startFrameTimer(player_->framePeriod);
}

bool DesktopHost::openMovie(std::string_view pathOrUrl, std::string& error) {
    currentUrl_ = movieUrlForArgument(pathOrUrl);
    resizeToMovie_ = true;
    player_->clearPlayer();
    if (!isLocalUrl(currentUrl_)) {
        error = "cannot open " + currentUrl_ + ": network movies are not supported yet";
        return false;
    }
    Movie* level0 = player_->getLevel(0, false);
    if (!level0) {
        error = "out of memory";
        return false;
    }
    bool loaded = loadLocalMovie(*player_, *level0, currentUrl_, error, [this](Movie&) {
        if (resizeToMovie_) sizeWindowToMovie();
    });
    if (loaded) resizeToMovie_ = false;
    return loaded;
}

bool DesktopHost::openProjector(const std::string& executablePath) {
    // The executable's own path names the movie ("/proc/self/exe" resolves to it).
    std::error_code ec;
    std::filesystem::path real = std::filesystem::canonical(executablePath, ec);
    if (ec) real = std::filesystem::absolute(executablePath, ec);
    std::string url = fileUrl(ec ? executablePath : real.string());
    std::optional<ProjectorTrailer> trailer = readProjectorTrailer(executablePath);
    if (!trailer) return false;
    projectorMode_ = true;
    currentUrl_ = url;
    Movie* level0 = player_->getLevel(0, false);
    if (!level0) return true;
    level0->url = url;
    loadAppendedMovie(*level0, executablePath, *trailer);
    player_->checkStart();
    player_->finishLoad(*level0, true);
    return true;
}

void DesktopHost::openDropped(const std::string& path) {
    if (projectorMode_) return;
    player_->displayList.resetBackground();
    std::string error;
    openMovie(path, error);
    sizeWindowToMovie();
    if (window_) window_->showStatus(error);
}

void DesktopHost::sizeWindowToMovie() {
    const Player& p = *player_;
    if (!window_ || p.loadError != Movie::kLoadOk || !p.headerParsed) return;
    const Rect& r = p.frameRect;
    int64_t width = (int64_t{r.xmax} - r.xmin) / 20;
    int64_t height = (int64_t{r.ymax} - r.ymin) / 20;
    // A frame larger than the screen would ask for a window and a frame buffer no screen shows (a
    // hostile header can claim 100 million pixels a side); the view scales the movie to fit anyway.
    QSize largest = window_->largestClientSize();
    window_->setClientSize(static_cast<int>(std::min<int64_t>(width, largest.width())),
                           static_cast<int>(std::min<int64_t>(height, largest.height())));
}

void DesktopHost::renderForPaint() {
    // Paints come from the window system too (exposure, first show): what is dirty is drawn first.
    // The union is shown by this paint or the next, so it is not presented again.
    FrameBuffer* screen = frameBuffer();
    if (!screen) return;
    player_->updateView(Player::ViewUpdate::Recompute);
    PixelBox shown = player_->displayList.renderDirty();
    if (StageWidget* s = stage(); s && !shown.isEmpty()) s->updateDevice(shown);
}

void DesktopHost::stageResized() {
    player_->updateView(Player::ViewUpdate::Repaint);
}

QColor DesktopHost::backgroundColor() const {
    RGBA c = player_->displayList.background();
    return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF),
                  static_cast<int>((c >> 16) & 0xFF));
}

uint32_t DesktopHost::monotonicClock() {
    using namespace std::chrono;
    auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    return static_cast<uint32_t>(ms) & 0x7FFFFFFFu;
}

uint32_t DesktopHost::clock() {
    return monotonicClock();
}

void DesktopHost::setPaused(bool paused) {
    if (player_->paused == paused) return;
    player_->paused = paused;
    if (paused) {
        player_->stopClock();
    } else if (player_->started) {
        player_->startClock();
    }
}

void DesktopHost::startFrameTimer(uint32_t periodMs) {
    timer_.start(periodMs ? periodMs : Movie::kZeroRatePeriod);
}

void DesktopHost::stopFrameTimer() {
    timer_.stop();
}

int DesktopHost::clientWidth() {
    return stage() ? stage()->deviceWidth() : 0;
}

int DesktopHost::clientHeight() {
    return stage() ? stage()->deviceHeight() : 0;
}

FrameBuffer* DesktopHost::frameBuffer() {
    return stage() ? stage()->frameBuffer() : nullptr;
}

void DesktopHost::invalidate(const PixelBox& pixels) {
    if (StageWidget* s = stage()) s->updateDevice(pixels);
}

void DesktopHost::present(const PixelBox& pixels) {
    if (StageWidget* s = stage()) s->updateDevice(pixels);
}

void DesktopHost::setCapture(bool captured) {
    if (StageWidget* s = stage()) s->setCaptured(captured);
}

void DesktopHost::setCursor(Cursor cursor) {
    if (StageWidget* s = stage()) s->showCursor(cursor);
}

void DesktopHost::postRequest(const Request& request) {
    requests_.push_back(request);
}

Host::SlowScriptAnswer DesktopHost::askSlowScript() {
    // The player's own question, word for word (two spaces after each full stop); Yes stops them.
    QMessageBox box(
        QMessageBox::Warning, QStringLiteral("Brainmark 2.1"),
        QStringLiteral("A script in this movie is causing Brainmark 2.1 to run slowly.  If it continues "
                       "to run, your computer may become unresponsive.  Do you want to abort the "
                       "script?"),
        QMessageBox::Yes | QMessageBox::No, window_);
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::Yes);
    box.exec();
    return box.result() == QMessageBox::No ? SlowScriptAnswer::KeepRunning : SlowScriptAnswer::StopScripts;
}

bool DesktopHost::event(QEvent* event) {
    if (event->type() == FrameTimer::kTickEvent) {
        onTick();
        return true;
    }
    return QObject::event(event);
}

void DesktopHost::onTick() {
    // The pointer may have left without a leave event (another window came up under it).
    if (player_->pointer.state == 0) {
        if (StageWidget* s = stage(); s && !s->pointerInside()) player_->mouseLeave();
    }
    player_->tick();
    // Movies that scripts load from local files; network loads come with the URL loader.
    std::vector<Request> taken;
    taken.swap(requests_);
    loadLocalRequests(*player_, taken);
    timer_.tickHandled();
}

}  // namespace brainmark
