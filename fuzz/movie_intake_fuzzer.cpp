// Feeds arbitrary bytes, in chunk sizes the input chooses, to the movie intake; checks that the
// result matches one whole delivery, then walks every arrived tag (and the tags inside clip
// definitions) through the dictionary, with imports served from a second copy of the movie.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/library_host.h"
#include "core/movie.h"
#include "format/tag_reader.h"
#include "format/tag_table.h"
#include "fuzz/fuzz_input.h"

namespace {

using namespace brainmark;

void check(bool condition) {
    if (!condition) __builtin_trap();
}

// Serves one library: the input itself, loaded whole and fully defined.
class SelfLibrary : public LibraryHost {
  public:
    SelfLibrary(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    int findLibrary(std::string_view) override { return requested_ ? 0 : -1; }
    int loadLibrary(std::string_view) override {
        requested_ = true;
        return 0;
    }
    Movie* library(int number) override {
        if (number != 0 || !requested_) return nullptr;
        if (!library_.isComplete() && library_.loadError == Movie::kLoadOk) {
            library_.writeData(data_, size_);
            library_.defineAll();
            library_.libraryComplete = true;
        }
        return &library_;
    }

  private:
    const uint8_t* data_;
    size_t size_;
    bool requested_ = false;
    Movie library_;
};

void sameState(const Movie& a, const Movie& b) {
    check(a.loadError == b.loadError);
    if (a.loadError) return;  // terminal: how far the stream got before it failed may differ
    check(a.bytesReceived == b.bytesReceived);
    check(a.declaredLength == b.declaredLength);
    check(a.headerParsed == b.headerParsed);
    check(a.frameRect == b.frameRect);
    check(a.frameRate == b.frameRate && a.framePeriod == b.framePeriod && a.frameCount == b.frameCount);
    check(a.firstTagOffset == b.firstTagOffset);
    check(a.lastLoadedFrame == b.lastLoadedFrame);
    check(a.bytesReceived == 0 || std::memcmp(a.data(), b.data(), a.bytesReceived) == 0);
}

// The tags inside clip definitions define into the movie's dictionary too.
void walkClipBodies(Movie& movie) {
    if (!movie.headerParsed) return;
    TagReader reader(movie.data(), movie.firstTagOffset, movie.bytesReceived);
    while (reader.readTagHeader(movie.bytesReceived) != TagReader::kNotAvailable) {
        uint32_t next = reader.tagEnd;
        if (reader.tagCode == static_cast<int>(TagCode::DefineSprite) && reader.remaining() >= 4) {
            uint32_t bodyEnd = reader.tagEnd;
            TagReader clip(movie.data(), reader.position + 4, bodyEnd);
            while (clip.readTagHeader(bodyEnd) != TagReader::kNotAvailable) {
                uint32_t clipNext = clip.tagEnd;
                if (tagRole(clip.tagCode) == TagRole::Definition) movie.handleDefinitionTag(clip);
                clip.position = clipNext;
            }
        }
        reader.position = next;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The first byte chooses the delivery pattern: chunks cycling through 1 .. pattern + 1 bytes.
    size_t pattern = data[0] % 64 + 1;
    std::vector<uint8_t> input = foldDeclaredLength(data + 1, size - 1);
    data = input.data();
    size = input.size();

    SelfLibrary libraries(data, size);
    Movie chunked(&libraries);
    chunked.url = "file:///fuzz/movie.qzv";
    size_t offset = 0;
    for (size_t step = 0; offset < size; ++step) {
        size_t count = step % pattern + 1;
        if (count > size - offset) count = size - offset;
        chunked.writeData(data + offset, count);
        offset += count;
    }

    Movie whole;
    whole.writeData(data, size);
    sameState(chunked, whole);

    chunked.headerProblem();
    chunked.defineAll();
    chunked.defineAll();  // resumes after a resolved import
    walkClipBodies(chunked);
    for (uint32_t id = 0; id < 64; ++id) {
        if (Character* c = chunked.dictionary.findCharacter(static_cast<uint16_t>(id))) {
            TagReader body = c->reader();
            while (body.remaining())
                body.readU8();
        }
    }
    for (uint32_t id = 0; id < 16; ++id)
        chunked.dictionary.freeCharacter(static_cast<uint16_t>(id));
    chunked.reset();
    return 0;
}
