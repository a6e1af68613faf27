#pragma once

#include "media/audio/AudioMixer.h"
#include "media/audio/PulseAudioBackend.h"

namespace tolvane::app {

// The program's sound: one mixer that the sound of every medium joins, played through the
// session's sound server from first use to the end of the process. Without a server the
// program plays silently.
class ProgramSound {
  public:
    static ProgramSound& shared();

    media::audio::AudioMixer& mixer() { return mixer_; }

  private:
    ProgramSound();

    media::audio::AudioMixer mixer_;
    media::audio::PulseAudioBackend backend_;
};

}  // namespace tolvane::app
