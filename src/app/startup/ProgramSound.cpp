#include "app/startup/ProgramSound.h"

#include "base/Clock.h"
#include "base/DisplayName.h"
#include "base/Log.h"

namespace tolvane::app {

ProgramSound& ProgramSound::shared() {
    // Never released: the sound server's thread may still call the mixer while the process
    // ends.
    static auto* sound = new ProgramSound();
    return *sound;
}

ProgramSound::ProgramSound()
    : backend_(base::MonotonicClock::shared(), std::string(base::displayName())) {
    if (!backend_.start([this](float* out, int frames, double hostTime) {
            mixer_.render(out, frames, hostTime);
        })) {
        base::trace("No sound server answered; the player plays without sound.");
    }
}

}  // namespace tolvane::app
