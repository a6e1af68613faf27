#include <gmock/gmock.h>
#include <signal.h>

#include <filesystem>
#include <string_view>

#include "PlayerProcess.h"
#include "state/StateTestSupport.h"

// The program as someone first meets it at a terminal: asking for its options, mistyping one,
// or starting it where there is no X11 session.

extern char** environ;

namespace tolvane::e2e {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

// Ends in moments; bounds a hung program, not a speed test.
constexpr auto kExitTimeout = 60s;

// The parent's environment without a display: the player must not find one.
std::vector<std::string> environmentWithoutDisplay() {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text = *entry;
        if (!text.starts_with("DISPLAY=") && !text.starts_with("WAYLAND_DISPLAY=") &&
            !text.starts_with("QT_QPA_PLATFORM=")) {
            environment.emplace_back(text);
        }
    }
    environment.push_back("QT_QPA_PLATFORM=xcb");
    return environment;
}

// A display name no X server answers on.
std::string deadDisplay() {
    for (int number = 990;; --number) {
        if (!std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number))) {
            return ":" + std::to_string(number);
        }
    }
}

struct Outcome {
    std::optional<int> exitCode;
    std::string printed;
};

Outcome runPlayer(const std::vector<std::string>& arguments,
                  const std::vector<std::string>& environment) {
    const state::testing::TempFolder folder;
    PlayerProcess player;
    const auto log = folder.path() / "player.log";
    const std::string failure = player.start(TOLVANE_PLAYER_PATH, arguments, environment, log);
    EXPECT_EQ(failure, "");
    const auto ending = player.waitForExit(kExitTimeout);
    if (!ending) {
        player.stop(SIGKILL, kExitTimeout);
        ADD_FAILURE() << "still running with arguments " << ::testing::PrintToString(arguments);
        return {std::nullopt, player.log()};
    }
    return {ending->exitCode, player.log()};
}

TEST(CommandLineTest, HelpPrintsTheOptionsAndUnknownArgumentsAreRefused) {
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        std::string printed;
    };
    const std::vector<Case> cases = {
        {{"--help"}, 0, "--control-port PORT"},
        {{"-h"}, 0, "--broadcast-address ADDR"},
        // Qt's own options go to Qt.
        {{"-platform", "xcb", "-display", ":5", "--help"}, 0, "--http-port PORT"},
        {{"--bogus"}, 2, "unknown option \"--bogus\" (see --help)"},
        {{"--control-port=45000", "-v"}, 2, "unknown option \"-v\""},
        {{"show.mov"}, 2, "unexpected argument \"show.mov\""},
        {{"--http-port", "0"}, 2, "--http-port needs a port number from 1 to 65535, not \"0\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        // None of these gets as far as a display: there is none.
        const Outcome result = runPlayer(c.arguments, environmentWithoutDisplay());
        EXPECT_EQ(result.exitCode, std::optional<int>(c.exitCode)) << result.printed;
        EXPECT_THAT(result.printed, HasSubstr(c.printed));
    }
    const Outcome help = runPlayer({"--help"}, environmentWithoutDisplay());
    for (const char* option :
         {"--control-port", "--http-port", "--server-port", "--broadcast-address", "--help"}) {
        EXPECT_THAT(help.printed, HasSubstr(option));
    }
}

TEST(CommandLineTest, WithoutAnX11SessionItSaysSoAndEnds) {
    std::vector<std::string> unreachable = environmentWithoutDisplay();
    unreachable.push_back("DISPLAY=" + deadDisplay());
    for (const auto& environment : {environmentWithoutDisplay(), unreachable}) {
        const Outcome result = runPlayer({}, environment);
        ASSERT_TRUE(result.exitCode) << "ended by a signal; it printed:\n" << result.printed;
        EXPECT_NE(*result.exitCode, 0);
        EXPECT_THAT(result.printed, HasSubstr("needs an X11 session"));
        EXPECT_THAT(result.printed, Not(HasSubstr("Reinstalling")));
    }
}

}  // namespace
}  // namespace tolvane::e2e
