#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "geometry/pixel_box.h"

namespace brainmark {

struct FrameBuffer;
class PrintSink;   // printing, with its issue
class WaveDevice;  // sound output, with the mixer

// What the player needs from the program around it: the desktop window and the headless runner both
// implement this. Everything optional has a default that does nothing, so a host implements only what
// it offers.
class Host {
  public:
    // Arrow is the window's own; Hand over buttons and links, Text over editable text, Blank when a
    // script hid it, Grab when a zoomed view can be panned.
    enum class Cursor : uint8_t { Arrow, Hand, Text, Blank, Grab };
    enum class SlowScriptAnswer : uint8_t { StopScripts, KeepRunning };

    // A request the player hands over once per tick: loads, the browser and host commands.
    struct Request {
        enum class Kind : uint8_t { Movie, Variables, Data, Browser, HostCommand };
        Kind kind = Kind::Movie;
        std::string url;
        std::string target;  // a level ("_level1"), a clip path, or a browser window
        std::string postData;
        bool post = false;
        bool library = false;  // a library movie, target "_level" and its number
    };

    virtual ~Host() = default;

    // Milliseconds from a monotonic clock, reduced to 31 bits.
    virtual uint32_t clock() = 0;
    // The periodic tick that drives the frames; the host calls Player::tick from it.
    virtual void startFrameTimer(uint32_t periodMs) { static_cast<void>(periodMs); }
    virtual void stopFrameTimer() {}
    // The drawing area in pixels; 0 x 0 while there is none.
    virtual int clientWidth() = 0;
    virtual int clientHeight() = 0;
    // The pixel buffer of the client area, made or remade at the client size; nullptr while there is none.
    virtual FrameBuffer* frameBuffer() = 0;
    // Marks a box of pixels of the client area for repainting later.
    virtual void invalidate(const PixelBox& pixels) { static_cast<void>(pixels); }
    // Copies a box of pixels of the frame buffer to the screen now.
    virtual void present(const PixelBox& pixels) { static_cast<void>(pixels); }
    virtual void setCapture(bool captured) { static_cast<void>(captured); }
    virtual void setCursor(Cursor cursor) { static_cast<void>(cursor); }
    // Takes a request the player cannot service itself.
    virtual void postRequest(const Request& request) { static_cast<void>(request); }
    // Asked when scripts have run too long; stopping them is the safe answer.
    virtual SlowScriptAnswer askSlowScript() { return SlowScriptAnswer::StopScripts; }
    virtual WaveDevice* waveDevice() { return nullptr; }
    virtual PrintSink* printSink() { return nullptr; }
    virtual std::string clipboardText() { return {}; }
    virtual void setClipboardText(std::string_view text) { static_cast<void>(text); }
};

// Differences of the 31-bit clock, taken as wrapping: true when `a` is before `b`.
constexpr bool clockBefore(uint32_t a, uint32_t b) {
    return ((a - b) & 0x7FFFFFFFu) >= 0x40000000u;
}
constexpr uint32_t clockAdd(uint32_t a, uint32_t ms) {
    return (a + ms) & 0x7FFFFFFFu;
}
constexpr uint32_t clockElapsed(uint32_t from, uint32_t to) {
    return (to - from) & 0x7FFFFFFFu;
}

}  // namespace brainmark
