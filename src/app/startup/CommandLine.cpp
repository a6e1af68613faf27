/*
 * Checks the command line before Qt sees it and works out which X display Qt will open.
 * readCommandLine() walks argv once, passing over the remote-control options and the options Qt
 * takes, and refuses anything else; only then are the remote-control values parsed. x11Target()
 * follows Qt's choice of platform and display, and missingX11SessionReason() connects to that
 * display to see whether an X server answers.
 */
#include "app/startup/CommandLine.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace tolvane::app {

namespace {

// These are names only. Each may be followed by its value as the next word or carry it after "=",
// and parseRemoteControlSettings checks the values.
constexpr std::array<std::string_view, 4> kRemoteControlOptions = {
    "--control-port", "--server-port", "--http-port", "--broadcast-address"};

// The options QGuiApplication, QApplication and the xcb platform read and take out of argv
// themselves; Qt accepts each with one dash or two.
constexpr std::array<std::string_view, 15> kQtOptionsWithValue = {
    "platform",      "platformpluginpath",
    "platformtheme", "plugin",
    "qmljsdebugger", "qwindowgeometry",
    "qwindowicon",   "qwindowtitle",
    "session",       "display",
    "geometry",      "name",
    "title",         "style",
    "stylesheet"};
constexpr std::array<std::string_view, 5> kQtFlags = {"reverse", "widgetcount", "nograb", "dograb",
                                                      "sync"};

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& names, std::string_view name) {
    for (std::string_view known : names) {
        if (known == name) {
            return true;
        }
    }
    return false;
}

// "-name" or "--name" without its dashes; none for anything that is not an option.
std::optional<std::string_view> qtOptionName(std::string_view argument) {
    // A lone "-" gives none, and "--" gives an empty name that matches no table.
    if (!argument.starts_with('-') || argument.size() < 2) {
        return std::nullopt;
    }
    argument.remove_prefix(argument.starts_with("--") ? 2 : 1);
    return argument;
}

std::string quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

// The value of the Qt option `name` given on the command line, else none.
std::optional<std::string> qtOptionValue(std::span<const char* const> arguments,
                                         std::string_view name) {
    std::optional<std::string> value;
    // The last occurrence wins: each match overwrites value and skips over the value word, so
    // "-display :1 -display :2" yields ":2".
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        if (!arguments[i]) {
            continue;
        }
        const auto option = qtOptionName(arguments[i]);
        if (option == name && i + 1 < arguments.size() && arguments[i + 1]) {
            value = arguments[++i];
        }
    }
    return value;
}

}  // namespace

CommandLineRequest readCommandLine(std::span<const char* const> arguments) {
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        if (!arguments[i]) {
            continue;
        }
        const std::string_view argument = arguments[i];
        // Help wins over every argument after it, but an earlier wrong argument is refused first.
        if (argument == "--help" || argument == "-h" || argument == "-help") {
            return ShowUsage{};
        }
        // For "--http-port=8080" the name is "--http-port". For "--http-port" alone the name
        // equals the argument, which means the value is the next word.
        const std::string_view name = argument.substr(0, argument.find('='));
        if (contains(kRemoteControlOptions, name)) {
            // The value is checked below; here it only must not be read as an option.
            if (name == argument) {
                // Skipping the next word keeps a value such as "8080" from being refused as an
                // unexpected argument; at the end of argv the loop simply ends.
                ++i;
            }
            continue;
        }
        const auto qtName = qtOptionName(name);
        // Qt options match with one dash or two, so "-display" and "--display" both pass through.
        if (qtName && contains(kQtOptionsWithValue, *qtName)) {
            if (name == argument) {
                ++i;
            }
            continue;
        }
        // A flag written with "=" is not accepted and falls through to the refusal below.
        if (qtName && contains(kQtFlags, *qtName) && name == argument) {
            continue;
        }
        // Any other word that starts with a dash is an unknown option; a word without one is a
        // positional argument, which the player does not take.
        if (qtName) {
            return RefuseArguments{"unknown option " + quoted(argument)};
        }
        return RefuseArguments{"unexpected argument " + quoted(argument) +
                               ": the player takes options only"};
    }
    // Reached only when every word passed the scan; an error in the values comes back as the
    // refusal reason.
    auto settings = remote::parseRemoteControlSettings(arguments);
    if (auto* error = std::get_if<std::string>(&settings)) {
        return RefuseArguments{std::move(*error)};
    }
    return RunPlayer{std::get<remote::RemoteControlSettings>(std::move(settings))};
}

