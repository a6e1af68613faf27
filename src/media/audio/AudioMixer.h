#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "media/audio/AudioSource.h"

namespace tolvane::media::audio {

// Sums every registered source. A backend calls render() from its audio thread; sources are
// added and removed from any thread, and a removed source is never called again once
// removeSource() returned.
//
// The mixer also knows whether anything can be heard: a source counts as audible from its
// addition (or from setAudible(true)) until setAudible(false) or its removal. Whoever plays the
// mix hears of each change between "something audible" and "nothing audible", so that no
// sound device runs while only silence would go to it.
class AudioMixer {
  public:
    // Called with true when the first audible source appears and with false when the last one
    // goes, on the thread that made the change, one call at a time and in order. It must not
    // call back into the mixer.
    using ActivityHandler = std::function<void(bool audible)>;

    void addSource(AudioSource* source, bool audible = true);
    void removeSource(AudioSource* source);
    // Whether `source` (already added) has anything to be heard; unchanged values are ignored.
    void setAudible(AudioSource* source, bool audible);
    void render(float* out, int frames, double hostTime);

    // Installs the handler and tells it at once whether something is audible now.
    void setActivityHandler(ActivityHandler handler);
    bool isAudible() const;

  private:
    // Holding activityMutex_: records the source's audibility and tells the handler of a change.
    void updateAudible(AudioSource* source, bool audible);

    std::mutex mutex_;
    std::vector<AudioSource*> sources_;
    std::vector<float> scratch_;

    // Never taken by render(): a handler that starts or stops the device may wait for the
    // device's thread, which renders.
    mutable std::mutex activityMutex_;
    std::vector<AudioSource*> audible_;
    ActivityHandler activityHandler_;
};

}  // namespace tolvane::media::audio
