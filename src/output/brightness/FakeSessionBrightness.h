#pragma once

#include <vector>

#include "output/brightness/SessionBrightness.h"

namespace tolvane::output {

// Records the calls it is given instead of going to the login manager.
class FakeSessionBrightness final : public SessionBrightness {
  public:
    struct Call {
        std::string subsystem;
        std::string device;
        std::uint32_t value = 0;
    };

    std::vector<Call> calls;
    bool succeeds = true;

    bool setBrightness(const std::string& subsystem, const std::string& device,
                       std::uint32_t value) override {
        calls.push_back({subsystem, device, value});
        return succeeds;
    }
};

}  // namespace tolvane::output
