#pragma once

#include <cstdint>
#include <span>

#include "sound/sound_format.h"
#include "sound/sound_info.h"

namespace brainmark {

// A channel's last source frame of the previous buffer, in the source's own sample values, for
// interpolating the first frame of the next one.
struct PreviousFrame {
    int32_t left = 0;
    int32_t right = 0;
    bool set = false;
};

// Converts `frames` frames of `source` format at the start of `buffer` to `output` format, in place,
// and returns the output frame count. The buffer is 16-bit storage holding at least kBaseSamples
// frames of 16-bit stereo, room for every step on the way. Rates change by halving (pairs averaged)
// or doubling (each sample preceded by its average with the one before, the first with `previous`,
// which then becomes this buffer's last source frame).
uint32_t convertToOutput(int16_t* buffer, SoundFormat source, SoundFormat output, uint32_t frames,
                         PreviousFrame& previous);

// Scales `frames` frames of `format` by the envelope, the first frame being at `position` on the
// 44100 Hz basis. Levels run from 0 (silence) to 32768 (unity); stereo uses each channel's level,
// mono their average.
void applyEnvelope(int16_t* buffer, SoundFormat format, uint32_t frames,
                   std::span<const EnvelopePoint> points, uint32_t position);

}  // namespace brainmark