std::string usageText(const std::string& program) {
    return "Usage: " + program +
           " [options]\n"
           "\n"
           "Plays, full screen on every display of this X11 session, what a remote controller\n"
           "on the local network tells it to play.\n"
           "\n"
           "Options:\n"
           "  --control-port PORT        UDP port of the control protocol (default 44188)\n"
           "  --http-port PORT           TCP port of the HTTP server and status page\n"
           "                             (default 44188)\n"
           "  --server-port PORT         UDP port the start-up scan is sent to (default 44188)\n"
           "  --broadcast-address ADDR   IPv4 address of the announcements and the scan\n"
           "                             (default 255.255.255.255)\n"
           "  -h, --help                 show this text and exit\n"
           "\n"
           "Qt's own options, such as -display :1 or -platform xcb, are passed to Qt.\n"
           "Settings are kept in $XDG_CONFIG_HOME/Tolvane Player/defaults.ini\n"
           "(~/.config/Tolvane Player/defaults.ini when XDG_CONFIG_HOME is not set).\n";
}

X11Target x11Target(std::span<const char* const> arguments) {
    X11Target target;
    std::optional<std::string> platform = qtOptionValue(arguments, "platform");
    if (!platform) {
        if (const char* fromEnvironment = std::getenv("QT_QPA_PLATFORM")) {
            platform = fromEnvironment;
        }
    }
    // An explicit -platform beats QT_QPA_PLATFORM, and an empty text leaves usesX11 true.
    // Otherwise the platform counts as X11 when any ';'-separated entry starts with "xcb":
    // "wayland;xcb" does, "wayland" does not.
    if (platform && !platform->empty()) {
        // A list of platforms to try in turn; the player only runs on X11.
        target.usesX11 = false;
        std::string_view rest = *platform;
        while (!rest.empty()) {
            const std::string_view candidate = rest.substr(0, rest.find(';'));
            target.usesX11 = target.usesX11 || candidate.starts_with("xcb");
            // Removes the entry and its separator; min() stops at the end when the last entry has
            // no ';' after it.
            rest.remove_prefix(std::min(rest.size(), candidate.size() + 1));
        }
    }
    // The display follows the same order: -display, then $DISPLAY; otherwise it stays empty.
    if (auto display = qtOptionValue(arguments, "display")) {
        target.displayName = std::move(*display);
    } else if (const char* fromEnvironment = std::getenv("DISPLAY")) {
        target.displayName = fromEnvironment;
    }
    return target;
}

std::string missingX11SessionReason(const X11Target& target) {
    if (!target.usesX11) {
        return {};
    }
    const std::string prefix = "The player needs an X11 session to show its outputs on: ";
    if (target.displayName.empty()) {
        return prefix + "DISPLAY is not set. Start it in a desktop session, or set DISPLAY.";
    }
    xcb_connection_t* connection = xcb_connect(target.displayName.c_str(), nullptr);
    // xcb_connect returns a connection object even when it fails, so the error is read from that
    // object, and the object is disconnected in both cases.
    const bool failed = xcb_connection_has_error(connection) != 0;
    xcb_disconnect(connection);
    if (failed) {
        return prefix + "the X server at DISPLAY=" + target.displayName + " does not answer.";
    }
    return {};
}

}  // namespace tolvane::app
