#include "app/startup/SessionBusScreenSaverHold.h"

#include <QDBusMessage>
#include <QString>

#include "base/DisplayName.h"

namespace tolvane::app {

namespace {
// A desktop that does not answer must not hold up the launch or the exit for long.
constexpr int callTimeoutMilliseconds = 3000;
}  // namespace

SessionBusScreenSaverHold::SessionBusScreenSaverHold(QDBusConnection bus) : bus_(std::move(bus)) {}

SessionBusScreenSaverHold::~SessionBusScreenSaverHold() {
    release();
}

bool SessionBusScreenSaverHold::acquire() {
    if (cookie_) {
        return true;
    }
    if (!bus_.isConnected()) {
        return false;
    }
    const QString name = QString::fromUtf8(base::displayName());
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, "Inhibit");
    call << name << name;
    const QDBusMessage reply = bus_.call(call, QDBus::Block, callTimeoutMilliseconds);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != "u") {
        return false;
    }
    cookie_ = reply.arguments().front().value<std::uint32_t>();
    return true;
}

void SessionBusScreenSaverHold::release() {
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
