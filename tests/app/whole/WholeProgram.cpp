/*
 * Helpers for the whole-program tests: a port chooser that keeps a port only if it binds for both
 * loopback TCP and UDP on any address, a maker of one-colour PNG pictures, and a way to reach the
 * Settings tab through the player's key and the tab bar.
 */
#include "WholeProgram.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QBuffer>
#include <QTcpServer>

#include "app/panels/MoreViewController.h"
#include "app/panels/PlaybackTabBarController.h"

namespace tolvane::app::testing {

// A port nobody uses on loopback now, for TCP and UDP alike.
std::uint16_t freePort() {
    // Each pass lets the system pick a TCP port, then keeps it only if UDP can bind it too. The
    // function returns 0 only when loopback TCP cannot listen at all. The probe closes at the end
    // of the pass, so the returned port is unbound again.
    for (;;) {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0)) {
            return 0;
        }
        const std::uint16_t port = probe.serverPort();
        const int udp = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        const bool free = ::bind(udp, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(udp);
        if (free) {
            return port;
        }
    }
}

QByteArray pictureOf(Qt::GlobalColor colour) {
    // The picture is 320 by 180 pixels and is encoded into memory through a QBuffer, with no file
    // on disk.
    QImage picture(320, 180, QImage::Format_RGB32);
    picture.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return bytes;
}

MoreViewController* WholeProgram::openSettingsTab() {
    // Ctrl+Comma opens the preferences, and tab index 0 is taken as Settings. Null comes back when
    // either panel is not visible.
    pressOnPlayer(Qt::Key_Comma, Qt::ControlModifier);
    auto* tabs = shown<PlaybackTabBarController>();
    if (!tabs) {
        return nullptr;
    }
    tabs->setCurrentIndex(0);
    return shown<MoreViewController>();
}

}  // namespace tolvane::app::testing
