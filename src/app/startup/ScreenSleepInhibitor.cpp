/*
 * Keeps the display awake through an ordered list of holds: the session-bus screen saver service
 * first, then the screen saver of the X server the windows are on. inhibit() keeps the first hold
 * that succeeds and remembers it, so release() and the destructor hand back only that one.
 */
#include "app/startup/ScreenSleepInhibitor.h"

#include <QDBusConnection>
#include <utility>

#include "app/startup/OpenedX11Display.h"
#include "app/startup/SessionBusScreenSaverHold.h"
#include "app/startup/XScreenSaverSuspension.h"
#include "base/Log.h"

namespace tolvane::app {

namespace {

std::vector<std::unique_ptr<ScreenSleepHold>> standardWays() {
    std::vector<std::unique_ptr<ScreenSleepHold>> ways;
    ways.push_back(std::make_unique<SessionBusScreenSaverHold>(QDBusConnection::sessionBus()));
    // The server the windows are on, which $DISPLAY may not name.
    ways.push_back(std::make_unique<XScreenSaverSuspension>(openedX11Display()));
    return ways;
}

}  // namespace

ScreenSleepInhibitor::ScreenSleepInhibitor() : ScreenSleepInhibitor(standardWays()) {}

ScreenSleepInhibitor::ScreenSleepInhibitor(std::vector<std::unique_ptr<ScreenSleepHold>> ways)
    : ways_(std::move(ways)) {}

ScreenSleepInhibitor::~ScreenSleepInhibitor() {
    release();
}

bool ScreenSleepInhibitor::inhibit() {
    if (held_) {
        return true;
    }
    // The loop stops at the first success, so a later way is never acquired alongside an earlier
    // one.
    for (const auto& way : ways_) {
        if (way->acquire()) {
            held_ = way.get();
            return true;
        }
    }
    base::trace("Failed to disable screen sleep");
    return false;
}

void ScreenSleepInhibitor::release() {
    if (held_) {
        // held_ is cleared before the hold is released, so a second call, such as the
        // destructor's, does nothing.
        std::exchange(held_, nullptr)->release();
    }
}

}  // namespace tolvane::app
