/*
 * Helpers for screen-timing tests: they raise the calling thread's scheduling, read the monotonic
 * clock in seconds and sample root-window areas as packed 0xRRGGBB words through a
 * RootWindowCapture.
 */
#include "ScreenSampler.h"

#include <pthread.h>
#include <sched.h>

#include <ctime>

namespace tolvane::e2e {

void watchAheadOfTheMachine() {
    // The result of pthread_setschedparam is not checked, so without permission the thread keeps
    // its normal scheduling.
    sched_param realtime{};
    realtime.sched_priority = 10;
    ::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &realtime);
}

double monotonicSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // For example, tv_sec 5 and tv_nsec 250000000 give 5.25.
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

std::optional<ScreenSampler::Pixels> ScreenSampler::sample(const Area& area) {
    const ScreenPicture picture = capture_.capture(area.x, area.y, area.width, area.height);
    if (picture.pixels.empty()) {
        return std::nullopt;
    }
    Pixels pixels;
    pixels.reserve(picture.pixels.size());
    for (const Rgb& pixel : picture.pixels) {
        // For example, red 51, green 102 and blue 204 pack to 0x3366CC.
        pixels.push_back(
            static_cast<std::uint32_t>(pixel.red << 16 | pixel.green << 8 | pixel.blue));
    }
    return pixels;
}

}  // namespace tolvane::e2e
