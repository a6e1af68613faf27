#pragma once

#include <chrono>

namespace tolvane::testing {

// How long the test support waits for a server to start, a window to come up or a picture to
// reach the screen before it calls it a failure. A passing test never waits this long: each
// wait ends as soon as what it waits for is there. Three test suites run side by side with
// builds beside them have made Xvfb take more than 10 s to report its display.
inline constexpr std::chrono::seconds kLoadedMachineWait{60};
inline constexpr int kLoadedMachineWaitMilliseconds = 60'000;
inline constexpr double kLoadedMachineWaitSeconds = 60;

}  // namespace tolvane::testing
