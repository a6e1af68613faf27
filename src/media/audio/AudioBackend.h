#pragma once

#include <functional>

namespace tolvane::media::audio {

// An audio device. The render call-back fills `frames` stereo frames and gets the host time at
// which the first of them will be heard.
class AudioBackend {
  public:
    using Render = std::function<void(float* out, int frames, double hostTime)>;
    virtual ~AudioBackend() = default;
    virtual bool start(Render render) = 0;
    virtual void stop() = 0;
};

}  // namespace tolvane::media::audio
