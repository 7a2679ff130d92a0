#include "core/movie.h"

#include <algorithm>
#include <cstring>

#include "core/display_list.h"
#include "core/library_host.h"
#include "format/tag_reader.h"
#include "format/tag_table.h"
#include "support/url.h"

namespace brainmark {

Movie::Movie(LibraryHost* libraryHost) : libraries(libraryHost), dictionary(*this), timeline(*this) {}

Movie::~Movie() {
    detachTimeline();
    dictionary.clear();
    // The rest of a list goes one by one, not by recursion through the owners.
    while (std::unique_ptr<Movie> next = std::move(nextMovie))
        nextMovie = std::move(next->nextMovie);
}

void Movie::detachTimeline() {
    DisplayList* list = timeline.displayList;
    if (!list) return;
    list->sound->stopAll(timeline);
    list->releaseDetached(this);
    // A level's root clip goes with the movie; a clip showing a loaded movie belongs to its parent.
    if (DisplayObject* root = timeline.rootObject) {
        timeline.rootObject = nullptr;
        if (root->character && root->character->kind == CharacterKind::LevelRoot) {
            bool quiet = list->quiet;
            list->quiet = true;
            list->removeInstance(root);
            list->quiet = quiet;
        }
    }
    list->actionQueue.unqueue(&timeline, false);
    list->unlinkTimeline(&timeline);
    timeline.displayList = nullptr;
}

void Movie::reset() {
    if (DisplayList* list = timeline.displayList) {
        // The mixer may be reading this buffer for the timeline's sounds.
        list->sound->stopAll(timeline);
        list->releaseDetached(this);
        if (DisplayObject* root = timeline.rootObject;
            root && root->character && root->character->kind == CharacterKind::LevelRoot) {
            timeline.rootObject = nullptr;
            list->removeInstance(root);
        }
        list->actionQueue.unqueue(&timeline, false);
    }
    dictionary.clear();
    buffer.reset();
    bytesReceived = 0;
    declaredLength = -1;
    std::memset(headerBytes, 0, sizeof headerBytes);
    headerCount = 0;
    version = 0;
    headerParsed = false;
    frameRect = Rect{0, 1440, 0, 1440};
    frameRate = 0;
    framePeriod = 0;
    frameCount = 0;
    firstTagOffset = 0;
    scanOffset = 0;
    lastLoadedFrame = -1;
    loadError = kLoadOk;
    libraryComplete = false;
    importSource = -1;
    pendingImport = {};
    defineOffset_ = 0;
    timeline.rewindToStart();
}

void Movie::writeData(const uint8_t* bytes, size_t count) {
    if (loadError != kLoadOk) return;
    if (declaredLength < 0) {
        size_t taken = std::min<size_t>(count, kFileHeaderSize - headerCount);
        if (taken) std::memcpy(headerBytes + headerCount, bytes, taken);
        headerCount += static_cast<uint32_t>(taken);
        bytes += taken;
        count -= taken;
        if (headerCount < kFileHeaderSize) return;
        parseFileHeader();
        if (loadError != kLoadOk) return;
    }
    size_t room = static_cast<size_t>(declaredLength) - bytesReceived;
    count = std::min(count, room);
    if (count) {
        std::memcpy(buffer.data() + bytesReceived, bytes, count);
        bytesReceived += static_cast<uint32_t>(count);
    }
    if (!headerParsed) parseFrameHeader();
    if (!headerParsed) return;
    if (isComplete()) {
        lastLoadedFrame = kAllFramesLoaded;
    } else {
        countArrivedFrames();
    }
}

void Movie::parseFileHeader() {
    const uint8_t* h = headerBytes;
    uint32_t length = h[4] | (uint32_t{h[5]} << 8) | (uint32_t{h[6]} << 16) | (uint32_t{h[7]} << 24);
    if (h[0] != 'Q' || h[1] != 'Z' || h[2] != 'V' || length < kFileHeaderSize) {
        loadError = kBadHeader;
        return;
    }
    version = h[3];
    buffer = SharedBuffer::allocate(length);
    if (!buffer) {
        loadError = kOutOfMemory;
        return;
    }
    declaredLength = length;
    std::memcpy(buffer.data(), h, kFileHeaderSize);
    bytesReceived = kFileHeaderSize;
}

void Movie::parseFrameHeader() {
    if (bytesReceived <= kFileHeaderSize) {
        if (isComplete()) loadError = kBadHeader;
        return;
    }
    // The rectangle's size follows from its bit count; the rate and the count take 4 more bytes.
    uint32_t rectBits = 5 + 4 * (buffer.data()[kFileHeaderSize] >> 3);
    uint32_t needed = kFileHeaderSize + (rectBits + 7) / 8 + 4;
    if (needed > declaredLength) {
        loadError = kBadHeader;
        return;
    }
    if (bytesReceived < needed || (bytesReceived < kFrameHeaderThreshold && !isComplete())) return;

    TagReader reader(buffer.data(), kFileHeaderSize, needed);
    frameRect = reader.readRect();
    uint16_t rate = reader.readU16();
    frameCount = reader.readU16();
    frameRate = static_cast<Fixed>(uint32_t{rate} << 8);
    framePeriod =
        frameRate ? static_cast<uint32_t>(65536000u / static_cast<uint32_t>(frameRate)) : kZeroRatePeriod;
    firstTagOffset = scanOffset = reader.position;
    headerParsed = true;
    timeline.frameCount = frameCount;
    timeline.position = timeline.firstTagOffset = firstTagOffset;
}

void Movie::countArrivedFrames() {
    TagReader reader(buffer.data(), scanOffset, bytesReceived);
    while (true) {
        int code = reader.readTagHeader(bytesReceived);
        if (code == TagReader::kNotAvailable) break;
        reader.position = scanOffset = reader.tagEnd;
        if (code == static_cast<int>(TagCode::ShowFrame)) {
            ++lastLoadedFrame;
            timeline.raiseClipEvent(ClipEvent::kData);
        }
    }
}

bool Movie::defineAll() {
    if (!headerParsed) return true;
    if (defineOffset_ < firstTagOffset) defineOffset_ = firstTagOffset;
    TagReader reader(buffer.data(), defineOffset_, bytesReceived);
    while (!importPending()) {
        int code = reader.readTagHeader(bytesReceived);
        if (code == TagReader::kNotAvailable || code == static_cast<int>(TagCode::End)) return true;
        defineOffset_ = reader.tagEnd;
        if (tagRole(code) == TagRole::Definition) handleDefinitionTag(reader);
        reader.position = defineOffset_;
    }
    return false;
}

const char* Movie::headerProblem() const {
    if (loadError == kOutOfMemory) return "out of memory";
    if (headerCount < kFileHeaderSize)
        return headerCount == 0 ? "not a movie: the file is empty" : "not a movie: file too short";
    if (loadError == kBadHeader) {
        if (declaredLength < 0) {
            const uint8_t* h = headerBytes;
            return h[0] == 'Q' && h[1] == 'Z' && h[2] == 'V' ? "not a movie: declared length below 8"
                                                             : "not a movie: bad signature";
        }
        return "not a movie: frame header does not fit the declared length";
    }
    if (!headerParsed) return "not a movie: frame header cut short";
    return nullptr;
}

// ---- Import -----------------------------------------------------------------------------------------

void Movie::handleDefinitionTag(TagReader& reader) {
    if (reader.tagCode == static_cast<int>(TagCode::Import)) {
        startImport(ByteRange{reader.buffer + reader.position, reader.buffer + reader.tagEnd});
    } else {
        dictionary.handleTag(reader);
    }
}

void Movie::startImport(const ByteRange& body) {
    if (!libraries || importSource != -1) return;
    TagReader reader = body.reader();
    std::string_view location = reader.readString();
    if (reader.overrun) return;
    std::string libraryUrl = resolveUrl(url, location);
    pendingImport = body;
    int number = libraries->findLibrary(libraryUrl);
    if (number < 0) {
        importSource = libraries->loadLibrary(libraryUrl);
        return;
    }
    Movie* library = libraries->library(number);
    if (library && library->libraryComplete) {
        resolveImport(*library);
    } else {
        importSource = number;
    }
}

bool Movie::importPending() {
    if (importSource == -1) return false;
    Movie* library = libraries ? libraries->library(importSource) : nullptr;
    if (!library || !library->libraryComplete) return true;
    resolveImport(*library);
    return false;
}

void Movie::resolveImport(Movie& library) {
    TagReader reader = pendingImport.reader();
    reader.readString();
    uint16_t count = reader.readU16();
    for (uint32_t i = 0; i < count && !reader.overrun; ++i) {
        uint16_t id = reader.readU16();
        std::string_view name = reader.readString();
        if (reader.overrun) break;
        if (dictionary.findDefined(id)) continue;
        Character* target = library.dictionary.findExport(name);
        if (!target) continue;
        Character* alias = dictionary.defineCharacter(id);
        if (!alias) continue;
        alias->kind = CharacterKind::ImportAlias;
        alias->tagCode = static_cast<uint8_t>(TagCode::Import);
        alias->alias.target = target;
        alias->bounds = target->bounds;
        library.dictionary.retain(target);
    }
    importSource = -1;
    pendingImport = {};
}

}  // namespace brainmark
