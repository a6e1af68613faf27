// The diagnostic state line of an output held still: paused (which only the program itself
// does) and frozen (which a controller does by its state's "playing") are told apart.
#include <gtest/gtest.h>

#include <QTest>
#include <string>

#include "WholeProgram.h"
#include "playback/PlaybackEnvironment.h"
#include "remote/TestController.h"
#include "state/GScreenState.h"
#include "state/GSubInfo.h"
#include "wire/Message.h"

namespace tolvane::app::testing {
namespace {

class DiagnosticStateLine : public WholeProgram {
  protected:
    void TearDown() override {
        // The environment outlives the program in this process.
        playback::PlaybackEnvironment::shared().setPlaybackDefaults(std::nullopt);
        WholeProgram::TearDown();
    }

    // A controller's state for the first output, playing or frozen, over the control port.
    void sendPlaying(bool playing) {
        state::GScreenState screen;
        screen.playing = playing;
        controller.send(wire::Message::stateUpdate({{"Mac", screen}}));
    }

    // The controller's defaults with the state line of the diagnostics on.
    void showStateLine() {
        state::GSubInfo sub;
        sub.defaults.emplace();
        sub.defaults->diagnosticOverlay.emplace();
        sub.defaults->diagnosticOverlay->playbackState = true;
        controller.send(wire::Message::sub(sub));
    }

    remote::testing::TestController controller;
};

TEST_F(DiagnosticStateLine, SaysPausedOrFrozenAsTheOutputIsHeld) {
    const int status = runProgram([&] {
        controller.aimAt(settings.controlPort);
        showStateLine();
        const auto& overlays = front()->controller().overlays();
        const auto lineIs = [&](const std::string& line) {
            return QTest::qWaitFor([&] { return overlays.diagnosticText() == line; },
                                   waitMilliseconds);
        };
        // A fresh output without a show stalls on its waiting screen.
        ASSERT_TRUE(lineIs("• State: stalled")) << overlays.diagnosticText();

        struct Step {
            const char* what;
            bool paused, frozen;
            const char* line;
        };
        const Step steps[] = {
            {"paused, not frozen", true, false, "• State: paused"},
            {"neither", false, false, "• State: stalled"},
            {"frozen, not paused", false, true, "• State: frozen"},
            {"both", true, true, "• State: paused"},
            {"frozen again", false, true, "• State: frozen"},
            {"neither again", false, false, "• State: stalled"},
        };
        for (const Step& step : steps) {
            manager().setPaused(step.paused);
            if (manager().isFrozen() != step.frozen) {
                sendPlaying(!step.frozen);
                ASSERT_TRUE(QTest::qWaitFor([&] { return manager().isFrozen() == step.frozen; },
                                            waitMilliseconds))
                    << step.what << ": the controller's state did not arrive";
            }
            EXPECT_TRUE(lineIs(step.line)) << step.what << ": " << overlays.diagnosticText();
        }
    });
    EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace tolvane::app::testing
