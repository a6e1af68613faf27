/*
 * Checks parseRemoteControlSettings on argument lists. With only the program name it yields the
 * defaults: one port for control, server and HTTP, and the all-ones broadcast address. Options
 * given as a separate value or after "=" set these fields, and nodeConfig carries them into the
 * node's configuration. A missing or bad value returns an error string that names the option and
 * quotes the value.
 */
#include <gmock/gmock.h>

#include <vector>

#include "remote/RemoteControlSettings.h"

namespace tolvane::remote {
namespace {

// Lets each test pass a braced list of arguments; the result holds either the settings or the
// error text.
std::variant<RemoteControlSettings, std::string> parse(std::vector<const char*> arguments) {
    return parseRemoteControlSettings(arguments);
}

TEST(RemoteControlSettingsTest, OptionsSetThePortsAndTheBroadcastAddress) {
    const auto defaults = parse({"tolvane-player"});
    ASSERT_TRUE(std::holds_alternative<RemoteControlSettings>(defaults));
    const auto& d = std::get<RemoteControlSettings>(defaults);
    EXPECT_EQ(d.controlPort, 44188);
    EXPECT_EQ(d.serverPort, 44188);
    EXPECT_EQ(d.httpPort, 44188);
    EXPECT_EQ(d.broadcastAddress, "255.255.255.255");

    // "-platform xcb" is an unknown option and is passed over, and nothing after "--" is read, so
    // the "--control-port x" there neither errors nor overrides 45000.
    const auto parsed =
        parse({"tolvane-player", "--control-port", "45000", "-platform", "xcb",
               "--server-port=45001", "--http-port", "8080", "--broadcast-address=127.255.255.255",
               "--http-port", "8081", "--", "--control-port", "x"});
    ASSERT_TRUE(std::holds_alternative<RemoteControlSettings>(parsed))
        << std::get<std::string>(parsed);
    const auto& s = std::get<RemoteControlSettings>(parsed);
    EXPECT_EQ(s.controlPort, 45000);
    EXPECT_EQ(s.serverPort, 45001);
    EXPECT_EQ(s.httpPort, 8081);  // the later one
    EXPECT_EQ(s.broadcastAddress, "127.255.255.255");

    const auto config = s.nodeConfig();
    EXPECT_EQ(config.localPort, 45000);
    EXPECT_EQ(config.serverPort, 45001);
    EXPECT_EQ(config.httpPort, 8081);
    EXPECT_EQ(config.announcementPort, 48184);
    EXPECT_EQ(config.broadcastAddress, "127.255.255.255");
}

TEST(RemoteControlSettingsTest, BadValuesAreNamedInTheError) {
    struct Case {
        std::vector<const char*> arguments;
        std::string error;
    };
    // A port must be a whole number from 1 to 65535: 0, 65536, "-1", trailing letters and an empty
    // value after "=" are all refused. The address must be dotted IPv4, so "::1" fails too.
    const std::vector<Case> cases = {
        {{"p", "--control-port"}, "--control-port needs a value"},
        {{"p", "--http-port", "0"}, "--http-port needs a port number from 1 to 65535, not \"0\""},
        {{"p", "--server-port=65536"},
         "--server-port needs a port number from 1 to 65535, not \"65536\""},
        {{"p", "--control-port", "-1"},
         "--control-port needs a port number from 1 to 65535, not \"-1\""},
        {{"p", "--control-port", "44188x"},
         "--control-port needs a port number from 1 to 65535, not \"44188x\""},
        {{"p", "--http-port="}, "--http-port needs a port number from 1 to 65535, not \"\""},
        {{"p", "--broadcast-address", "broadcast"},
         "--broadcast-address needs an IPv4 address such as 255.255.255.255, not \"broadcast\""},
        {{"p", "--broadcast-address", "::1"},
         "--broadcast-address needs an IPv4 address such as 255.255.255.255, not \"::1\""},
    };
    for (const Case& c : cases) {
        const auto parsed = parse(c.arguments);
        // Stops at the first case that parses, showing the error it should have given.
        ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << c.error;
        EXPECT_EQ(std::get<std::string>(parsed), c.error);
    }
}

}  // namespace
}  // namespace tolvane::remote
