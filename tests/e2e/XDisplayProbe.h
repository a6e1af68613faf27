#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "output/XvfbServer.h"

struct xcb_connection_t;

namespace tolvane::e2e {

// The private X server's screen settings (outputs, modes, monitors), read over a connection of
// the test's own (xcb and RandR), independent of the player.
class XDisplayProbe {
  public:
    struct Mode {
        std::uint32_t id = 0;
        std::string name;
        int width = 0;
        int height = 0;
        double refreshRate = 0;  // 0 for modes without timings
        bool interlaced = false;
    };
    struct Output {
        std::string name;
        std::vector<Mode> modes;
        std::optional<Mode> current;  // none while the output is off
    };
    // A monitor as the test server sets it up, with the outputs the server says it shows.
    struct Monitor : output::testing::XvfbServer::Monitor {
        std::vector<std::string> outputs;  // names
    };
    explicit XDisplayProbe(const std::string& displayName);
    ~XDisplayProbe();
    XDisplayProbe(const XDisplayProbe&) = delete;
    XDisplayProbe& operator=(const XDisplayProbe&) = delete;

    bool isConnected() const { return connection_ != nullptr; }

    std::vector<Output> outputs() const;
    std::vector<Monitor> monitors() const;
    std::optional<Monitor> monitor(const std::string& name) const;
    // The modes of the output a monitor shows (a monitor without an output has none).
    std::optional<Output> outputOfMonitor(const std::string& monitorName) const;
    // The period of the server's refreshes in seconds, from one X Present notification on the
    // root window; none where Present does not answer. A server without a display (Xvfb)
    // counts refreshes on a fixed grid: refresh n starts at n periods of CLOCK_MONOTONIC,
    // which is when the player's windows are told of it.
    std::optional<double> refreshGrid() const;

  private:
    xcb_connection_t* connection_ = nullptr;
    std::uint32_t root_ = 0;
};

}  // namespace tolvane::e2e
