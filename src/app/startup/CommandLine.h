#pragma once

#include <span>
#include <string>
#include <variant>

#include "remote/RemoteControlSettings.h"

namespace tolvane::app {

// What the command line asks for: the player on the given remote-control settings, the usage
// text, or nothing at all because an argument is wrong.
struct RunPlayer {
    remote::RemoteControlSettings settings;
};
struct ShowUsage {};
struct RefuseArguments {
    std::string reason;  // one line naming the argument
};
using CommandLineRequest = std::variant<RunPlayer, ShowUsage, RefuseArguments>;

// The exit status for a command line that was refused.
inline constexpr int kRefusedArgumentsExitStatus = 2;
// The exit status when there is no X11 session to show the players on.
inline constexpr int kNoDisplayExitStatus = 1;

// Reads the whole command line (argv[0] first). The program's own options are the
// remote-control ones and "--help" ("-h"); the options Qt reads itself ("-platform xcb",
// "-display :1", ...) pass through; anything else is refused, so that a mistyped option never
// starts a player on settings nobody asked for.
CommandLineRequest readCommandLine(std::span<const char* const> arguments);

// The text "--help" prints; `program` is how the program was called.
std::string usageText(const std::string& program);

// The X display a Qt application made from these arguments and this environment would open:
// its name (empty for the default one), or none when Qt is told to use another platform.
struct X11Target {
    bool usesX11 = true;
    std::string displayName;  // from "-display", else $DISPLAY
};
X11Target x11Target(std::span<const char* const> arguments);

// Why the player cannot show anything on `target`, or an empty text when the X server answers.
std::string missingX11SessionReason(const X11Target& target);

}  // namespace tolvane::app
