#pragma once

namespace tolvane::media::audio {

// Mixer format: 48 kHz, stereo, interleaved 32-bit float.
inline constexpr int kSampleRate = 48000;
inline constexpr int kChannels = 2;

// Something the mixer plays. Called on the audio thread.
class AudioSource {
  public:
    virtual ~AudioSource() = default;
    // Writes `frames` stereo frames into out (overwriting it); hostTime is the host time at
    // which the first of them will be heard.
    virtual void render(float* out, int frames, double hostTime) = 0;
};

}  // namespace tolvane::media::audio
