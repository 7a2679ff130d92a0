#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/host.h"
#include "core/player.h"
#include "render/frame_buffer.h"

namespace brainmark {

// The host of the command-line player: a virtual clock that moves only when told, an off-screen
// 32-bit frame buffer at the client size, and local files for the movies that scripts load.
class HeadlessHost : public Host {
  public:
    static constexpr int kLargestClientSide = 8192;

    HeadlessHost() = default;
    ~HeadlessHost() override;
    HeadlessHost(const HeadlessHost&) = delete;
    HeadlessHost& operator=(const HeadlessHost&) = delete;

    void setClientSize(int width, int height);
    void advanceClock(uint32_t ms) { clock_ = clockAdd(clock_, ms); }
    void setClock(uint32_t ms) { clock_ = ms & 0x7FFFFFFFu; }
    // Load requests the player handed over, oldest first; the runner services them.
    std::vector<Request> takeRequests();

    uint32_t clock() override { return clock_; }
    int clientWidth() override { return width_; }
    int clientHeight() override { return height_; }
    FrameBuffer* frameBuffer() override;
    void present(const PixelBox& pixels) override;
    void postRequest(const Request& request) override { requests_.push_back(request); }

    uint64_t presentedPixels = 0;

  private:
    uint32_t clock_ = 0;
    int width_ = 0;
    int height_ = 0;
    FrameBuffer buffer_;
    bool bufferMade_ = false;
    std::vector<Request> requests_;
};

// Reads a movie file (a path or a file:// URL) into a movie in chunks, as a download arrives, letting
// the player start as soon as the first frame is in. False with a one-line reason when it cannot.
bool loadMovieFile(Player& player, Movie& movie, const std::string& path, std::string& error,
                   HeadlessHost* sizeFromMovie = nullptr);

// Writes the frame buffer as an 8-bit PNG: RGB, or RGBA with straight (not premultiplied) alpha.
bool writePng(const FrameBuffer& buffer, const std::string& path, bool alpha, std::string& error);

}  // namespace brainmark
