// Plays arbitrary bytes as a movie, with or without running its scripts: delivered in chunks, started,
// ticked, seeked back and forth, hit-tested and rendered into a small frame buffer, with clips' movies and
// libraries served from the same bytes.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/key_codes.h"
#include "core/player.h"
#include "fuzz/fuzz_input.h"
#include "render/frame_buffer.h"
#include "script/clip_scripting.h"
#include "sound/sound_mixer.h"
#include "sound/wave_device.h"

namespace {

using namespace brainmark;

class FuzzHost : public Host {
  public:
    FuzzHost() { createOffscreenFrameBuffer(buffer_, 32, nullptr, 40, 30, false); }
    ~FuzzHost() override { releaseFrameBuffer(buffer_); }
    // Every reading moves the clock on by more than the slow-script period, so a script that loops for
    // ever meets the question (answered "stop the scripts") at the interpreter's first look at the
    // clock, after 65536 actions: a loop that builds clips cannot grow child lists for minutes.
    uint32_t clock() override {
        now = (now + 16000) & 0x7FFFFFFF;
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
        for (const uint8_t* p = entry.actions.begin; p < entry.actions.end; ++p)
            sum += *p;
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

// One input operation chosen by a byte of the movie: pointer moves, presses and releases over the
// stage and beyond it, keys that reach buttons and the focus, and drags.
void pointerAndKeys(Player& player, uint8_t choice, int tick) {
    const int x = (choice >> 3) * 3 % 48 - 4;
    const int y = (choice >> 3) * 7 % 38 - 4;
    switch (choice & 7) {
        case 0:
            player.mouseMove(x, y, player.pointer.state == 1);
            break;
        case 1:
            player.mouseDown(player.pointer.position.x, player.pointer.position.y);
            break;
        case 2:
            player.mouseUp(player.pointer.position.x, player.pointer.position.y);
            break;
        case 3:
            player.mouseLeave();
            break;
        case 4:
            player.keyPress(keycode::Tab, choice & 0x80 ? kShiftModifier : 0);
            break;
        case 5:
            player.keyPress(1 + (choice >> 3) % 15, 0);
            break;
        case 6:
            player.keyDown(vk::Return, 13);
            player.keyPress(choice & 0x40 ? ' ' : keycode::Enter, 0);
            player.keyUp(vk::Return, 13);
            break;
        default:
            if (DisplayObject* root = player.timeline.rootObject; root && root->firstChild && tick % 2) {
                player.startDrag(root->firstChild, choice & 0x08,
                                 choice & 0x10 ? Rect{0, 200, 0, 100} : Rect::empty());
            } else {
                player.stopDrag();
                player.captureLost();
            }
            break;
    }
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
    // Sounds and streams play into nothing, a buffer a tick, so their parsing and the streams' reading
    // ahead are fuzzed with the rest.
    NullWaveDevice device;
    SoundMixer::Options mixing;
    mixing.refillThread = false;
    SoundMixer mixer(
        &device, [&host] { return host.now; }, mixing);
    Player player(&host);
    player.sounds.attachMixer(&mixer);
    // Half the inputs run their scripts for real, so scripts and timelines change the stage together.
    if (!(settings & 0x40) || !installScripts(player)) player.actionRunner = &runner;
    player.view.quality = settings % 3;
    player.view.scaleMode = (settings & 0x04) ? Player::kNoScale : Player::kShowAll;
    size_t chunk = (settings & 0x08) ? 7 : size + 1;
    feed(player, player, data, size, chunk);
    for (int tick = 0; tick < 10; ++tick) {
        host.now = (host.now + 100) & 0x7FFFFFFF;
        mixer.mixNext();
        mixer.mixNext();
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
        if ((settings & 0x80) && size > 0) pointerAndKeys(player, data[(tick * 37) % size], tick);
        if (settings & 0x10) player.getLevel(1 + tick % 2, tick % 3 == 0);
    }
    if (settings & 0x20) player.clearPlayer();
    return 0;
}
