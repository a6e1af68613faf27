#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace tolvane::output::testing {

// A private X server for one test: Xvfb on a display number it picks itself, without TCP,
// stopped (by its process id) when this object goes away.
class XvfbServer {
  public:
    // `screen` as Xvfb's -screen argument, e.g. "1920x1080x24".
    explicit XvfbServer(const std::string& screen);
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // Empty when the server could not be started; `error` then says why.
    const std::string& displayName() const { return displayName_; }
    const std::string& error() const { return error_; }

    // Runs a program (looked up in PATH) against this server; its exit status, or -1.
    int run(const std::vector<std::string>& arguments) const;

  private:
    pid_t pid_ = -1;
    std::string displayName_;
    std::string error_;
};

}  // namespace tolvane::output::testing
