#include <gmock/gmock.h>

#include "output/view/ViewControllerFixture.h"

// An output over a still may stop asking for refreshes, but not while its diagnostics show:
// their refresh history and clock change at every refresh, and a line that stood still would
// tell the person reading it the wrong thing.

namespace tolvane::output::testing {
namespace {

class DiagnosticsKeepOutputAwake : public ViewControllerTest {
  protected:
    void showDiagnostics(std::optional<state::PlaybackDiagnosticOverlay> overlay) {
        state::PlaybackDefaults defaults;
        defaults.diagnosticOverlay = overlay;
        environment->setPlaybackDefaults(defaults);
        queue.runUntilIdle();
    }
};

TEST_F(DiagnosticsKeepOutputAwake, AStillMaySleepOnlyWhileNoDiagnosticLineShows) {
    auto controller = makeController(showRecord({{"a", {{"la", blankLayer()}}}}));
    // A controller's state: no countdown to resume.
    controller->controllerStateWillApply();
    refresh(*controller, 3);
    ASSERT_EQ(controller->playbackState(), PlaybackState::playing);
    ASSERT_TRUE(controller->changesOnlyWhenTold()) << "a still with nothing else to do";

    state::PlaybackDiagnosticOverlay vsyncOnly;
    vsyncOnly.vsyncRefresh = true;
    showDiagnostics(vsyncOnly);
    EXPECT_FALSE(controller->changesOnlyWhenTold());
    // Each refresh writes a line of its own, though the picture stays the same.
    std::vector<std::string> lines;
    for (int i = 0; i < 3; ++i) {
        refresh(*controller);
        EXPECT_FALSE(controller->changesOnlyWhenTold()) << "refresh " << i;
        lines.push_back(controller->overlays().diagnosticText());
    }
    EXPECT_THAT(lines, ::testing::Each(::testing::StartsWith("• V-Sync Refresh: ")));
    EXPECT_NE(lines[0], lines[1]);
    EXPECT_NE(lines[1], lines[2]);

    // Without them the still may sleep again.
    showDiagnostics(std::nullopt);
    refresh(*controller, 2);
    EXPECT_EQ(controller->overlays().diagnosticText(), "");
    EXPECT_TRUE(controller->changesOnlyWhenTold());
}

}  // namespace
}  // namespace tolvane::output::testing
