// Plays arbitrary bytes as a movie, with or without running its scripts: delivered in chunks, started, ticked, seeked back and forth,
// hit-tested and rendered into a small frame buffer, with clips' movies and libraries served from the
// same bytes.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/player.h"
#include "fuzz/fuzz_input.h"
#include "render/frame_buffer.h"
#include "script/clip_scripting.h"

namespace {

using namespace brainmark;

class FuzzHost : public Host {
public:
    FuzzHost() { createOffscreenFrameBuffer(buffer_, 32, nullptr, 40, 30, false); }
    ~FuzzHost() override { releaseFrameBuffer(buffer_); }
    // Every reading moves the clock on, so a script that loops for ever meets the slow-script question
    // (answered "stop the scripts") after a bounded number of actions.
    uint32_t clock() override {
        now = (now + 250) & 0x7FFFFFFF;
        return now;
    }
    int clientWidth() override { return 40; }
    int clientHeight() override { return 30; }
    FrameBuffer* frameBuffer() override { return &buffer_; }
    void postRequest(const Request& request) override { pending = request, hasPending = true; }

    uint32_t now = 0x7FFFFF00;  // close to the wrap of the 31-bit clock
    Request pending;
    bool hasPending = false;

private:
    FrameBuffer buffer_;
};

// Runs every list it is handed, reading it to its end, so the queue's ranges are checked by ASan.
class TouchingRunner : public ActionRunner {
public:
    void run(const ActionEntry& entry) override {
        for (const uint8_t* p = entry.actions.begin; p < entry.actions.end; ++p) sum += *p;
    }
    uint32_t sum = 0;
};

void feed(Player& player, Movie& movie, const uint8_t* data, size_t size, size_t chunk) {
    for (size_t at = 0; at < size; at += chunk) {
        size_t n = size - at < chunk ? size - at : chunk;
        movie.writeData(data + at, n);
        player.dataArrived(movie);
    }
    player.finishLoad(movie, true);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    uint8_t settings = data[0];
    uint8_t script = data[1];
    std::vector<uint8_t> input = foldDeclaredLength(data + 2, size - 2);
    data = input.data();
    size = input.size();
    FuzzHost host;
    TouchingRunner runner;
    Player player(&host);
    // Half the inputs run their scripts for real, so scripts and timelines change the stage together.
    if (!(settings & 0x40) || !installScripts(player)) player.actionRunner = &runner;
    player.quality = settings % 3;
    player.scaleMode = (settings & 0x04) ? Player::kNoScale : Player::kShowAll;
    size_t chunk = (settings & 0x08) ? 7 : size + 1;
    feed(player, player, data, size, chunk);
    for (int tick = 0; tick < 10; ++tick) {
        host.now = (host.now + 100) & 0x7FFFFFFF;
        player.tick();
        if (host.hasPending) {
            // A library or level asked for: the same bytes again.
            host.hasPending = false;
            if (Movie* movie = player.movieForLoad(host.pending)) feed(player, *movie, data, size, size + 1);
        }
        switch ((script >> (tick % 4 * 2)) & 3) {
            case 1:
                player.gotoFrame(tick % 3);
                player.timeline.play();
                break;
            case 2:
                player.displayList.hitTest(Point{tick * 4, tick * 3});
                break;
            case 3:
                if (DisplayObject* root = player.timeline.rootObject; root && root->firstChild) {
                    if (tick == 3) {
                        if (Movie* loaded = player.loadMovieIntoClip(root->firstChild)) {
                            feed(player, *loaded, data, size, size + 1);
                        }
                    } else if (tick == 5) {
                        player.displayList.duplicateClip(root->firstChild, 16400, "copy");
                    } else if (tick == 7) {
                        player.displayList.emptyClip(root->firstChild);
                    } else {
                        player.displayList.removeClip(root->firstChild);
                    }
                }
                break;
            default:
                break;
        }
        if (settings & 0x10) player.getLevel(1 + tick % 2, tick % 3 == 0);
    }
    if (settings & 0x20) player.clearPlayer();
    return 0;
}
