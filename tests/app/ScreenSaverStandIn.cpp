/*
 * Serves the screen saver object on a private D-Bus connection. It answers Inhibit with increasing
 * cookies and UnInhibit with an empty reply, recording each answered call in order. ready() is
 * false if connecting, registering the object or claiming the service name fails. Unregistering
 * and disconnecting happen by the same connection name on destruction.
 */
#include "ScreenSaverStandIn.h"

#include <QDBusMessage>

#include "app/startup/SessionBusScreenSaverHold.h"

namespace tolvane::app::testing {

ScreenSaverStandIn::ScreenSaverStandIn(const std::string& busAddress)
    : bus_(QDBusConnection::connectToBus(QString::fromStdString(busAddress),
                                         QStringLiteral("screen-saver-stand-in"))) {
    // Short-circuit order: nothing is registered on a failed connection, and the name is claimed
    // only once the object is there to answer.
    ready_ = bus_.isConnected() &&
             bus_.registerVirtualObject(SessionBusScreenSaverHold::path, this) &&
             bus_.registerService(SessionBusScreenSaverHold::service);
}

ScreenSaverStandIn::~ScreenSaverStandIn() {
    bus_.unregisterObject(SessionBusScreenSaverHold::path);
    QDBusConnection::disconnectFromBus(QStringLiteral("screen-saver-stand-in"));
}

bool ScreenSaverStandIn::handleMessage(const QDBusMessage& message,
                                       const QDBusConnection& connection) {
    if (message.interface() != QLatin1String(SessionBusScreenSaverHold::interface)) {
        return false;
    }
    if (message.member() == QLatin1String("Inhibit") && message.signature() == "ss") {
        // The first Inhibit gets 41, the next 42.
        const std::uint32_t cookie = nextCookie_++;
        calls_.push_back({message.member(), cookie});
        connection.send(message.createReply(QVariant::fromValue(uint(cookie))));
        return true;
    }
    // The signature check guarantees one uint argument, so front() is never taken on an empty
    // list.
    if (message.member() == QLatin1String("UnInhibit") && message.signature() == "u") {
        calls_.push_back({message.member(), message.arguments().front().toUInt()});
        connection.send(message.createReply());
        return true;
    }
    // Other members, and calls with other signatures, are left unanswered.
    return false;
}

// No introspection data is offered; only handleMessage answers.
QString ScreenSaverStandIn::introspect(const QString&) const {
    return {};
}

}  // namespace tolvane::app::testing
