#include "core/timeline.h"

#include <climits>

#include "core/display_list.h"
#include "core/movie.h"
#include "format/tag_table.h"
#include "support/text.h"

namespace brainmark {

namespace {

// Per-frame limits of the event counters, by bit index.
constexpr int32_t kEventLimits[ClipEvent::kCount] = {1,         1,         1,         INT32_MAX, INT32_MAX,
                                                     INT32_MAX, INT32_MAX, INT32_MAX, 1};

int eventIndex(uint16_t mask) {
    for (int i = 0; i < ClipEvent::kCount; ++i) {
        if (mask & (1u << i)) return i;
    }
    return -1;
}

}  // namespace

Timeline::Timeline(Movie& movie) : owner_(&movie), stream_(&movie) {}

Timeline::Timeline(Movie& owner, const ByteRange& body, uint16_t frames)
    : frameCount(frames), owner_(&owner), body_(body) {}

const uint8_t* Timeline::base() const {
    return stream_ ? stream_->data() : body_.begin;
}

uint32_t Timeline::limit() const {
    return stream_ ? stream_->bytesReceived : body_.size();
}

int Timeline::loadError() const {
    return stream_ ? stream_->loadError : Movie::kLoadOk;
}

bool Timeline::controlTagsRun() const {
    return !(stream_ && owner_->dictionary.definitionsOnly);
}

void Timeline::rewindToStart() {
    position = firstTagOffset = stream_ ? stream_->firstTagOffset : 0;
    currentFrame = -1;
    atEnd = false;
    playing = true;
    loop = true;
    seeking = false;
    soundResync = true;
    currentLabel = {};
    streamHeader = SoundStreamHeader{};
    streamStarted = false;
    for (int32_t& c : eventCounters)
        c = 0;
}

int Timeline::stepTag() {
    if (atEnd) return kAtEnd;
    if (owner_->importPending()) return kNotAvailable;
    const uint8_t* bytes = base();
    if (stream_ && (!stream_->headerParsed || !bytes)) return kNotAvailable;
    if (stream_ && position < stream_->firstTagOffset) position = firstTagOffset = stream_->firstTagOffset;
    uint32_t end = limit();
    TagReader reader(bytes, position, end);
    int code = reader.readTagHeader(end);
    if (code == TagReader::kNotAvailable) {
        // A clip body, or a whole movie, that ends without its End tag ends here: nothing more will come.
        if (!stream_ || stream_->isComplete()) {
            atEnd = true;
            return kAtEnd;
        }
        return kNotAvailable;
    }
    switch (tagRole(code)) {
        case TagRole::Definition:
            owner_->handleDefinitionTag(reader);
            break;
        case TagRole::Control:
            if (controlTagsRun()) runControlTag(code, reader);
            break;
        case TagRole::Unknown:
            break;
    }
    position = reader.tagEnd;
    return loadError();
}

void Timeline::runControlTag(int code, const TagReader& tag) {
    TagReader reader = tag;
    ByteRange body{reader.here(), reader.buffer + reader.tagEnd};
    switch (static_cast<TagCode>(code)) {
        case TagCode::End:
            atEnd = true;
            break;
        case TagCode::ShowFrame:
            ++currentFrame;
            break;
        case TagCode::PlaceObject:
        case TagCode::PlaceObject2:
            place(reader, code);
            break;
        case TagCode::RemoveObject:
        case TagCode::RemoveObject2: {
            if (code == static_cast<int>(TagCode::RemoveObject)) reader.readU16();
            uint16_t depthToRemove = reader.readU16();
            if (displayList && rootObject && !reader.overrun)
                displayList->removeObject(rootObject, depthToRemove);
            break;
        }
        case TagCode::SetBackgroundColor:
            if (displayList) displayList->setBackground(reader.readColor(false), 1);
            break;
        case TagCode::DoAction:
            if (!seeking && displayList) displayList->actionQueue.queue(body, this);
            break;
        case TagCode::StartSound:
            if (!seeking && !streamStarted && displayList) displayList->sound->startSound(*this, body);
            break;
        case TagCode::SoundStreamHead:
        case TagCode::SoundStreamHead2:
            streamHeader.playbackFormat = reader.readU8();
            streamHeader.streamFormat = reader.readU8();
            streamHeader.samplesPerFrame = reader.readU16();
            streamHeader.extra = (streamHeader.streamFormat & 0xF0) == 0x20 ? reader.readU16() : 0;
            streamHeader.present = true;
            break;
        case TagCode::SoundStreamBlock:
            if (!seeking && !streamStarted && displayList && playing && displayList->frameClockRunning &&
                (streamHeader.streamFormat >> 4) <= 3) {
                streamStarted = displayList->sound->startStream(*this, position);
            }
            break;
        case TagCode::FrameLabel: {
            std::string_view label = reader.readString();
            currentLabel = label;
            break;
        }
        default:
            break;
    }
}

void Timeline::place(const TagReader& tag, int code) {
    if (!displayList || !rootObject) return;
    TagReader reader = tag;
    PlaceRecord record;
    bool move = false;
    if (code == static_cast<int>(TagCode::PlaceObject)) {
        uint16_t id = reader.readU16();
        record.depth = reader.readU16();
        record.matrix = reader.readMatrix();
        record.flags = PlaceRecord::kHasCharacter | PlaceRecord::kHasMatrix;
        if (reader.remaining() > 0) {
            record.colorTransform = reader.readColorTransform(false);
            record.flags |= PlaceRecord::kHasColorTransform;
        }
        if (reader.overrun) return;
        record.character = owner_->dictionary.findCharacter(id);
        if (!record.character) return;
    } else {
        record.flags = reader.readU8();
        record.depth = reader.readU16();
        move = record.flags & PlaceRecord::kMove;
        if (record.flags & PlaceRecord::kHasCharacter) {
            record.character = owner_->dictionary.findCharacter(reader.readU16());
            if (!record.character) return;
        }
        if (record.flags & PlaceRecord::kHasMatrix) record.matrix = reader.readMatrix();
        if (record.flags & PlaceRecord::kHasColorTransform)
            record.colorTransform = reader.readColorTransform(true);
        if (record.flags & PlaceRecord::kHasRatio) record.ratio = reader.readU16();
        if (record.flags & PlaceRecord::kHasName) record.name = reader.readString();
        if (record.flags & PlaceRecord::kHasClipDepth) record.clipDepth = reader.readU16();
        if (record.flags & PlaceRecord::kHasClipEvents)
            record.clipEvents = ByteRange{reader.here(), reader.buffer + reader.end};
        if (reader.overrun) return;
        if (!move && !record.character) return;
    }
    if (move) {
        displayList->moveObject(rootObject, record);
    } else {
        displayList->placeObject(rootObject, record);
    }
}

int Timeline::runToFrame(int frame) {
    int result = kRan;
    while (currentFrame < frame && result == kRan)
        result = stepTag();
    return result;
}

int Timeline::seekFrame(int frame, bool rebuild) {
    if (int error = loadError()) return error;
    if (stream_ && !stream_->headerParsed) return kNotAvailable;
    if ((stream_ && owner_->dictionary.definitionsOnly) || unloading) return kRan;
    if (!rootObject) {
        if (!displayList) return Movie::kOutOfMemory;
        PlaceRecord record;
        record.flags = PlaceRecord::kHasCharacter;
        record.character = owner_->dictionary.levelRoot();
        record.depth = depth;
        DisplayObject* root =
            record.character ? displayList->placeObject(displayList->root(), record) : nullptr;
        if (!root) return Movie::kOutOfMemory;
        root->timeline = this;
        rootObject = root;
    }
    int result;
    if (!rebuild) {
        result = runToFrame(frame);
    } else if (frame < currentFrame) {
        position = firstTagOffset;
        currentFrame = -1;
        currentLabel = {};
        atEnd = false;
        displayList->saveChildren(rootObject);
        seeking = true;
        soundResync = true;
        runToFrame(frame - 1);
        seeking = false;
        result = runToFrame(frame);
        displayList->reconcileChildren(rootObject);
    } else {
        seeking = true;
        soundResync = true;
        runToFrame(frame - 1);
        seeking = false;
        result = runToFrame(frame);
    }
    return result;
}

void Timeline::stopStreamSound() {
    if (streamStarted && displayList) displayList->sound->stopStream(*this);
    streamStarted = false;
}

void Timeline::advanceFrame() {
    if (unloading || released) return;
    raiseClipEvent(ClipEvent::kEnterFrame);
    if (!playing) return;
    int target = currentFrame + 1;
    if (stream_ && target > stream_->lastLoadedFrame) target = stream_->lastLoadedFrame;
    int result = seekFrame(target, false);
    if (result < 0) {
        stopStreamSound();
        playing = false;
    } else if (result == kAtEnd) {
        stopStreamSound();
        if (loop && currentFrame > 0) {
            seekFrame(0, true);
        } else {
            playing = false;
        }
    }
}

void Timeline::play(bool restart) {
    soundResync = true;
    if (restart && !loop && currentFrame >= frameCount - 1) gotoFrame(0);
    playing = true;
}

void Timeline::stop() {
    playing = false;
    stopStreamSound();
}

void Timeline::gotoFrame(int frame) {
    stop();
    seekFrame(frame < 0 ? 0 : frame, true);
}

int Timeline::findLabel(std::string_view name, int firstFrame) {
    const uint8_t* bytes = base();
    if (!bytes) return -1;
    uint32_t end = limit();
    uint32_t at = stream_ ? stream_->firstTagOffset : firstTagOffset;
    int frame = 0;
    TagReader reader(bytes, at, end);
    while (true) {
        int code = reader.readTagHeader(end);
        if (code == TagReader::kNotAvailable || code == static_cast<int>(TagCode::End)) return -1;
        uint32_t next = reader.tagEnd;
        if (code == static_cast<int>(TagCode::ShowFrame)) {
            ++frame;
        } else if (code == static_cast<int>(TagCode::FrameLabel) && frame >= firstFrame) {
            if (equalsCaseless(reader.readString(), name)) return frame;
        }
        reader = TagReader(bytes, next, end);
    }
}

std::vector<ByteRange> Timeline::frameActions(int frame) const {
    std::vector<ByteRange> lists;
    const uint8_t* bytes = base();
    if (frame < 0 || !bytes || (stream_ && !stream_->headerParsed)) return lists;
    uint32_t end = limit();
    uint32_t at = stream_ ? stream_->firstTagOffset : 0;
    int shown = 0;
    while (shown <= frame) {
        TagReader reader(bytes, at, end);
        int code = reader.readTagHeader(end);
        if (code == TagReader::kNotAvailable || code == static_cast<int>(TagCode::End)) break;
        if (code == static_cast<int>(TagCode::ShowFrame)) {
            ++shown;
        } else if (code == static_cast<int>(TagCode::DoAction) && shown == frame) {
            lists.push_back(ByteRange{reader.here(), reader.buffer + reader.tagEnd});
        }
        at = reader.tagEnd;
    }
    return lists;
}

void Timeline::attachClipEvents(const ByteRange& events) {
    clipEvents_ = events;
}

bool Timeline::raiseClipEvent(uint16_t mask) {
    if (mask == ClipEvent::kEnterFrame) {
        for (int32_t& c : eventCounters)
            c = 0;
    }
    int index = eventIndex(mask);
    if (index < 0) return false;
    if (eventCounters[index] >= kEventLimits[index]) return false;
    ++eventCounters[index];
    if (!clipEvents_ || !displayList) return false;
    TagReader reader = clipEvents_.reader();
    reader.readU16();
    uint16_t all = reader.readU16();
    if (reader.overrun || !(all & mask)) return false;
    while (true) {
        uint16_t bits = reader.readU16();
        if (bits == 0 || reader.overrun) break;
        uint32_t length = reader.readU32();
        if (reader.overrun || length > reader.remaining()) break;
        const uint8_t* start = reader.here();
        if (bits & mask) displayList->actionQueue.queue(ByteRange{start, start + length}, this, bits & mask);
        reader.skip(length);
    }
    return true;
}

}  // namespace brainmark
