// What a technician reads when another program holds one of the player's ports: which service
// is missing on the waiting screen, and the port, protocol and reason in the log.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QTcpServer>
#include <memory>
#include <string>

#include "WholeProgram.h"
#include "base/Log.h"
#include "output/overlay/PlayerOverlays.h"
#include "output/view/PlaybackWindowContent.h"

namespace tolvane::app {
namespace {

using testing::waitMilliseconds;
using testing::WholeProgram;

// Holds a UDP port on every address, as another program would; -1 when it could not.
int holdUdpPort(std::uint16_t port) {
    const int udp = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(udp, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(udp);
        return -1;
    }
    return udp;
}

class PortNotices : public WholeProgram {
  protected:
    static std::string optionsHint() { return front()->controller().overlays().optionsHint(); }
    static bool hintSays(const std::string& text) {
        return optionsHint().find(text) != std::string::npos;
    }
};

TEST_F(PortNotices, TheWaitingScreenNamesTheServiceThatCouldNotOpenItsPort) {
    const std::string tcpFailure =
        "Failed opening port " + std::to_string(settings.httpPort) + " (TCP, IPv4)";
    const std::string udpFailure =
        "Failed opening port " + std::to_string(settings.controlPort) + " (UDP, IPv4)";

    // Only the HTTP port is taken: controllers still reach the player over the control port.
    {
        auto heldTcp = std::make_unique<QTcpServer>();
        ASSERT_TRUE(heldTcp->listen(QHostAddress::AnyIPv4, settings.httpPort));
        const int status = runProgram([&] {
            EXPECT_TRUE(QTest::qWaitFor([&] { return hintSays(tcpFailure); }, waitMilliseconds))
                << optionsHint();
            EXPECT_TRUE(hintSays("HTTP server unavailable:\n" + tcpFailure)) << optionsHint();
            EXPECT_FALSE(hintSays("Remote control unavailable")) << optionsHint();
            EXPECT_FALSE(hintSays(udpFailure)) << optionsHint();
        });
        EXPECT_EQ(status, 0);
    }

    // Only the control port is taken: no controller can drive the player, whatever HTTP does.
    const int heldUdp = holdUdpPort(settings.controlPort);
    ASSERT_GE(heldUdp, 0);
    const int status = runProgram([&] {
        EXPECT_TRUE(QTest::qWaitFor([&] { return hintSays(udpFailure); }, waitMilliseconds))
            << optionsHint();
        EXPECT_TRUE(hintSays("Remote control unavailable:\n" + udpFailure)) << optionsHint();
        EXPECT_FALSE(hintSays("HTTP server unavailable")) << optionsHint();
    });
    ::close(heldUdp);
    EXPECT_EQ(status, 0);
}

TEST_F(PortNotices, ATakenControlPortIsLoggedWithItsNumberProtocolAndReason) {
    const int heldUdp = holdUdpPort(settings.controlPort);
    ASSERT_GE(heldUdp, 0);
    base::ScopedLogCapture log;
    const int status = runProgram([] {});
    ::close(heldUdp);
    EXPECT_EQ(status, 0);
    const std::string expected = "Failed opening port " + std::to_string(settings.controlPort) +
                                 " (UDP, IPv4): Address already in use";
    bool found = false;
    for (const std::string& line : log.traces()) {
        found = found || line == expected;
        // Words of another system's API mean nothing to whoever reads this log.
        EXPECT_EQ(line.find("CFSocket"), std::string::npos) << line;
    }
    EXPECT_TRUE(found) << "no trace line \"" << expected << "\"";
}

}  // namespace
}  // namespace tolvane::app
