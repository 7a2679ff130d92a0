#include "sound/sound_channel.h"

namespace brainmark {

std::shared_ptr<SoundChannel> SoundChannel::event(const SoundRecord& sound, const SoundInfo& info) {
    auto channel = std::make_shared<SoundChannel>();
    channel->sound = sound;
    channel->syncFlags = info.syncFlags();
    channel->inPoint = info.inPoint;
    channel->outPoint = info.outPoint;
    channel->loops = info.loops;
    channel->envelope = info.envelope;
    return channel;
}

std::shared_ptr<SoundChannel> SoundChannel::stream(const SoundRecord& sound, StreamFeeder& feeder) {
    auto channel = std::make_shared<SoundChannel>();
    channel->sound = sound;
    channel->feeder = &feeder;
    return channel;
}

}  // namespace brainmark
