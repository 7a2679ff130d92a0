#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/action_queue.h"
#include "core/display_list.h"
#include "core/host.h"
#include "core/library_host.h"
#include "core/movie.h"
#include "core/sound_player.h"

namespace brainmark {

// Where the text of trace actions goes; the player keeps none, so by default it is silent.
class TraceSink {
  public:
    virtual ~TraceSink() = default;
    virtual void trace(std::string_view text) = 0;
};

// The script side of a player, installed by the host (the core plays movies without it). It runs the
// queued actions and is told when a new movie replaces level 0.
class PlayerScripts {
  public:
    virtual ~PlayerScripts() = default;
    virtual ActionRunner* runner() = 0;
    // A new movie replaces level 0: scripts that were stopped may run again.
    virtual void reset() = 0;
    // While the host is asked whether to stop slow scripts; ticks wait meanwhile.
    virtual bool questionOpen() const = 0;
};

// The root of the system: the movie of level 0, and everything movies share: the display list, the
// other levels and the library movies, the frame clock, the view settings and the request queue. The
// host creates one, feeds it movie data and calls tick from its frame timer.
class Player : public Movie, public LibraryHost {
  public:
    static constexpr int kLowQuality = 0;
    static constexpr int kMediumQuality = 1;
    static constexpr int kHighQuality = 2;
    static constexpr int kShowAll = 0;
    static constexpr int kNoScale = 3;

    // What updateView does once the view is recomputed: nothing more, render what is dirty and show it
    // at once, or have the host repaint the whole client area later.
    enum class ViewUpdate : uint8_t { Recompute, Render, Repaint };

    // How the movie is shown. Quality is a k*Quality level; automatic quality moves it with the frame
    // rate reached; best lets bitmaps be smoothed above low quality in movies of more than one frame,
    // as they are in a still one. The zoom rectangle (twips) is the part of the frame shown, the whole
    // frame when empty.
    struct ViewSettings {
        int quality = kHighQuality;
        bool autoQuality = false;
        bool bestQuality = false;
        int scaleMode = kShowAll;
        Rect zoomRect = Rect::empty();
    };
    // What automatic quality decides by: ticks since the last change, and the slow, fast and all ticks
    // counted.
    struct QualityMeter {
        int ticksSinceChange = 1000;
        uint32_t slowTicks = 0;
        uint32_t fastTicks = 0;
        uint32_t totalTicks = 0;
    };
    // The pointer as the player last saw it.
    struct PointerState {
        Point position{0, 0};  // client pixels
        int state = -1;        // -1 unknown or outside, 0 up, 1 down
        bool panning = false;
        // The pressed flag of the previous tracking; whether the pointer is over text (0 no, 1 a link,
        // 2 editable text).
        bool previousPressed = false;
        int overText = 0;
        // A script hid the cursor.
        bool cursorHidden = false;
    };
    // The drag a script started: the clip is displayList.dragObject. It follows the pointer (its centre
    // on it with lockCentre), kept inside the constraint (twips, in its parent) when that is not empty.
    struct DragState {
        bool lockCentre = false;
        Rect constraint = Rect::empty();
        // Where the dragged clip's origin lies from the pointer (twips, in its parent) without lock centre.
        Point offset{0, 0};
    };
    // The last key down or up, for scripts: its virtual key and character.
    struct KeyState {
        int code = 0;
        int character = 0;
    };

    explicit Player(Host* host = nullptr);
    ~Player() override;

    void attachHost(Host* host);
    Host* host() const { return host_; }

    // The movie of level n, made when missing; without keep, one that has data is reset for a new load.
    Movie* getLevel(int level, bool keep);
    void unloadLevel(int level);
    Movie* findLevel(int level);
    void clearPlayer();

