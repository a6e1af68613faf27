#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "media/audio/AudioMixer.h"
#include "media/audio/AudioSource.h"
#include "media/bridges/ndi/NdiRuntime.h"

namespace tolvane::media::ndi {

// Plays a reception's sound through the process's mixer, pulling it from the frame
// synchroniser in fixed chunks on the audio thread.
class KWNDIAudioPlayer final : public audio::AudioSource {
  public:
    static constexpr int kChunkSamples = 1600;
    static constexpr int kChannels = 2;

    // None without a mixer (the reception then goes on without sound).
    static std::unique_ptr<KWNDIAudioPlayer> make(FrameSync* frameSync, audio::AudioMixer* mixer);
    ~KWNDIAudioPlayer() override;

    // Stops pulling at once; no render call runs after it returns.
    void tearDown();

    float volume() const { return volume_.load(); }
    void setVolume(float v) { volume_.store(v); }

    void render(float* out, int frames, double hostTime) override;

    KWNDIAudioPlayer(FrameSync* frameSync, audio::AudioMixer* mixer);

  private:
    void pullChunk();

    FrameSync* _ndi_framesync;
    audio::AudioMixer* mixer_;
    std::atomic<float> volume_{1.0f};
    // Interleaved stereo samples pulled but not yet played (audio thread only).
    std::vector<float> pending_;
    std::size_t pendingStart_ = 0;
    bool reportedBadAudio_ = false;
};

}  // namespace tolvane::media::ndi
