#pragma once

#include <mutex>
#include <vector>

#include "media/audio/AudioSource.h"

namespace tolvane::media::audio {

// Sums every registered source. A backend calls render() from its audio thread; sources are
// added and removed from any thread, and a removed source is never called again once
// removeSource() returned.
class AudioMixer {
  public:
    void addSource(AudioSource* source);
    void removeSource(AudioSource* source);
    void render(float* out, int frames, double hostTime);

  private:
    std::mutex mutex_;
    std::vector<AudioSource*> sources_;
    std::vector<float> scratch_;
};

}  // namespace tolvane::media::audio
