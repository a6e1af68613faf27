#pragma once

#include <string>

#include "output/brightness/SessionBrightness.h"

struct sd_bus;

namespace tolvane::output {

// The login manager's SetBrightness on the caller's own session, over the system bus. The bus
// is opened on first use; a call waits at most half a second for its answer.
class LogindSessionBrightness final : public SessionBrightness {
  public:
    // `busAddress` empty: the system bus; otherwise a D-Bus address that stands in for it.
    explicit LogindSessionBrightness(std::string busAddress = {})
        : busAddress_(std::move(busAddress)) {}
    ~LogindSessionBrightness() override;
    LogindSessionBrightness(const LogindSessionBrightness&) = delete;
    LogindSessionBrightness& operator=(const LogindSessionBrightness&) = delete;

    bool setBrightness(const std::string& subsystem, const std::string& device,
                       std::uint32_t value) override;

  private:
    bool connect();

    std::string busAddress_;
    sd_bus* bus_ = nullptr;
};

}  // namespace tolvane::output
