#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "RootWindowCapture.h"

namespace tolvane::e2e {

// Reads pixels of an X server's root window, as a camera pointed at the monitors would see
// them: a small strip at a time, often enough to tell one refresh from the next.
class ScreenSampler {
  public:
    struct Area {
        int x = 0;
        int y = 0;
        int width = 1;
        int height = 1;
    };
    // The pixels of an area as 0xRRGGBB, row by row.
    using Pixels = std::vector<std::uint32_t>;

    explicit ScreenSampler(const std::string& displayName) : capture_(displayName) {}

    // False when the server could not be reached.
    bool connected() const { return capture_.error().empty(); }
    // The area's pixels now; none when the server did not answer.
    std::optional<Pixels> sample(const Area& area);

  private:
    RootWindowCapture capture_;
};

// Runs the calling thread ahead of everything else on the machine where it may (the tests run
// as root): a watcher that a busy machine holds up misses what was on screen.
void watchAheadOfTheMachine();

// Seconds on CLOCK_MONOTONIC, the clock samples and sends are stamped with.
double monotonicSeconds();

// The green channel of a pixel, for telling light from dark.
inline int greenOf(std::uint32_t pixel) {
    return static_cast<int>((pixel >> 8) & 0xff);
}

}  // namespace tolvane::e2e
