#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "sound/sound_mixer.h"
#include "sound/wav_file_device.h"
#include "sound/wave_device.h"

namespace brainmark {

class HeadlessHost;
class Player;

// The runner's sound: the mixer driven by the virtual clock, into a WAV file or into nothing. Mixing
// happens only when the runner moves the clock on, a buffer at a time, so a movie gives the same bytes
// every run and its streams pace its frames the same way every run.
class HeadlessSound {
  public:
    // With an empty path the output goes nowhere, but streams still pace the frames.
    HeadlessSound(HeadlessHost& host, std::string wavPath);
    ~HeadlessSound();
    HeadlessSound(const HeadlessSound&) = delete;
    HeadlessSound& operator=(const HeadlessSound&) = delete;

    // Makes the WAV file (when there is one) and gives the player the mixer. False, with a one-line
    // reason, when the file cannot be made.
    bool attach(Player& player, std::string& error);
    void detach();
    // Mixes every whole buffer that falls before `elapsedMs` of virtual time since the start; stretches
    // in which nothing plays go to the file as silence.
    void playUntil(uint64_t elapsedMs);
    // The file could not take everything (a full disk): say so at the end of the run.
    bool failed() const { return wav_ && wav_->failed(); }

  private:
    std::string wavPath_;
    std::unique_ptr<WavFileDevice> wav_;
    NullWaveDevice null_;
    std::unique_ptr<SoundMixer> mixer_;
    Player* player_ = nullptr;
    uint64_t mixedFrames_ = 0;
};

}  // namespace brainmark
