#pragma once

#include <QColor>
#include <QObject>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/host.h"
#include "core/player.h"
#include "host/frame_timer.h"
#include "sound/sdl_wave_device.h"
#include "sound/sound_mixer.h"

namespace brainmark {

class MainWindow;
class StageWidget;

// The URL a command-line argument or dropped path names: http, https, ftp and file URLs as given (letter
// case ignored), an absolute path or an existing file as a file URL of its absolute path, and anything
// else as an http URL.
std::string movieUrlForArgument(std::string_view argument);

// The player with its window: the Host the core talks to. It owns the Player and its sound output, paces
// its frames, hands it the window's input and frame buffer, and opens the movies the user names.
class DesktopHost : public QObject, public Host {
  public:
    // Milliseconds from a monotonic clock in 31 bits. It keeps no state, so the mixer's threads read it too.
    static uint32_t monotonicClock();

    DesktopHost();
    ~DesktopHost() override;
    DesktopHost(const DesktopHost&) = delete;
    DesktopHost& operator=(const DesktopHost&) = delete;

    Player& player() { return *player_; }
    SoundMixer& mixer() { return *mixer_; }
    // The window whose stage shows the player; nullptr detaches it (the window is closing or going
    // away): the frames and every sound stop there and then.
    void attachWindow(MainWindow* window);
    MainWindow* window() const { return window_; }

    // Replaces level 0 with the movie a path or URL names. False with a one-line reason when it cannot.
    bool openMovie(std::string_view pathOrUrl, std::string& error);
    // Plays the movie appended to an executable; false when the file has no projector trailer.
    bool openProjector(const std::string& executablePath);
    // A file dropped on the window (projectors ignore drops).
    void openDropped(const std::string& path);
    // Gives the window the client size of level 0's frame, in logical pixels.
    void sizeWindowToMovie();

    bool projectorMode() const { return projectorMode_; }
    bool resizeToMovie() const { return resizeToMovie_; }
    const std::string& currentUrl() const { return currentUrl_; }
    uint32_t timerDelay() const { return timer_.delay(); }
    bool timerRunning() const { return timer_.running(); }
    // Pausing stops the frame clock, and with it the timer and every sound, so nothing plays on ahead of
    // frozen frames; playing again restarts the clock, and a stream picks up at the next frame's block.
    void setPaused(bool paused);

    // From the stage.
    void renderForPaint();
    void stageResized();
    QColor backgroundColor() const;

    // Host
    uint32_t clock() override;
    void startFrameTimer(uint32_t periodMs) override;
    void stopFrameTimer() override;
    int clientWidth() override;
    int clientHeight() override;
    FrameBuffer* frameBuffer() override;
    void invalidate(const PixelBox& pixels) override;
    void present(const PixelBox& pixels) override;
    void setCapture(bool captured) override;
    void setCursor(Cursor cursor) override;
    void postRequest(const Request& request) override;
    SlowScriptAnswer askSlowScript() override;
    WaveDevice* waveDevice() override { return device_.get(); }

  protected:
    bool event(QEvent* event) override;

  private:
    void onTick();
    StageWidget* stage() const;

    // The destructor takes these down in order: the player lets go of the mixer, then the mixer goes
    // (its refill thread stops and it closes the device), then the device.
    std::unique_ptr<SdlWaveDevice> device_;
    std::unique_ptr<SoundMixer> mixer_;
    FrameTimer timer_{this};
    MainWindow* window_ = nullptr;
    std::unique_ptr<Player> player_;
    std::vector<Request> requests_;
    std::string currentUrl_;
    bool projectorMode_ = false;
    bool resizeToMovie_ = true;
};

}  // namespace brainmark
