#include "app/startup/ProgramSound.h"

#include "base/Clock.h"
#include "base/DisplayName.h"
#include "base/Log.h"

namespace tolvane::app {

namespace {

// Never released: outputs torn down late may still hold the mixer.
ProgramSound* sharedSound = nullptr;

}  // namespace

ProgramSound& ProgramSound::shared() {
    static ProgramSound* const sound = sharedSound = new ProgramSound();
    return *sound;
}

void ProgramSound::stopShared() {
    if (sharedSound) {
        sharedSound->mixer_.setActivityHandler({});
        sharedSound->backend_.stop();
    }
}

ProgramSound::ProgramSound()
    : backend_(base::MonotonicClock::shared(), std::string(base::displayName())) {
    if (!backend_.connect([this](float* out, int frames, double hostTime) {
            mixer_.render(out, frames, hostTime);
        })) {
        base::trace("No sound server answered; the player plays without sound.");
        return;
    }
    // The server gets a stream only while some medium has sound to play.
    mixer_.setActivityHandler([this](bool audible) { backend_.setPlaying(audible); });
}

}  // namespace tolvane::app
