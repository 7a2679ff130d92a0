#include "core/player.h"

#include <charconv>
#include <string>

#include "render/bitmap_painters.h"
#include "render/frame_buffer.h"
#include "support/text.h"

namespace brainmark {

namespace {

// The level number of a target "_level7" or "_vexel7" (without case), or -1.
int levelFromTarget(std::string_view target) {
    for (std::string_view prefix : {std::string_view("_level"), std::string_view("_vexel")}) {
        if (target.size() > prefix.size() && equalsCaseless(target.substr(0, prefix.size()), prefix)) {
            int n = -1;
            std::string_view digits = target.substr(prefix.size());
            auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
            if (error == std::errc() && end == digits.data() + digits.size() && n >= 0 && n < 32768) return n;
        }
    }
    return -1;
}

}  // namespace

Player::Player(Host* host) : Movie(this), host_(host) {
    player = this;
    timeline.depth = 0;
    displayList.sound = &sounds;
    displayList.pushTimeline(&timeline);
    timerStart = now();
}

Player::~Player() {
    destroyAll();
    // The script side goes after the objects whose variable tables it keeps.
    actionRunner = nullptr;
    scripts_.reset();
}

void Player::attachScripts(std::unique_ptr<PlayerScripts> installed) {
    scripts_ = std::move(installed);
    actionRunner = scripts_ ? scripts_->runner() : nullptr;
}

void Player::destroyAll() {
    stopClock();
    // Levels and the level-0 root go first: their objects may show characters imported from libraries.
    nextMovie.reset();
    detachTimeline();
    dictionary.clear();
    importSource = -1;
    pendingImport = {};
    displayList.clear();
    libraries_.reset();
}

void Player::attachHost(Host* host) {
    host_ = host;
}

uint32_t Player::now() const {
    return host_ ? host_->clock() & 0x7FFFFFFFu : 0;
}

std::unique_ptr<Movie> Player::newMovie() {
    auto movie = std::make_unique<Movie>(this);
    movie->player = this;
    return movie;
}

// Levels

Movie* Player::findLevel(int level) {
    for (Movie* m = this; m; m = m->nextMovie.get()) {
        if (m->level() == level) return m;
    }
    return nullptr;
}

Movie* Player::getLevel(int level, bool keep) {
    if (level == 0 && declaredLength >= 0 && !keep) clearPlayer();
    Movie* movie = findLevel(level);
    if (!movie) {
        std::unique_ptr<Movie> created = newMovie();
        movie = created.get();
        movie->timeline.depth = static_cast<uint16_t>(level);
        displayList.pushTimeline(&movie->timeline);
        // Each new level goes right after level 0, so the list is not sorted.
        created->nextMovie = std::move(nextMovie);
        nextMovie = std::move(created);
    } else if ((movie->declaredLength >= 0 || level != 0) && !keep) {
        movie->reset();
    }
    return movie;
}

void Player::unloadLevel(int level) {
    if (level == 0) {
        clearPlayer();
        return;
    }
    for (Movie* m = this; m->nextMovie; m = m->nextMovie.get()) {
        if (m->nextMovie->level() == level) {
            std::unique_ptr<Movie> gone = std::move(m->nextMovie);
            m->nextMovie = std::move(gone->nextMovie);
            return;
        }
    }
}

void Player::clearPlayer() {
    stopClock();
    nextMovie.reset();
    reset();
    libraries_.reset();
    displayList.resetBackground();
    view.zoomRect = Rect::empty();
    started = false;
    displayList.dragObject = nullptr;
    displayList.focusObject = nullptr;
    displayList.setFocusRect(Rect::empty());
    drag.lockCentre = false;
    drag.constraint = Rect::empty();
    if (scripts_) scripts_->reset();
    updateView(ViewUpdate::Repaint);
}

// Loads

Movie* Player::movieForLoad(const Host::Request& request) {
    Movie* movie = nullptr;
    if (request.library) {
        int number = levelFromTarget(request.target);
        movie = number >= 0 ? library(number) : nullptr;
    } else if (int level = levelFromTarget(request.target); level >= 0) {
        movie = getLevel(level, false);
    }
    if (movie) movie->url = request.url;
    return movie;
}

Movie* Player::loadMovieIntoClip(DisplayObject* clip) {
    if (!clip || !clip->parent) return nullptr;
    DisplayObject* parent = clip->parent;
    if (clip->depth < 0) {
        // The clip waits for its unload actions; the load goes to what now lives at its old depth.
        clip = DisplayList::findChild(parent, -clip->depth - 1);
        if (!clip) return nullptr;
    }
    std::unique_ptr<Movie> movie = newMovie();
    Character* shown = movie->dictionary.createPrivate(CharacterKind::LoadedMovie);
    if (!shown) return nullptr;
    shown->id = 0xFFFD;
    if (clip->character) {
        shown->data = clip->character->data;
        shown->bounds = clip->character->bounds;
    }
    DisplayList::Replacement replacement(*clip, shown);
    const PlaceRecord& record = replacement.record;
    displayList.removeInstance(clip);
    DisplayObject* placed = displayList.placeObject(parent, record);
    if (!placed) {
        movie->dictionary.destroyPrivate(shown);
        return nullptr;
    }
    placed->ownsCharacter = true;
    Movie* result = movie.get();
    placed->loadedMovie = std::move(movie);
    return result;
}

void Player::dataArrived(Movie& movie) {
    if (&movie == this) checkStart();
}

void Player::checkStart() {
    if (started) return;
    int result = timeline.seekFrame(0, true);
    if (loadError == kLoadOk && (result == Timeline::kRan || result == Timeline::kAtEnd || isComplete())) {
        started = true;
        if (frameCount <= 1 && view.autoQuality) view.quality = kHighQuality;
        startClock();
        runActions();
    }
    updateView(ViewUpdate::Repaint);
}

void Player::finishLoad(Movie& movie, bool success) {
    if (!success) return;
    if (movie.dictionary.definitionsOnly) {
        if (movie.defineAll()) movie.libraryComplete = true;
        return;
    }
    movie.timeline.raiseClipEvent(ClipEvent::kData);
    if (&movie == this) checkStart();
}

int Player::findLibrary(std::string_view libraryUrl) {
    for (Movie* m = libraries_.get(); m; m = m->nextMovie.get()) {
        if (equalsCaseless(m->url, libraryUrl)) return m->libraryNumber;
    }
    return -1;
}

int Player::loadLibrary(std::string_view libraryUrl) {
    std::unique_ptr<Movie> movie = newMovie();
    movie->dictionary.definitionsOnly = true;
    movie->libraryNumber = libraryCounter_++;
    movie->url = libraryUrl;
    movie->timeline.depth = static_cast<uint16_t>(movie->libraryNumber);
    displayList.pushTimeline(&movie->timeline);
    int number = movie->libraryNumber;
    movie->nextMovie = std::move(libraries_);
    libraries_ = std::move(movie);
    Host::Request request;
    request.kind = Host::Request::Kind::Movie;
    request.url = libraryUrl;
    request.target = "_level" + std::to_string(number);
    request.library = true;
    postRequest(request);
    return number;
}

Movie* Player::library(int number) {
    for (Movie* m = libraries_.get(); m; m = m->nextMovie.get()) {
        if (m->libraryNumber == number) return m;
    }
    return nullptr;
}

void Player::postRequest(const Host::Request& request) {
    requests_.push_back(request);
}

void Player::serviceRequests() {
    while (!requests_.empty()) {
        Host::Request request = std::move(requests_.front());
        requests_.pop_front();
        if (host_) host_->postRequest(request);
    }
}

// Clock and tick

void Player::startClock() {
    if (!clockRunning) {
        if (host_) host_->startFrameTimer(framePeriod ? framePeriod : kZeroRatePeriod);
        clockRunning = true;
        displayList.frameClockRunning = true;
    }
    nextFrameTime = now();
}

void Player::stopClock() {
    if (!clockRunning) return;
    if (host_) host_->stopFrameTimer();
    clockRunning = false;
    displayList.frameClockRunning = false;
    for (Timeline* t = displayList.timelineChain(); t; t = t->nextInChain) {
        t->streamStarted = false;
        displayList.sound->stopAll(*t);
    }
}

void Player::runActions() {
    if (actionNesting > 0) return;
    ++actionNesting;
    ActionRunner* runner = actionRunner;
    if (runner) runner->beginDrain();
    ActionEntry entry;
    while (displayList.actionQueue.take(entry)) {
        if (entry.actions && runner) runner->run(entry);
    }
    if (runner) runner->endDrain();
    --actionNesting;
    displayList.removeUnloaded();
}

void Player::tick() {
    if (paused || !started || actionNesting > 0) return;
    if (scripts_ && scripts_->questionOpen()) return;
    uint32_t tickStart = now();
    sounds.tick();
    int frames = 1;
    const Timeline* paced = nullptr;
    for (Timeline* t = displayList.timelineChain(); t; t = t->nextInChain) {
        if (!t->released && displayList.sound->streamFrame(*t) >= 0) {
            paced = t;
            break;
        }
    }
    if (paced) {
        frames = displayList.sound->streamFrame(*paced) - paced->currentFrame;
        if (frames <= 0) return;
    } else if (clockBefore(tickStart, nextFrameTime)) {
        return;
    }
    nextFrameTime = clockAdd(tickStart, framePeriod ? framePeriod : kZeroRatePeriod);

    for (int i = 0; i < frames; ++i) {
        displayList.beginChainWalk();
        for (Timeline* t = displayList.timelineChain(); t; t = t->nextInChain) {
            if (t->released) continue;
            // A timeline whose own stream lags behind its frames waits for the audio.
            int stream = t == paced ? -1 : displayList.sound->streamFrame(*t);
            if (stream >= 0 && stream < t->currentFrame) continue;
            t->advanceFrame();
        }
        displayList.endChainWalk();
        runActions();
    }
    serviceRequests();
    followPointer();
    render();
    adaptQuality(tickStart, frames);
}

void Player::render() {
    if (host_) {
        FrameBuffer* screen = host_->frameBuffer();
        int width = screen ? screen->width : 0;
        int height = screen ? screen->height : 0;
        if (screen != attachedBuffer_ || width != attachedWidth_ || height != attachedHeight_) {
            updateView(ViewUpdate::Recompute);
        }
    }
    PixelBox shown = displayList.renderDirty();
    if (!shown.isEmpty() && host_) host_->present(shown);
}

void Player::adaptQuality(uint32_t tickStart, int frames) {
    QualityMeter& meter = qualityMeter;
    ++meter.ticksSinceChange;
    if (!view.autoQuality) return;
    uint32_t elapsed = clockElapsed(tickStart, now());
    uint32_t period = framePeriod ? framePeriod : kZeroRatePeriod;
    if (elapsed > period || frames > 1) ++meter.slowTicks;
    if (elapsed < period / 4) ++meter.fastTicks;
    ++meter.totalTicks;
    if (meter.totalTicks <= 4 || meter.ticksSinceChange <= 10) return;
    int next = view.quality;
    if (view.quality == kHighQuality) {
        if (3 * meter.slowTicks > meter.totalTicks) next = kLowQuality;
    } else if (3 * meter.fastTicks > meter.totalTicks) {
        next = kHighQuality;
    }
    if (next != view.quality) {
        view.quality = next;
        meter.ticksSinceChange = 0;
        updateView(ViewUpdate::Repaint);
    }
}

void Player::updateView(ViewUpdate then) {
    FrameBuffer* screen = host_ ? host_->frameBuffer() : nullptr;
    int width = screen ? screen->width : 0;
    int height = screen ? screen->height : 0;
    if (screen != attachedBuffer_ || width != attachedWidth_ || height != attachedHeight_) {
        attachedBuffer_ = screen;
        attachedWidth_ = width;
        attachedHeight_ = height;
        displayList.attachFrameBuffer(screen);
    }
    int clientWidth = host_ ? host_->clientWidth() : 0;
    int clientHeight = host_ ? host_->clientHeight() : 0;
    Rect source = !view.zoomRect.isEmpty() && view.scaleMode != kNoScale ? view.zoomRect : frameRect;
    displayList.setSmoothing(bitmapSmoothingAllowed(1 << view.quality, view.bestQuality, frameCount));
    displayList.setView(source, clientWidth, clientHeight, view.quality, view.scaleMode);
    if (then == ViewUpdate::Render) {
        PixelBox shown = displayList.renderDirty();
        if (!shown.isEmpty() && host_) host_->present(shown);
    } else if (then == ViewUpdate::Repaint && host_) {
        host_->invalidate(PixelBox::ofSize(clientWidth, clientHeight));
    }
}

void Player::gotoFrame(int frame) {
    timeline.gotoFrame(frame);
    if (actionNesting == 0) {
        runActions();
        render();
    }
}

}  // namespace brainmark
