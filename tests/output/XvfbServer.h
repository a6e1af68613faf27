#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tolvane::output::testing {

// A private X server for one test: Xvfb on a display number it picks itself, without TCP,
// stopped (by its process id) when this object goes away.
class XvfbServer {
  public:
    // `screen` as Xvfb's -screen argument, e.g. "1920x1080x24"; `extraArguments` go to Xvfb
    // as they stand (e.g. {"-extension", "Present"} to run without an extension).
    explicit XvfbServer(const std::string& screen,
                        const std::vector<std::string>& extraArguments = {});
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // Empty when the server could not be started; `error` then says why.
    const std::string& displayName() const { return displayName_; }
    const std::string& error() const { return error_; }
    // The server's process, for what it costs; -1 when it could not be started.
    pid_t pid() const { return pid_; }

    // Runs a program (looked up in PATH) against this server; its exit status, or -1.
    int run(const std::vector<std::string>& arguments) const;

    // A RandR monitor: a part of the screen that clients see as a screen of its own.
    struct Monitor {
        std::string name;
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
    };
    // Adds (or replaces) a monitor at run time; clients hear of it as a screen change. The
    // first monitor added takes the server's output, the others none. True on success.
    bool addMonitor(const Monitor& monitor);
    bool removeMonitor(const std::string& name);

    // The screen of a two-monitor server, and its monitors "LEFT" and "RIGHT" side by side.
    static constexpr const char* twoMonitorScreen = "3840x1080x24";
    static Monitor leftMonitor() { return {"LEFT", 0, 0, 1920, 1080}; }
    static Monitor rightMonitor() { return {"RIGHT", 1920, 0, 1920, 1080}; }
    // Splits a server started with twoMonitorScreen into LEFT and RIGHT.
    bool setUpTwoMonitors();

    // The size of the X screen as the server has it now, asked over a connection of its own;
    // {0, 0} when the server cannot be reached.
    std::pair<int, int> screenSize() const;

    // Gives the RandR output (Xvfb has one, "screen") the EDID a monitor on it would report.
    // Xvfb's output has none of its own, and the xrandr tool only changes properties an output
    // already has. True on success.
    bool setOutputEdid(const std::string& output, const std::vector<std::uint8_t>& edid) const;

  private:
    bool outputTaken_ = false;
    pid_t pid_ = -1;
    std::string displayName_;
    std::string error_;
};

}  // namespace tolvane::output::testing
