#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/Clock.h"
#include "media/bridges/ndi/KWNDIReceiver.h"
#include "playback/FrameSource.h"
#include "playback/PlaybackEnvironment.h"

namespace tolvane::playback {

// The base source of a layer that shows an NDI stream: the receiver's latest picture once per
// refresh, new frames told from repeats by their time code, and a reconnect when the stream has
// shown the same frame for longer than the environment's interval plus a random scatter. Main
// thread; the receiver's sound runs on the audio thread inside the bridge.
class FrameSourceNDI : public FrameSource {
  public:
    struct Params {
        std::string stream;
        bool lowBandwidth = false;
    };
    struct Options {
        media::ndi::Runtime* runtime = nullptr;  // nullptr: the program's runtime
        media::audio::AudioMixer* mixer = nullptr;
        PlaybackEnvironment* environment = nullptr;  // nullptr: the shared one
        // Keeps counting while the machine sleeps; nullptr: the boot clock.
        const base::Clock* reconnectClock = nullptr;
        std::function<std::string()> computerName;  // empty: state::readComputerName()
        std::function<double()> scatter;            // empty: uniform in [0, 4)
        const base::Clock* clock = nullptr;         // dates last updates; nullptr: monotonic
    };

    FrameSourceNDI(Params params, Options options);
    ~FrameSourceNDI() override;

    std::optional<double> currentTime() const override;
    void setVolume(float volume) override;
    std::optional<Frame> aquireNextFrame(double hostTime) override;

    // Replaces the receiver by a fresh one on the same stream.
    void restart();

    const Params& params() const { return params_; }
    const media::ndi::KWNDIReceiver& receiver() const { return *ndi_; }
    double scatter();

  private:
    std::unique_ptr<media::ndi::KWNDIReceiver> makeReceiver(const std::string& separator);
    double now() const { return reconnectClock_->now(); }

    Params params_;
    Options options_;
    const base::Clock* reconnectClock_;
    std::unique_ptr<media::ndi::KWNDIReceiver> ndi_;
    std::int64_t lastCapturedTimeCode_ = -1;
    double lastCapturedClockTime_ = 0;
    double lastCaptureHostTime_ = 0;
    std::optional<double> scatter_;
};

}  // namespace tolvane::playback
