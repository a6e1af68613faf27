/*
 * Turns command-line arguments into remote-control settings, and those settings into the node's
 * configuration. Each argument is split at its first '=' into a name and a value. Names other than
 * the four options are skipped, and an option without '=' takes the next argument as its value.
 * The port options share one table of member pointers, so each is parsed and stored the same way;
 * the broadcast address is checked with inet_pton. The first bad option ends parsing with a
 * message, and options not given keep their defaults.
 */
#include "remote/RemoteControlSettings.h"

#include <arpa/inet.h>

#include <charconv>
#include <optional>
#include <string_view>

namespace tolvane::remote {

namespace {

// from_chars reads no sign or spaces, and stop != end rejects trailing text such as "80x". The
// range check rejects "0" and "70000"; a number too large for unsigned fails as an error.
std::optional<std::uint16_t> parsePort(std::string_view text) {
    unsigned value = 0;
    const auto* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end || value < 1 || value > 65535) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

// inet_pton with AF_INET accepts only the four-part dotted decimal form.
bool isIPv4Address(const std::string& text) {
    in_addr address{};
    return ::inet_pton(AF_INET, text.c_str(), &address) == 1;
}

std::string quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

}  // namespace

GQuorlinConfig RemoteControlSettings::nodeConfig() const {
    GQuorlinConfig config;
    config.localPort = controlPort;
    config.serverPort = serverPort;
    config.httpPort = httpPort;
    config.broadcastAddress = broadcastAddress;
    return config;
}

std::variant<RemoteControlSettings, std::string> parseRemoteControlSettings(
    std::span<const char* const> arguments) {
    struct PortOption {
        std::string_view name;
        std::uint16_t RemoteControlSettings::*field;
    };
    static constexpr PortOption kPortOptions[] = {
        {"--control-port", &RemoteControlSettings::controlPort},
        {"--server-port", &RemoteControlSettings::serverPort},
        {"--http-port", &RemoteControlSettings::httpPort},
    };
    constexpr std::string_view kBroadcastOption = "--broadcast-address";

    RemoteControlSettings settings;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        // Null entries in the array are skipped.
        if (!arguments[i]) {
            continue;
        }
        const std::string_view argument = arguments[i];
        if (argument == "--") {
            break;  // what follows is not for options
        }
        std::string_view name = argument;
        std::optional<std::string_view> value;
        // "--http-port=8080" gives the name "--http-port" and the value "8080". "--http-port="
        // gives an empty value, which parsePort rejects.
        if (const auto equals = argument.find('='); equals != std::string_view::npos) {
            name = argument.substr(0, equals);
            value = argument.substr(equals + 1);
        }
        const PortOption* port = nullptr;
        // The names are distinct, so at most one entry matches.
        for (const auto& option : kPortOptions) {
            if (name == option.name) {
                port = &option;
            }
        }
        if (!port && name != kBroadcastOption) {
            continue;
        }
        if (!value) {
            // For example, "--server-port" as the last argument returns "--server-port needs a
            // value".
            if (i + 1 >= arguments.size() || !arguments[i + 1]) {
                return std::string(name) + " needs a value";
            }
            // The value is consumed, so "--http-port --control-port" takes "--control-port" as the
            // port text and fails.
            value = arguments[++i];
        }
        if (port) {
            const auto number = parsePort(*value);
            if (!number) {
                return std::string(name) + " needs a port number from 1 to 65535, not " +
                       quoted(*value);
            }
            settings.*(port->field) = *number;
        } else {
            std::string address(*value);
            if (!isIPv4Address(address)) {
                return std::string(name) + " needs an IPv4 address such as 255.255.255.255, not " +
                       quoted(*value);
            }
            settings.broadcastAddress = std::move(address);
        }
    }
    return settings;
}

}  // namespace tolvane::remote
