#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/player.h"
#include "render/frame_buffer.h"
#include "tools/moviekit/movie_builder.h"
#include "tools/moviekit/shape_builder.h"

namespace brainmark {

// A host with a clock that moves only when told and a 32-bit frame buffer.
class TestHost : public Host {
  public:
    TestHost(int width, int height) : width_(width), height_(height) {
        createOffscreenFrameBuffer(buffer_, 32, nullptr, width, height, false);
    }
    ~TestHost() override { releaseFrameBuffer(buffer_); }
    uint32_t clock() override { return now; }
    int clientWidth() override { return width_; }
    int clientHeight() override { return height_; }
    FrameBuffer* frameBuffer() override { return &buffer_; }
    void invalidate(const PixelBox& pixels) override { invalidated.push_back(pixels); }
    void present(const PixelBox& pixels) override { presented.push_back(pixels); }
    void postRequest(const Request& request) override { requests.push_back(request); }

    // Pixel (x, y) as packed 0xAARRGGBB.
    uint32_t pixel(int x, int y) const {
        const uint8_t* p = buffer_.pixels + y * buffer_.stride + x * 4;
        return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
    }

    uint32_t now = 1000;
    std::vector<PixelBox> invalidated;
    std::vector<PixelBox> presented;
    std::vector<Request> requests;

  private:
    int width_;
    int height_;
    FrameBuffer buffer_;
};

// Records the action lists the player runs: each list's first byte after an ActionPush-free marker
// is enough to tell frames apart, so tests queue one-byte "actions" (a marker, then End).
class RecordingRunner : public ActionRunner {
  public:
    void run(const ActionEntry& entry) override {
        ran.push_back(entry.actions.size() ? entry.actions.begin[0] : 0);
    }
    std::vector<uint8_t> ran;
};

// A marker action list: one byte the recorder reports, then End.
inline std::vector<uint8_t> marker(uint8_t value) {
    return {value};
}

// A solid square shape of `size` twips at the origin.
inline ShapeBuilder square(int size, RGBA color) {
    ShapeBuilder s;
    s.setFill1(static_cast<uint32_t>(s.addSolidFill(color)));
    s.rectangle(0, 0, size, size);
    return s;
}

// A player on a test host, fed a movie built with moviekit. The movie's frame is 100 x 100 pixels
// unless the builder says otherwise, and 20 twips make a pixel at the default size.
struct PlayerScene {
    explicit PlayerScene(int width = 100, int height = 100) : host(width, height), player(&host) {
        player.actionRunner = &runner;
    }

    void load(MovieBuilder& movie, size_t chunk = 0) {
        bytes = movie.build();
        if (chunk == 0) chunk = bytes.size();
        for (size_t at = 0; at < bytes.size(); at += chunk) {
            size_t n = std::min(chunk, bytes.size() - at);
            player.writeData(bytes.data() + at, n);
            player.dataArrived(player);
        }
        player.finishLoad(player, true);
        player.render();
    }
    // One tick, one frame period later.
    void tick() {
        host.now += player.framePeriod;
        player.tick();
    }
    uint32_t pixel(int x, int y) const { return host.pixel(x, y); }

    TestHost host;
    RecordingRunner runner;
    Player player;
    std::vector<uint8_t> bytes;
};

inline MovieBuilder movie100() {
    MovieBuilder m;
    m.frame = Rect{0, 2000, 0, 2000};
    return m;
}

inline Matrix translate(int32_t x, int32_t y) {
    Matrix m;
    m.tx = x;
    m.ty = y;
    return m;
}

// A placement of character `id` at `depth` under an instance name.
inline Place named(uint16_t id, uint16_t depth, const char* name) {
    Place p;
    p.id = id;
    p.depth = depth;
    p.name = name;
    return p;
}

// Defines `id` as a clip of one empty frame.
inline void defineEmptyClip(MovieBuilder& m, uint16_t id) {
    TagList empty;
    empty.showFrame();
    m.defineSprite(id, empty);
}

}  // namespace brainmark
