#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/timeline.h"
#include "format/dictionary.h"
#include "format/tag_reader.h"
#include "geometry/fixed.h"
#include "geometry/rect.h"
#include "support/shared_buffer.h"

namespace brainmark {

class LibraryHost;
class Player;

// One movie: its byte stream as it arrives, and the characters it defines. The buffer is allocated
// once at the declared length and never moves, so everything parsed from it can point into it.
class Movie {
  public:
    static constexpr int kLoadOk = 0;
    static constexpr int kBadHeader = -1;
    static constexpr int kOutOfMemory = -2;
    static constexpr int kAllFramesLoaded = 16000;
    static constexpr uint32_t kFileHeaderSize = 8;
    // The frame header is decoded once this many bytes are in (or the whole, shorter file is).
    static constexpr uint32_t kFrameHeaderThreshold = 21;
    // A frame rate of 0 has no period; such a movie plays one frame a second.
    static constexpr uint32_t kZeroRatePeriod = 1000;

    explicit Movie(LibraryHost* libraries = nullptr);
    Movie(const Movie&) = delete;
    Movie& operator=(const Movie&) = delete;
    virtual ~Movie();

    // Appends newly arrived bytes of the movie.
    void writeData(const uint8_t* bytes, size_t count);
    // Forgets the stream and every definition, as before the first byte.
    void reset();

    bool isComplete() const {
        return declaredLength >= 0 && bytesReceived == static_cast<uint64_t>(declaredLength);
    }
    const uint8_t* data() const { return buffer.data(); }
    // Once the stream has ended: why the movie cannot play (a line for the user), or nullptr when its
    // header is sound. A movie cut short after its frame header still plays what arrived.
    const char* headerProblem() const;

    // Hands the definition tags of the main timeline that have arrived to the dictionary, continuing
    // where the last call stopped; a library movie does this once it has fully arrived. Returns false
    // while an import waits for its library (call again later), true when every arrived tag is done.
    bool defineAll();

    // Hands one definition tag to the dictionary; the import tag is handled here, as it needs a library.
    void handleDefinitionTag(TagReader& reader);
    // True while an import waits for its library; resolves the import once the library is complete.
    bool importPending();

    // The level this movie plays in (its main timeline's depth).
    int level() const { return timeline.depth; }

    LibraryHost* libraries = nullptr;
    Player* player = nullptr;
    // The next movie in the player's level or library list; a movie owns the rest of its list.
    std::unique_ptr<Movie> nextMovie;
    int libraryNumber = -1;
    std::string url;
    bool libraryComplete = false;  // a library whose characters are all defined
    int importSource = -1;
    ByteRange pendingImport;  // body of the import tag that waits for its library

    SharedBuffer buffer;
    uint32_t bytesReceived = 0;
    int64_t declaredLength = -1;
    uint8_t headerBytes[kFileHeaderSize] = {};
    uint32_t headerCount = 0;
    uint8_t version = 0;
    bool headerParsed = false;
    Rect frameRect{0, 1440, 0, 1440};
    Fixed frameRate = 0;
    uint32_t framePeriod = 0;
    uint16_t frameCount = 0;
    uint32_t firstTagOffset = 0;
    uint32_t scanOffset = 0;
    int lastLoadedFrame = -1;
    int loadError = kLoadOk;

    Dictionary dictionary;
    Timeline timeline;

  protected:
    // Takes the main timeline out of its display list, with a level's root clip.
    void detachTimeline();

  private:
    void parseFileHeader();
    void parseFrameHeader();
    void countArrivedFrames();
    void startImport(const ByteRange& body);
    void resolveImport(Movie& library);

    uint32_t defineOffset_ = 0;
};

}  // namespace brainmark
