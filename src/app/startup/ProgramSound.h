#pragma once

#include "media/audio/AudioMixer.h"
#include "media/audio/PulseAudioBackend.h"

namespace tolvane::app {

// The program's sound: one mixer that the sound of every medium joins, played through the
// session's sound server, which the program stays connected to from first use to the end of
// the process. A playback stream is open only while some medium has sound to play. Without a
// server the program plays silently.
class ProgramSound {
  public:
    static ProgramSound& shared();
    // Ends the playing through the sound server, if it ever began. Called as the program
    // ends, before its statics go: the server's thread reads the clock at every block.
    static void stopShared();

    media::audio::AudioMixer& mixer() { return mixer_; }

  private:
    ProgramSound();

    media::audio::AudioMixer mixer_;
    media::audio::PulseAudioBackend backend_;
};

}  // namespace tolvane::app
