// brainmark-headless: the player without a window, for automation and tests.

#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/key_codes.h"
#include "core/local_loader.h"
#include "core/player.h"
#include "script/clip_scripting.h"
#include "support/memory.h"
#include "support/url.h"
#include "tools/headless/headless_host.h"
#include "tools/headless/headless_sound.h"

namespace {

using namespace brainmark;

constexpr int kExitPlayed = 0;
constexpr int kExitUsage = 1;
constexpr int kExitLoadFailed = 2;

const char kUsage[] =
    "usage: brainmark-headless [options] MOVIE\n"
    "  --info               print the movie's header and exit\n"
    "  --frames N           play N ticks (default 1); the first shows the movie's first frame, each\n"
    "                       further tick advances the virtual clock by one frame period\n"
    "  --png FILE           after the last tick, write the frame as a PNG\n"
    "  --png-dir DIR        write every tick's frame as DIR/frame-00001.png, ...\n"
    "  --size WxH           client size in pixels (default: the movie's frame size)\n"
    "  --quality Q          low, medium, high (default) or best\n"
    "  --alpha              transparent stage; PNGs get an alpha channel\n"
    "  --trace              print the text of every trace action on its own line\n"
    "  --vars \"a=1&b=2\"     level-0 variables set before the movie starts\n"
    "  --wav FILE           write the mixed sound as 16-bit stereo 44100 Hz PCM WAV, in step with the\n"
    "                       virtual clock (the same movie gives the same bytes every run)\n"
    "  --input FILE         input events, one a line, applied before tick TICK: \"TICK move X Y\"\n"
    "                       (client pixels), \"TICK down\", \"TICK up\" (at the last move's position),\n"
    "                       \"TICK key CODE\" (a virtual key: down, its key press, up), \"TICK char C\"\n"
    "                       (a key press: one character as itself, or a decimal character code);\n"
    "                       blank lines and lines starting with # are skipped\n";

struct Options {
    bool info = false;
    int frames = 1;
    std::string png;
    std::string pngDir;
    int width = 0;
    int height = 0;
    int quality = Player::kHighQuality;
    bool best = false;
    bool alpha = false;
    bool trace = false;
    std::string vars;
    std::string input;
    std::string wav;
    std::string movie;
};

// One line of an --input file.
struct InputEvent {
    enum class Kind { Move, Down, Up, Key, Char };
    int tick = 1;
    Kind kind = Kind::Move;
    int x = 0;
    int y = 0;
    int code = 0;
};

int usageError(const std::string& message) {
    std::fprintf(stderr, "brainmark-headless: %s\n%s", message.c_str(), kUsage);
    return kExitUsage;
}

bool parseInt(std::string_view text, int& value) {
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

bool parseSize(std::string_view text, int& width, int& height) {
    size_t x = text.find('x');
    if (x == std::string_view::npos) return false;
    return parseInt(text.substr(0, x), width) && parseInt(text.substr(x + 1), height) && width > 0 &&
           height > 0 && width <= HeadlessHost::kLargestClientSide &&
           height <= HeadlessHost::kLargestClientSide;
}

std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> result;
    size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
            ++at;
        size_t end = at;
        while (end < line.size() && line[end] != ' ' && line[end] != '\t')
            ++end;
        if (end > at) result.push_back(line.substr(at, end - at));
        at = end;
    }
    return result;
}

bool parseInputLine(std::string_view line, InputEvent& event) {
    std::vector<std::string_view> w = words(line);
    if (w.size() < 2 || !parseInt(w[0], event.tick) || event.tick < 1) return false;
    if (w[1] == "move") {
        event.kind = InputEvent::Kind::Move;
        return w.size() == 4 && parseInt(w[2], event.x) && parseInt(w[3], event.y);
    }
    if (w[1] == "down" || w[1] == "up") {
        event.kind = w[1] == "down" ? InputEvent::Kind::Down : InputEvent::Kind::Up;
        return w.size() == 2;
    }
    if (w[1] == "key") {
        event.kind = InputEvent::Kind::Key;
        return w.size() == 3 && parseInt(w[2], event.code) && event.code > 0 && event.code < 256;
    }
    if (w[1] == "char") {
        event.kind = InputEvent::Kind::Char;
        if (w.size() != 3) return false;
        if (w[2].size() == 1) {
            event.code = static_cast<unsigned char>(w[2][0]);
            return true;
        }
        return parseInt(w[2], event.code) && event.code > 0 && event.code <= 0xFFFF;
    }
    return false;
}

