#pragma once

#include <string_view>

namespace brainmark {

// mixer_8ch_vs_naive: eight 44.1 kHz 16-bit stereo channels with envelopes and clip transforms,
// mixed by the SoundMixer and by a plain reference loop written here (there is no mixing library to
// set beside it). Prints one line in brainmark-bench's style, in sample frames per second on one core;
// `only` is brainmark-bench's --only. False when the case cannot be set up.
bool runMixerBench(std::string_view only, double minSeconds);

}  // namespace brainmark
