#pragma once

#include <cstdint>
#include <string>

namespace tolvane::output {

// Sets a backlight on behalf of a user who may not write to it: the login manager's session
// call does it for the session's own seat.
class SessionBrightness {
  public:
    virtual ~SessionBrightness() = default;

    // `subsystem` and `device` name the kernel device ("backlight", "intel_backlight");
    // `value` is in the device's raw steps. False when the call failed.
    virtual bool setBrightness(const std::string& subsystem, const std::string& device,
                               std::uint32_t value) = 0;
};

}  // namespace tolvane::output
