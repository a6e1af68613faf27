#include "app/startup/ScreenSleepInhibitor.h"

#include <QDBusMessage>

#include "base/DisplayName.h"
#include "base/Log.h"

namespace tolvane::app {

namespace {
// A desktop that does not answer must not hold up the launch or the exit for long.
constexpr int callTimeoutMilliseconds = 3000;
}  // namespace

ScreenSleepInhibitor::ScreenSleepInhibitor()
    : ScreenSleepInhibitor(QDBusConnection::sessionBus()) {}

ScreenSleepInhibitor::ScreenSleepInhibitor(QDBusConnection bus) : bus_(std::move(bus)) {}

ScreenSleepInhibitor::~ScreenSleepInhibitor() {
    release();
}

bool ScreenSleepInhibitor::inhibit() {
    if (cookie_) {
        return true;
    }
    if (bus_.isConnected()) {
        const QString name = QString::fromUtf8(base::displayName());
        QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, "Inhibit");
        call << name << name;
        const QDBusMessage reply = bus_.call(call, QDBus::Block, callTimeoutMilliseconds);
        if (reply.type() == QDBusMessage::ReplyMessage && reply.signature() == "u") {
            cookie_ = reply.arguments().front().value<std::uint32_t>();
            return true;
        }
    }
    base::trace("Failed to disable screen sleep");
    return false;
}

void ScreenSleepInhibitor::release() {
    if (!cookie_) {
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, "UnInhibit");
    call << *cookie_;
    cookie_.reset();
    // Waits for the answer so the hold is gone before the process ends.
    bus_.call(call, QDBus::Block, callTimeoutMilliseconds);
}

}  // namespace tolvane::app
