#include "media/audio/AudioMixer.h"

#include <algorithm>

namespace tolvane::media::audio {

void AudioMixer::addSource(AudioSource* source) {
    std::lock_guard lock(mutex_);
    sources_.push_back(source);
}

void AudioMixer::removeSource(AudioSource* source) {
    std::lock_guard lock(mutex_);
    sources_.erase(std::remove(sources_.begin(), sources_.end(), source), sources_.end());
}

void AudioMixer::render(float* out, int frames, double hostTime) {
    const size_t count = static_cast<size_t>(frames) * kChannels;
    std::fill(out, out + count, 0.0f);
    std::lock_guard lock(mutex_);
    scratch_.resize(count);
    for (AudioSource* source : sources_) {
        source->render(scratch_.data(), frames, hostTime);
        for (size_t i = 0; i < count; ++i) {
            out[i] += scratch_[i];
        }
    }
}

}  // namespace tolvane::media::audio
