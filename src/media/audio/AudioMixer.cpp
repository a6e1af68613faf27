/*
 * Keeps two lists under two mutexes: sources_ under mutex_, and audible_ under activityMutex_.
 * render() holds mutex_ while it sums every source into the output. audible_ decides when the
 * activity handler hears of a change. Adding and removing a source take the two locks one after
 * the other, never both at once.
 */
#include "media/audio/AudioMixer.h"

#include <algorithm>

namespace tolvane::media::audio {

void AudioMixer::addSource(AudioSource* source, bool audible) {
    {
        std::lock_guard lock(mutex_);
        sources_.push_back(source);
    }
    // mutex_ is already released here, so no lock is ever held across both lists.
    std::lock_guard lock(activityMutex_);
    updateAudible(source, audible);
}

void AudioMixer::removeSource(AudioSource* source) {
    {
        std::lock_guard lock(mutex_);
        // Once this lock is released, render() cannot be inside the source, since it holds mutex_
        // for its whole loop.
        sources_.erase(std::remove(sources_.begin(), sources_.end(), source), sources_.end());
    }
    std::lock_guard lock(activityMutex_);
    updateAudible(source, false);
}

void AudioMixer::setAudible(AudioSource* source, bool audible) {
    std::lock_guard lock(activityMutex_);
    updateAudible(source, audible);
}

void AudioMixer::updateAudible(AudioSource* source, bool audible) {
    const bool wasAudible = !audible_.empty();
    const auto found = std::find(audible_.begin(), audible_.end(), source);
    if (audible && found == audible_.end()) {
        audible_.push_back(source);
    } else if (!audible && found != audible_.end()) {
        audible_.erase(found);
    }
    // Only a change between none and some is reported. Removing one of two audible sources calls
    // nothing; removing the last one calls the handler with false.
    if (activityHandler_ && wasAudible != !audible_.empty()) {
        activityHandler_(!audible_.empty());
    }
}

void AudioMixer::setActivityHandler(ActivityHandler handler) {
    std::lock_guard lock(activityMutex_);
    activityHandler_ = std::move(handler);
    if (activityHandler_) {
        activityHandler_(!audible_.empty());
    }
}

bool AudioMixer::isAudible() const {
    std::lock_guard lock(activityMutex_);
    return !audible_.empty();
}

void AudioMixer::render(float* out, int frames, double hostTime) {
    const size_t count = static_cast<size_t>(frames) * kChannels;
    // The output is zeroed first, so with no sources the device gets silence. Each source's
    // scratch output is then added on top.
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
