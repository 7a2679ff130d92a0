#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "sound/sound_format.h"

namespace brainmark {

struct Character;

// What the decoders read and the mixer plays: an event sound's definition, or a stream's head with
// one block's data at a time.
struct SoundRecord {
    SoundFormat format;
    uint32_t sampleCount = 0;  // a stream's: samples per frame
    std::span<const uint8_t> data;
    uint16_t mp3Skip = 0;  // MP3: samples to pass over when decoding starts
    // Which sound this is (its Character), for stopSound, isPlaying and the sync flags; without one the
    // data's address tells sounds apart.
    const void* id = nullptr;
    std::string_view exportName;  // for stopMovieSounds; lives in the movie buffer like the data

    bool sameSound(const SoundRecord& other) const {
        return id || other.id ? id == other.id : data.data() == other.data.data();
    }
};

// The record of a defined sound (tag 14), pointing into its movie's buffer.
SoundRecord soundRecordOf(const Character& sound);

}  // namespace brainmark
