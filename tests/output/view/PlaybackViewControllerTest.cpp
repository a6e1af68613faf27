/*
 * Tests PlaybackViewController on the ViewControllerTest fixture, which provides the scene view,
 * loader, store, server and queue, and steps the controller through refreshes. An empty show
 * stalls behind the identification overlay, a slide whose frame is ready plays, and a pending load
 * keeps the controller stalled with a progress label. The cases also check the refresh history's
 * bits, stepping through slides with wrap-around, the special tracks' effect on the scene and
 * dimming, and how the drawable size is truncated. Further cases cover output naming on the
 * server, resuming a stored state, when an output may sleep between refreshes, and the
 * identification text.
 */
#include <gmock/gmock.h>

#include <cmath>
#include <limits>

#include "output/view/ViewControllerFixture.h"

namespace tolvane::output::testing {
namespace {

TEST_F(ViewControllerTest, AnEmptyShowStallsBehindTheIdentificationScreen) {
    auto controller = makeController();
    refresh(*controller);
    EXPECT_EQ(controller->playbackState(), PlaybackState::stalled);
    EXPECT_TRUE(controller->views().sceneViewHidden);
    EXPECT_TRUE(controller->overlays().overlayVisible());
    EXPECT_EQ(controller->overlays().titleText(), "");
    EXPECT_EQ(controller->overlays().progressLabelText(), std::string());
    // Nothing was ever drawn in the scene view.
    EXPECT_EQ(sceneView->shown(), 0);

    // A click on an empty show goes nowhere.
    controller->goToNextSlide();
    refresh(*controller);
    EXPECT_EQ(controller->playbackState(), PlaybackState::stalled);
}

TEST_F(ViewControllerTest, ASlideWhoseFrameComesAtOncePlays) {
    auto controller = makeController(showRecord({{"a", {{"la", blankLayer()}}}}));
    refresh(*controller, 3);
    EXPECT_EQ(controller->playbackState(), PlaybackState::playing);
    EXPECT_FALSE(controller->views().sceneViewHidden);
    EXPECT_FALSE(controller->overlays().overlayVisible());
    EXPECT_GE(sceneView->shown(), 1);
}

TEST_F(ViewControllerTest, LoadingShowsTheLayerAndItsProgressThenPlays) {
    // The loader waits, so the controller stays stalled, showing the loading title with the
    // layer's name as progress label.
    loader->atOnce = false;
    auto controller =
        makeController(showRecord({{"a", {{"la", pictureLayer("p1.png", "Opening picture")}}}}));
    EXPECT_EQ(controller->playbackState(), PlaybackState::stalled);
    EXPECT_EQ(controller->overlays().titleText(), "Loading\u2026");
    EXPECT_EQ(controller->overlays().progressLabelText(), "Opening picture");
    EXPECT_TRUE(controller->overlays().progressVisible());
    EXPECT_TRUE(controller->overlays().overlayVisible());

    refresh(*controller, 2);
    EXPECT_FALSE(controller->playbackManager()->isLoading());
    EXPECT_FALSE(controller->overlays().progressVisible());
}

TEST_F(ViewControllerTest, RefreshesSkippedWhileLoadingLeaveTheHistoryAlone) {
    auto controller = makeController(showRecord({{"a", {{"la", blankLayer()}}}}));
    refresh(*controller, 3);
    // The still's one frame, then two updates without a new one.
    const auto history = controller->debugVSyncRefreshes();
    // The lowest three bits hold the latest refreshes, newest at bit 0: the frame, then two
    // refreshes without one, give 0b100.
    EXPECT_EQ(history & 0b111, 0b100u);

    // A new show that loads on a later turn: the refreshes meanwhile run no frame update.
    loader->atOnce = false;
    auto& manager = *controller->playbackManager();
    state::GScreenState next;
    next.compstate = showRecord({{"b", {{"lb", pictureLayer("p2.png")}}}});
    manager.apply(next, false);
    ASSERT_TRUE(manager.isLoading());
    // The show's change buys one frame update; after it, loading skips them.
    controller->vsync(queue.clock().now());
    // A refresh that runs a frame update shifts the history left by one; the first refresh after
    // apply does so with no new frame, and the next two leave it untouched.
    EXPECT_EQ(controller->debugVSyncRefreshes(), history << 1);
    controller->vsync(queue.clock().now());
    controller->vsync(queue.clock().now());
    EXPECT_EQ(controller->debugVSyncRefreshes(), history << 1);
}

TEST_F(ViewControllerTest, AClickStepsThroughTheSlidesAndWrapsAround) {
    auto controller =
        makeController(showRecord({{"a", {{"la", blankLayer()}}}, {"b", {{"lb", blankLayer()}}}}));
    refresh(*controller, 2);
    EXPECT_EQ(currentSlideID(*controller->playbackManager()), "a");
    controller->goToNextSlide();
    refresh(*controller, 2);
    EXPECT_EQ(currentSlideID(*controller->playbackManager()), "b");
    controller->goToNextSlide();
    refresh(*controller, 2);
    // Past the last slide the click returns to the first.
    EXPECT_EQ(currentSlideID(*controller->playbackManager()), "a");
}

TEST_F(ViewControllerTest, TracksDecideWhatShowsAndWhatDims) {
    auto controller = makeController(showRecord({{"a", {{"la", blankLayer()}}}}));
    refresh(*controller, 2);
    auto& manager = *controller->playbackManager();

    // The blank track hides the scene and the overlay and asks for dimming; the identification
    // track shows the overlay and keeps the screen from dimming.
    manager.setCurrentTrackID(model::SpecialTrack::blank);
    EXPECT_TRUE(controller->views().sceneViewHidden);
    EXPECT_FALSE(controller->overlays().overlayVisible());
    EXPECT_TRUE(controller->dimming().shouldDimScreenForBlankTrack);

    manager.setCurrentTrackID(model::SpecialTrack::id);
    EXPECT_TRUE(controller->views().sceneViewHidden);
    EXPECT_TRUE(controller->overlays().overlayVisible());
    EXPECT_FALSE(controller->dimming().shouldDimScreenForBlankTrack);
    EXPECT_TRUE(controller->dimming().shouldPreventDimScreenForIDTrack);

    manager.setCurrentTrackID(model::SpecialTrack::playback);
    // The scene shows again only after refreshes on the playback track.
    refresh(*controller, 2);
    EXPECT_FALSE(controller->views().sceneViewHidden);
    EXPECT_FALSE(controller->dimming().shouldPreventDimScreenForIDTrack);
}

TEST_F(ViewControllerTest, ReportsTheDrawableTheStackAndTheScreen) {
    auto controller = makeController();
    // The fixture's scene view is 1920 by 1080, rendered with OpenGL on HDMI-1.
    EXPECT_EQ(controller->renderingSize(), (std::vector<std::int64_t>{1920, 1080}));
    EXPECT_EQ(controller->renderStack(), "OpenGL");
    EXPECT_EQ(controller->directDisplayID(), "HDMI-1");

    sceneView->size = {0, 1080};
    EXPECT_TRUE(controller->renderingSize().empty());
    sceneView->size = {std::nan(""), 5};
    EXPECT_TRUE(controller->renderingSize().empty());
    sceneView->size = {99.9, 50.2};
    // Fractional sides truncate toward zero.
    EXPECT_EQ(controller->renderingSize(), (std::vector<std::int64_t>{99, 50}));

    windowed = true;
    // A windowed output reports no direct display.
    EXPECT_FALSE(controller->directDisplayID());
}

// Each side truncated toward zero; no size at all only for a side that is zero, subnormal,
// infinite or not a number.
TEST_F(ViewControllerTest, TheRenderingSizeTruncatesEachSideAndIsEmptyOnlyForAnUnusableOne) {
    auto controller = makeController();
    using Size = std::vector<std::int64_t>;
    const double infinity = std::numeric_limits<double>::infinity();
    const double subnormal = std::numeric_limits<double>::denorm_min();
    struct Case {
        double width;
        double height;
        Size expected;
    };
    // The smallest normal double is usable and truncates to 0, while the subnormal one below it
    // makes the size empty.
    const Case cases[] = {
        {1920, 1080, Size{1920, 1080}},
        {0.5, 1080, Size{0, 1080}},
        {1920, 0.999, Size{1920, 0}},
        {std::numeric_limits<double>::min(), 2.5, Size{0, 2}},  // the smallest normal number
        {1.0, 1.0, Size{1, 1}},
        {0, 1080, Size{}},
        {1920, subnormal, Size{}},
        {infinity, 1080, Size{}},
        {1920, std::nan(""), Size{}},
    };
    for (const Case& c : cases) {
        sceneView->size = {c.width, c.height};
        EXPECT_EQ(controller->renderingSize(), c.expected) << c.width << " x " << c.height;
    }
}

TEST_F(ViewControllerTest, OutputsTakeTheLowestFreeNumberAndLeaveTheServerWhenGone) {
    auto first = makeController();
    auto second = makeController();
    EXPECT_EQ(first->playbackManager()->localName(), "Mac");
    EXPECT_EQ(second->playbackManager()->localName(), "Mac#2");
    EXPECT_THAT(server.names(), ::testing::ElementsAre("Mac", "Mac#2"));

    // Removing the first output frees Mac, and the next output takes it rather than Mac#3.
    first.reset();
    EXPECT_THAT(server.names(), ::testing::ElementsAre("Mac#2"));
    auto third = makeController();
    EXPECT_EQ(third->playbackManager()->localName(), "Mac");
}

TEST_F(ViewControllerTest, AStoredStateIsResumedAfterTheCountdown) {
    state::GScreenState stored;
    stored.compstate = showRecord({{"a", {{"la", blankLayer()}}}});
    store->setState(stored, "Mac");
    auto controller = makeController();
    // A stored state for Mac sets a resume date as soon as the controller is built.
    EXPECT_TRUE(controller->resume().resumeDate());
    refresh(*controller, 60 * 7);
    // After the refreshes the server has resumed the state for Mac exactly once.
    EXPECT_EQ(server.resumed, std::vector<std::string>{"Mac"});
}

// An output whose refreshes cannot change its picture may sleep through them until it is told
// something: a still that plays, and the waiting screen of an output without a slide, but not
// while a countdown, a load or a slide's first frame is under way.
TEST_F(ViewControllerTest, AWaitingScreenAndAStillChangeOnlyWhenTold) {
    auto waiting = makeController();
    refresh(*waiting, 3);
    EXPECT_TRUE(waiting->changesOnlyWhenTold()) << "the waiting screen of an empty show";

    auto& manager = *waiting->playbackManager();
    loader->atOnce = false;
    state::GScreenState still;
    still.compstate = showRecord({{"a", {{"la", pictureLayer("p1.png")}}}});
    manager.apply(still, false);
    ASSERT_TRUE(manager.isLoading());
    // A pending load keeps the output awake.
    EXPECT_FALSE(waiting->changesOnlyWhenTold()) << "loading the slide's picture";
    refresh(*waiting, 3);
    ASSERT_EQ(waiting->playbackState(), PlaybackState::playing);
    EXPECT_TRUE(waiting->changesOnlyWhenTold()) << "the still, once up";

    // Back to an empty show: the waiting screen again, however long the still had played.
    state::GScreenState empty;
    empty.compstate = showRecord({});
    manager.apply(empty, false);
    refresh(*waiting, 3);
    EXPECT_EQ(waiting->playbackState(), PlaybackState::stalled);
    // However long the still had played, the empty show's waiting screen may sleep again.
    EXPECT_TRUE(waiting->changesOnlyWhenTold()) << "the waiting screen after a show";

    // An output counting down to a stored state's resume steps the countdown at its refreshes.
    state::GScreenState stored;
    stored.compstate = showRecord({{"b", {{"lb", blankLayer()}}}});
    // Stored under Mac#2, the name the second controller takes while the first still holds Mac.
    store->setState(stored, "Mac#2");
    auto resuming = makeController();
    refresh(*resuming, 3);
    EXPECT_FALSE(resuming->changesOnlyWhenTold()) << "counting down";
}

TEST_F(ViewControllerTest, TheIdentificationFollowsTheNode) {
    // The identification text is set but hidden while the server is not a node;
    // updateForUserDefaults picks up the change.
    server.node = false;
    auto controller = makeController();
    controller->viewWillAppear();
    EXPECT_EQ(controller->overlays().identificationText(), "Stage Left");
    EXPECT_FALSE(controller->overlays().identificationVisible());
    server.node = true;
    controller->updateForUserDefaults();
    EXPECT_TRUE(controller->overlays().identificationVisible());
}

}  // namespace
}  // namespace tolvane::output::testing
