#include <gtest/gtest.h>

#include <cstdlib>

#include "media/audio/PulseAudioBackend.h"

namespace tolvane::media::audio {
namespace {

// Without a sound server (as on build machines) the backend says so instead of spawning one
// or blocking.
TEST(PulseAudioBackend, StartsOrReportsThatNoServerAnswers) {
    base::FakeClock clock(0);
    PulseAudioBackend backend(clock, "Tolvane Player tests");
    const bool started = backend.start([](float*, int, double) {});
    if (!started) {
        GTEST_SKIP() << "no PulseAudio or PipeWire server";
    }
    backend.stop();
    backend.stop();
}

}  // namespace
}  // namespace tolvane::media::audio
