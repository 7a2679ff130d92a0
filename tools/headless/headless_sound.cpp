#include "tools/headless/headless_sound.h"

#include "core/player.h"
#include "tools/headless/headless_host.h"

namespace brainmark {

HeadlessSound::HeadlessSound(HeadlessHost& host, std::string wavPath) : wavPath_(std::move(wavPath)) {
    if (!wavPath_.empty()) wav_ = std::make_unique<WavFileDevice>(wavPath_);
    WaveDevice* device = wav_ ? static_cast<WaveDevice*>(wav_.get()) : &null_;
    SoundMixer::Options options;
    options.refillThread = false;
    // The plain virtual clock: the runner's clock also moves while scripts read it, which the mixer's
    // positions must not follow.
    mixer_ = std::make_unique<SoundMixer>(
        device, [&host] { return host.HeadlessHost::clock(); }, options);
}

HeadlessSound::~HeadlessSound() {
    detach();
    // The mixer closes the device, which finishes the file's header, before the file goes.
    mixer_.reset();
}

bool HeadlessSound::attach(Player& player, std::string& error) {
    if (wav_ && !wav_->create(mixer_->waveFormat())) {
        error = "cannot write " + wavPath_;
        return false;
    }
    player_ = &player;
    player.sounds.attachMixer(mixer_.get());
    return true;
}

void HeadlessSound::detach() {
    if (player_) player_->sounds.attachMixer(nullptr);
    player_ = nullptr;
}

void HeadlessSound::playUntil(uint64_t elapsedMs) {
    const WaveFormat format = mixer_->waveFormat();
    const uint64_t due = elapsedMs * format.format.rate() / 1000;
    while (mixedFrames_ + format.bufferFrames <= due) {
        if (!mixer_->mixNext() && wav_) wav_->appendSilence(format.bufferFrames);
        mixedFrames_ += format.bufferFrames;
    }
}

}  // namespace brainmark
