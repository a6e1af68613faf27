#include <gmock/gmock.h>
#include <signal.h>

#include <QCoreApplication>

#include "PlayerFixture.h"
#include "StoredPlayerStates.h"
#include "XDisplayProbe.h"
#include "app/ScreenSaverStandIn.h"
#include "wire/Message.h"

// A venue's system stops the player with SIGTERM at the end of the day: it leaves the room as
// it found it, and keeps the show for the next start.

namespace tolvane::e2e {
namespace {

using namespace std::chrono_literals;

// Xvfb's one output, which the left monitor shows.
constexpr const char* kXvfbOutput = "screen";

class ShutdownTest : public PlayerFixture {
  protected:
    void SetUp() override {
        PlayerFixture::SetUp();
        // The screen saver stand-in answers from this process's event loop.
        static int argc = 1;
        static char name[] = "e2e_tests";
        static char* argv[] = {name, nullptr};
        application_ = std::make_unique<QCoreApplication>(argc, argv);
    }
    void TearDown() override {
        PlayerFixture::TearDown();
        screenSaver_.reset();
        application_.reset();
    }

    // waitUntil, serving the stand-in meanwhile: the player waits for its answers.
    static bool waitServing(const std::function<bool()>& done,
                            std::chrono::milliseconds timeout = kStartTimeout) {
        return waitUntil(
            [&] {
                QCoreApplication::processEvents();
                return done();
            },
            timeout);
    }

    std::optional<XDisplayProbe::Mode> currentModeOfTheOutput(const XDisplayProbe& probe) {
        for (const auto& output : probe.outputs()) {
            if (output.name == kXvfbOutput) {
                return output.current;
            }
        }
        return std::nullopt;
    }

    std::unique_ptr<QCoreApplication> application_;
    std::unique_ptr<app::testing::ScreenSaverStandIn> screenSaver_;
};

TEST_F(ShutdownTest, TerminationSavesTheStatePutsTheDisplayModeBackAndLetsTheScreenSleep) {
    ASSERT_TRUE(addSecondDisplayMode());
    const XDisplayProbe probe(xvfb_->displayName());
    ASSERT_TRUE(probe.isConnected());
    const auto original = currentModeOfTheOutput(probe);
    ASSERT_TRUE(original);
    ASSERT_NE(original->name, kSecondModeName);
    screenSaver_ = std::make_unique<app::testing::ScreenSaverStandIn>(bus_.address());
    ASSERT_TRUE(screenSaver_->ready());

    ASSERT_EQ(startPlayer(), "");
    ASSERT_TRUE(waitServing([&] { return !screenSaver_->calls().empty(); }))
        << "the player never asked the screen saver to hold off";
    ASSERT_EQ(screenSaver_->calls()[0].member, "Inhibit");
    const auto info = scanForBothOutputs();
    ASSERT_TRUE(info) << "no announcement listed two presenting outputs";

    // The controller switches the output that offers the second mode to it.
    std::optional<std::string> switched;
    std::optional<state::DisplayMode> secondMode;
    for (const auto& [name, screen] : info->screens) {
        for (const auto& mode : screen.availableModes.value_or(std::vector<state::DisplayMode>{})) {
            if (mode.pixelWidth == 1280 && mode.pixelHeight == 720) {
                switched = name;
                secondMode = mode;
            }
        }
    }
    ASSERT_TRUE(switched) << "no output offered the second mode";
    state::GMultiScreenState change;
    change.ids[info->guid].insert(*switched);
    change.state.displayMode = secondMode;
    controller_.send(wire::Message::setState({change}));
    ASSERT_TRUE(waitUntil([&] {
        const auto current = currentModeOfTheOutput(probe);
        return current && current->name == kSecondModeName;
    })) << "the output never switched to the mode the controller asked for";

    // A last change just before the end, which only the save at the end is sure to keep.
    ASSERT_TRUE(muteBothOutputs(*info)) << "the outputs did not take the controller's state";
    ::kill(player_.pid(), SIGTERM);
    ASSERT_TRUE(waitServing([&] { return !player_.isRunning(); }, kStopTimeout))
        << "the player did not end after SIGTERM";
    ASSERT_TRUE(player_.ending());
    EXPECT_EQ(player_.ending()->exitCode, std::optional<int>(0))
        << "ended by signal " << player_.ending()->signal.value_or(0);

    const auto current = currentModeOfTheOutput(probe);
    ASSERT_TRUE(current);
    EXPECT_EQ(current->name, original->name) << "the display mode was not put back";

    // Calls made while the player ended are served now, before they are counted.
    waitServing([&] { return screenSaver_->calls().size() >= 2; }, kStopTimeout);
    ASSERT_EQ(screenSaver_->calls().size(), 2u);
    EXPECT_EQ(screenSaver_->calls()[1].member, "UnInhibit");
    EXPECT_EQ(screenSaver_->calls()[1].cookie, screenSaver_->calls()[0].cookie);

    const StoredPlayerStates stored = readStoredPlayerStates(folder_.path());
    EXPECT_THAT(stored.corrupt, ::testing::IsEmpty());
    ASSERT_EQ(stored.states.size(), 2u);
    for (const auto& [name, state] : stored.states) {
        SCOPED_TRACE(name);
        EXPECT_EQ(state.mute, std::optional<bool>(true));
    }
    ASSERT_TRUE(stored.states.contains(*switched));
    EXPECT_EQ(stored.states.at(*switched).displayMode, secondMode)
        << "the output's stored state lost the mode, which a restart puts on again";
}

}  // namespace
}  // namespace tolvane::e2e
