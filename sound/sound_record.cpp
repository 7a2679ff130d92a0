#include "sound/sound_record.h"

#include "format/character.h"

namespace brainmark {

SoundRecord soundRecordOf(const Character& sound) {
    SoundRecord record;
    record.format = SoundFormat{sound.sound.format};
    record.sampleCount = sound.sound.sampleCount;
    if (sound.data) record.data = std::span<const uint8_t>(sound.data.begin, sound.data.size());
    record.mp3Skip = sound.sound.extra;
    record.id = &sound;
    record.exportName = sound.exportName;
    return record;
}

}  // namespace brainmark
