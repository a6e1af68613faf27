#pragma once

#include <QDBusConnection>
#include <QString>

#include <cstdint>
#include <optional>

namespace tolvane::app {

// Keeps the display awake while the program runs by asking the desktop's screen saver service
// (org.freedesktop.ScreenSaver on the session bus) to hold off. Main thread only.
class ScreenSleepInhibitor {
  public:
    static constexpr const char* service = "org.freedesktop.ScreenSaver";
    static constexpr const char* path = "/org/freedesktop/ScreenSaver";
    static constexpr const char* interface = "org.freedesktop.ScreenSaver";

    // Over the session bus.
    ScreenSleepInhibitor();
    explicit ScreenSleepInhibitor(QDBusConnection bus);
    // Releases what it holds.
    ~ScreenSleepInhibitor();
    ScreenSleepInhibitor(const ScreenSleepInhibitor&) = delete;
    ScreenSleepInhibitor& operator=(const ScreenSleepInhibitor&) = delete;

    // Asks once; on failure writes "Failed to disable screen sleep" and returns false.
    bool inhibit();
    // Hands the hold back; nothing happens when none is held.
    void release();

    bool holds() const { return cookie_.has_value(); }

  private:
    QDBusConnection bus_;
    std::optional<std::uint32_t> cookie_;
};

}  // namespace tolvane::app