// Reads an --input file; on a malformed line, `error` names it.
bool readInput(const std::string& path, std::vector<InputEvent>& events, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::vector<std::string_view> w = words(line);
        if (w.empty() || w[0].starts_with('#')) continue;
        InputEvent event;
        if (!parseInputLine(line, event)) {
            error = path + ":" + std::to_string(number) + ": malformed input line";
            return false;
        }
        events.push_back(event);
    }
    return true;
}

// Delivers the events of one tick, in file order, as the desktop host would.
void applyInput(Player& player, const std::vector<InputEvent>& events, int tick, Point& pointer,
                bool& pressed) {
    for (const InputEvent& event : events) {
        if (event.tick != tick) continue;
        switch (event.kind) {
            case InputEvent::Kind::Move:
                pointer = Point{event.x, event.y};
                player.mouseMove(pointer.x, pointer.y, pressed);
                break;
            case InputEvent::Kind::Down:
                pressed = true;
                player.mouseDown(pointer.x, pointer.y);
                break;
            case InputEvent::Kind::Up:
                pressed = false;
                player.mouseUp(pointer.x, pointer.y);
                break;
            case InputEvent::Kind::Key: {
                int character = translateKey(event.code, false, false);
                player.keyDown(event.code, character);
                if (int code = keyPressCode(event.code)) player.keyPress(code, 0);
                player.keyUp(event.code, character);
                break;
            }
            case InputEvent::Kind::Char:
                player.keyPress(event.code, 0);
                break;
        }
    }
}

// 8.8 fixed point as the shortest exact decimal ("12", "29.96875").
std::string rateText(uint16_t rate) {
    std::string text = std::to_string(rate >> 8);
    uint32_t fraction = rate & 0xFF;
    if (fraction) {
        text += '.';
        while (fraction) {
            fraction *= 10;
            text += static_cast<char>('0' + (fraction >> 8));
            fraction &= 0xFF;
        }
    }
    return text;
}

void printInfo(const Movie& movie) {
    const Rect& r = movie.frameRect;
    std::printf("version: %u\n", movie.version);
    std::printf("frame: %d %d %d %d\n", r.xmin, r.xmax, r.ymin, r.ymax);
    std::printf("rate: %s\n", rateText(static_cast<uint16_t>(movie.frameRate >> 8)).c_str());
    std::printf("frames: %u\n", movie.frameCount);
    std::printf("length: %lld\n", static_cast<long long>(movie.declaredLength));
}

// The runner's host for scripts. Its clock moves only between ticks, so a script that never ends would
// never reach the slow-script question: every clock read while actions run moves it on a little. The
// question is answered by stopping the scripts.
class ScriptHost : public HeadlessHost {
  public:
    static constexpr uint32_t kScriptReadStep = 100;  // ms

    uint32_t clock() override {
        if (player && player->actionNesting > 0) advanceClock(kScriptReadStep);
        return HeadlessHost::clock();
    }
    SlowScriptAnswer askSlowScript() override { return SlowScriptAnswer::StopScripts; }

    Player* player = nullptr;
};

class StdoutTrace : public TraceSink {
  public:
    void trace(std::string_view text) override {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fputc('\n', stdout);
    }
};

