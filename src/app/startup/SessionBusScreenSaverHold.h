#pragma once

#include <QDBusConnection>

#include <cstdint>
#include <optional>

#include "app/startup/ScreenSleepHold.h"

namespace tolvane::app {

// Asks the desktop's screen saver service (org.freedesktop.ScreenSaver on the session bus) to
// hold off, and hands its cookie back on release.
class SessionBusScreenSaverHold final : public ScreenSleepHold {
  public:
    static constexpr const char* service = "org.freedesktop.ScreenSaver";
    static constexpr const char* path = "/org/freedesktop/ScreenSaver";
    static constexpr const char* interface = "org.freedesktop.ScreenSaver";

    explicit SessionBusScreenSaverHold(QDBusConnection bus);
    ~SessionBusScreenSaverHold() override;

    bool acquire() override;
    void release() override;

  private:
    QDBusConnection bus_;
    std::optional<std::uint32_t> cookie_;
};

}  // namespace tolvane::app
