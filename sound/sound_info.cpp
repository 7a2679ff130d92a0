#include "sound/sound_info.h"

#include "format/tag_reader.h"

namespace brainmark {

bool SoundInfo::read(TagReader& reader, SoundInfo& info) {
    info = SoundInfo{};
    info.flags = reader.readU8();
    if (info.flags & kHasInPoint) info.inPoint = reader.readU32();
    if (info.flags & kHasOutPoint) info.outPoint = reader.readU32();
    if (info.flags & kHasLoops) info.loops = reader.readU16();
    if (info.flags & kHasEnvelope) {
        const int count = reader.readU8();
        for (int i = 0; i < count; ++i) {
            EnvelopePoint point;
            point.position = reader.readU32();
            point.left = reader.readU16();
            point.right = reader.readU16();
            if (i < SoundEnvelope::kMaxPoints && !reader.overrun)
                info.envelope.points[info.envelope.count++] = point;
        }
    }
    return !reader.overrun;
}

}  // namespace brainmark
