#pragma once

#include <QProcess>
#include <QTemporaryFile>
#include <string>

namespace tolvane::app::testing {

// A window manager (openbox) on the test's X server, as a venue's desktop session has one:
// it frames, places, minimises and focuses windows. Stopped when this goes away.
class WindowManager {
  public:
    explicit WindowManager(const std::string& display);
    ~WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    // Empty once it manages the server's windows; otherwise why it does not.
    const std::string& error() const { return error_; }

  private:
    QTemporaryFile config_;
    QProcess process_;
    std::string error_;
};

}  // namespace tolvane::app::testing