    // The movie that receives a requested load: a level, a clip's new movie or a library. nullptr when
    // the target names nothing or memory runs out.
    Movie* movieForLoad(const Host::Request& request);
    // A loaded movie replacing a clip instance; the clip's new movie receives the data.
    Movie* loadMovieIntoClip(DisplayObject* clip);
    // After data arrived for a movie (starts level 0 once its first frame is complete).
    void dataArrived(Movie& movie);
    void checkStart();
    void finishLoad(Movie& movie, bool success);

    void startClock();
    void stopClock();
    void tick();
    // Runs the queued actions unless actions are running already.
    void runActions();
    // Updates and renders the dirty region, and shows it.
    void render();
    // Recomputes the view from the settings, the frame buffer and the client size, then does what
    // `then` asks.
    void updateView(ViewUpdate then);
    // Goes to a frame of level 0 from the menu (stops there).
    void gotoFrame(int frame);
    void postRequest(const Host::Request& request);

    // Input from the host, in client pixels. Nothing happens before level 0 has started.
    void mouseMove(int x, int y, bool pressed);
    void mouseDown(int x, int y);
    void mouseUp(int x, int y);
    // The pointer left the client area while no button was pressed.
    void mouseLeave();
    void captureLost();
    // A virtual key (key_codes.h) and the character it gives.
    void keyDown(int virtualKey, int character);
    void keyUp(int virtualKey, int character);
    // A special key's code (keycode::) or a character, with kShiftModifier / kControlModifier bits.
    void keyPress(int code, int modifiers);
    // Installs the script side and runs the queued actions through it (nullptr: actions are dropped).
    void attachScripts(std::unique_ptr<PlayerScripts> installed);
    PlayerScripts* scripts() const { return scripts_.get(); }

    // LibraryHost
    int findLibrary(std::string_view url) override;
    int loadLibrary(std::string_view url) override;
    Movie* library(int number) override;
    Movie* libraryList() const { return libraries_.get(); }

    // Declared before the display list, which reaches it as its sound sink until the end.
    SoundPlayer sounds{*this};
    DisplayList displayList;
    ActionRunner* actionRunner = nullptr;  // nullptr drops the queued actions
    TraceSink* traceSink = nullptr;
    // Variables level 0's root clip gets before its first actions run (the host's "a=1&b=2").
    std::vector<std::pair<std::string, std::string>> startVariables;

    ViewSettings view;
    QualityMeter qualityMeter;

    bool started = false;
    bool clockRunning = false;
    uint32_t nextFrameTime = 0;
    bool paused = false;
    int actionNesting = 0;
    uint32_t timerStart = 0;
    int soundBufferSeconds = 5;

    PointerState pointer;
    DragState drag;
    KeyState lastKey;
    bool menuEnabled = true;
    // A script asked for a render after the current input event.
    bool updateAfterEvent = false;

    // A script's drag: the clip follows the pointer (its centre on it with lockCentre), kept inside
    // the constraint (twips, in its parent) when that is not empty.
    void startDrag(DisplayObject* clip, bool lockCentre, const Rect& constraint);
    void stopDrag();
    // Moves the dragged clip to the last pointer position and records what it lies over.
    void moveDraggedClip();
    // Gives the keyboard focus to a button (nullptr: none), as Tab does.
    void setFocus(DisplayObject* item);
    void updateCursor();
    // The tick's input step: the drag follows, and button tracking runs again at the last pointer
    // position, as things may have moved under a still pointer.
    void followPointer();

  private:
    void serviceRequests();
    void adaptQuality(uint32_t tickStart, int frames);
    void destroyAll();
    uint32_t now() const;
    std::unique_ptr<Movie> newMovie();

    Host* host_ = nullptr;
    std::unique_ptr<Movie> libraries_;
    int libraryCounter_ = 0;
    std::deque<Host::Request> requests_;
    std::unique_ptr<PlayerScripts> scripts_;
    FrameBuffer* attachedBuffer_ = nullptr;
    int attachedWidth_ = 0;
    int attachedHeight_ = 0;
};

}  // namespace brainmark