bool writeFrame(HeadlessHost& host, const std::string& path, bool alpha) {
    FrameBuffer* buffer = host.frameBuffer();
    std::string error;
    if (!buffer || !writePng(*buffer, path, alpha, error)) {
        std::fprintf(stderr, "brainmark-headless: %s\n", buffer ? error.c_str() : "no frame to write");
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    brainmark::keepFreedMemoryForReuse();
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        auto value = [&](std::string_view& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        std::string_view v;
        if (arg == "--info") {
            options.info = true;
        } else if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return kExitPlayed;
        } else if (arg == "--frames") {
            if (!value(v) || !parseInt(v, options.frames) || options.frames < 1) {
                return usageError("--frames needs a count of 1 or more");
            }
        } else if (arg == "--png") {
            if (!value(v)) return usageError("--png needs a file");
            options.png = v;
        } else if (arg == "--png-dir") {
            if (!value(v)) return usageError("--png-dir needs a folder");
            options.pngDir = v;
        } else if (arg == "--size") {
            if (!value(v) || !parseSize(v, options.width, options.height)) {
                return usageError("--size needs WIDTHxHEIGHT in pixels");
            }
        } else if (arg == "--quality") {
            if (!value(v)) return usageError("--quality needs low, medium, high or best");
            if (v == "low") {
                options.quality = Player::kLowQuality;
            } else if (v == "medium") {
                options.quality = Player::kMediumQuality;
            } else if (v == "high") {
                options.quality = Player::kHighQuality;
            } else if (v == "best") {
                options.quality = Player::kHighQuality;
                options.best = true;
            } else {
                return usageError("--quality needs low, medium, high or best");
            }
        } else if (arg == "--alpha") {
            options.alpha = true;
        } else if (arg == "--trace") {
            options.trace = true;
        } else if (arg == "--vars") {
            if (!value(v)) return usageError("--vars needs name=value pairs joined by &");
            options.vars = v;
        } else if (arg == "--input") {
            if (!value(v)) return usageError("--input needs a file");
            options.input = v;
        } else if (arg == "--wav") {
            if (!value(v)) return usageError("--wav needs a file");
            options.wav = v;
        } else if (arg.starts_with("--")) {
            return usageError("unknown option " + std::string(arg));
        } else if (options.movie.empty()) {
            options.movie = arg;
        } else {
            return usageError("more than one movie given");
        }
    }
    if (options.movie.empty()) return usageError("no movie given");
    std::vector<InputEvent> input;
    if (!options.input.empty()) {
        std::string inputError;
        if (!readInput(options.input, input, inputError)) {
            std::fprintf(stderr, "brainmark-headless: %s\n", inputError.c_str());
            return kExitUsage;
        }
    }

    StdoutTrace traceOut;
    ScriptHost host;
    Player player(&host);
    host.player = &player;
    // After the player, so it goes first and lets go of the player's sound on the way.
    HeadlessSound sound(host, options.info ? std::string() : options.wav);
    if (options.trace) player.traceSink = &traceOut;
    player.startVariables = decodeVariables(options.vars);
    if (!installScripts(player)) {
        std::fprintf(stderr, "brainmark-headless: out of memory\n");
        return kExitLoadFailed;
    }
    player.view.quality = options.quality;
    player.view.bestQuality = options.best;
    player.displayList.transparentStage = options.alpha;
    if (options.width) host.setClientSize(options.width, options.height);
    std::string error;
    if (!sound.attach(player, error)) {
        std::fprintf(stderr, "brainmark-headless: %s\n", error.c_str());
        return kExitLoadFailed;
    }
    // --info only reads the header: without a client size nothing is drawn.
    HeadlessHost* sizeFromMovie = options.width || options.info ? nullptr : &host;
    if (!loadMovieFile(player, player, options.movie, error, sizeFromMovie)) {
        std::fprintf(stderr, "brainmark-headless: %s\n", error.c_str());
        return kExitLoadFailed;
    }
    if (options.info) {
        printInfo(player);
        return kExitPlayed;
    }
    if (!player.started) {
        std::fprintf(stderr, "brainmark-headless: %s: the movie did not start\n", options.movie.c_str());
        return kExitLoadFailed;
    }
    if (!options.pngDir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(options.pngDir, ec);
        if (ec) {
            std::fprintf(stderr, "brainmark-headless: cannot make %s: %s\n", options.pngDir.c_str(),
                         ec.message().c_str());
            return kExitLoadFailed;
        }
    }
    uint32_t period = player.framePeriod ? player.framePeriod : Movie::kZeroRatePeriod;
    Point pointer{0, 0};
    bool pressed = false;
    for (int tick = 1; tick <= options.frames; ++tick) {
        applyInput(player, input, tick, pointer, pressed);
        if (tick == 1) {
            loadLocalRequests(player, host.takeRequests());
            player.render();
        } else {
            host.advanceClock(period);
            sound.playUntil(uint64_t{period} * static_cast<uint64_t>(tick - 1));
            player.tick();
            loadLocalRequests(player, host.takeRequests());
        }
        if (!options.pngDir.empty()) {
            char name[32];
            std::snprintf(name, sizeof name, "frame-%05d.png", tick);
            if (!writeFrame(host, options.pngDir + "/" + name, options.alpha)) return kExitLoadFailed;
        }
    }
    if (!options.png.empty() && !writeFrame(host, options.png, options.alpha)) return kExitLoadFailed;
    sound.detach();
    if (sound.failed()) {
        std::fprintf(stderr, "brainmark-headless: cannot write all of %s\n", options.wav.c_str());
        return kExitLoadFailed;
    }
    return kExitPlayed;
}
