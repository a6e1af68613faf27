#pragma once

#include <vector>

#include "base/Clock.h"
#include "media/audio/AudioBackend.h"

namespace tolvane::media::audio {

// A device that plays nothing and is driven by hand: each pull() renders the next block as the
// device would, stamped with the injected clock's time plus a fixed output latency. Tests step
// the clock by the block length between pulls.
class NullAudioBackend final : public AudioBackend {
  public:
    NullAudioBackend(const base::Clock& clock, double latency) : clock_(clock), latency_(latency) {}
    bool start(Render render) override;
    void stop() override;
    std::vector<float> pull(int frames);

  private:
    const base::Clock& clock_;
    double latency_;
    Render render_;
};

}  // namespace tolvane::media::audio
