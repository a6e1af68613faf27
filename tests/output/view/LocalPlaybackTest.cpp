/*
 * Tests playLocally, which plays a slide chosen on this machine in an output built by
 * makeLocalPlayer. The local settings in the defaults (loop, orientation, resizing mode, mute)
 * take precedence over the slide's own values in the manager's composition and player info, and
 * the result is written to the store under the output's local name. Passing nullopt empties the
 * show and removes the stored state and the controller's playback defaults. A new choice cancels
 * only the download its own output started.
 */
#include <gmock/gmock.h>

#include "model/Composition.h"
#include "model/Layer.h"
#include "model/Slide.h"
#include "output/view/ViewControllerFixture.h"

namespace tolvane::output::testing {
namespace {

class LocalPlaybackTest : public ViewControllerTest {
  protected:
    // Each call makes a new local player whose manager gets its own tag, which is how two outputs
    // are told apart.
    std::shared_ptr<PlaybackViewController> player() {
        return makeLocalPlayer([this](int tag) { return makeManager({}, tag); });
    }

    // An image slide whose media, p1.png, arrives at once when the loader answers at once; loop is
    // the slide's own setting.
    static model::SlideData_v1 picture(bool loop) {
        auto slide = model::makeSlideData(model::LayerKind::imageFile, "Poster", "chosen");
        slide.mediaIdentifier = "p1.png";
        slide.loop = loop;
        return slide;
    }
};

TEST_F(LocalPlaybackTest, TheLocalSettingsWinOverTheChoiceAndAreStored) {
    // Local loop off beats the slide's loop on, so the layer ends on its last frame.
    defaults->set("localLoop", false);
    defaults->set("localOrientation", std::int64_t{1});
    defaults->set("localResizingMode", std::int64_t{2});
    defaults->set("localMute", true);
    auto controller = player();
    controller->playLocally(picture(true));
    queue.runUntilIdle();

    auto& manager = *controller->playbackManager();
    const auto& slides = manager.composition()->slides();
    ASSERT_EQ(slides.size(), 1u);
    const auto layer = slides.front()->baseLayer(std::nullopt);
    ASSERT_TRUE(layer);
    EXPECT_EQ(layer->ending(), model::LayerEnding::showLastFrame);
    EXPECT_EQ(manager.playerInfo().orientation, model::ImageOrientation::upMirrored);
    EXPECT_EQ(manager.playerInfo().fillMode, model::FillMode::stretchFill);
    EXPECT_TRUE(manager.mute());
    // Mute reaches the frame source as a volume of zero.
    EXPECT_EQ(manager.compositionFrameSource()->volume(), 0.0f);

    // Stored under Mac, the name of the first output.
    const auto stored = store->state("Mac");
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->compstate);
    EXPECT_EQ(stored->orient, model::OrientationOptions{1});
    EXPECT_EQ(stored->fillMode, model::FillMode::stretchFill);
    EXPECT_EQ(stored->mute, true);
    EXPECT_EQ(stored->playing, true);
    // A local playback stores no screen ID.
    EXPECT_FALSE(stored->screenID);
}

TEST_F(LocalPlaybackTest, OrientationAndFillModeFollowTheTable) {
    struct Case {
        std::int64_t orientation;
        model::ImageOrientation shown;
        std::int64_t storedBits;
        std::int64_t resizing;
        model::FillMode fill;
    };
    // In this table orientation 12 shows down but is stored as 3, while 8 and 4 are stored as
    // given; resizing 1 gives aspectFill, and 0 as well as the out-of-range 7 and -1 give
    // aspectFit.
    for (const Case c :
         {Case{0, model::ImageOrientation::up, 0, 0, model::FillMode::aspectFit},
          Case{12, model::ImageOrientation::down, 3, 1, model::FillMode::aspectFill},
          Case{8, model::ImageOrientation::left, 8, 7, model::FillMode::aspectFit},
          Case{4, model::ImageOrientation::right, 4, -1, model::FillMode::aspectFit}}) {
        SCOPED_TRACE(c.orientation);
        defaults->set("localOrientation", c.orientation);
        defaults->set("localResizingMode", c.resizing);
        auto controller = player();
        controller->playLocally(picture(false));
        EXPECT_EQ(controller->playbackManager()->playerInfo().orientation, c.shown);
        EXPECT_EQ(controller->playbackManager()->playerInfo().fillMode, c.fill);
        EXPECT_EQ(store->state("Mac")->orient, model::OrientationOptions{c.storedBits});
    }
}

TEST_F(LocalPlaybackTest, AResetEmptiesTheShowForgetsTheStateAndTheControllersDefaults) {
    auto controller = player();
    controller->playLocally(picture(false));
    ASSERT_TRUE(store->state("Mac"));
    // Playback defaults are set first so the reset can be seen to remove them.
    environment->setPlaybackDefaults(state::PlaybackDefaults{});

    controller->playLocally(std::nullopt);
    queue.runUntilIdle();
    EXPECT_TRUE(controller->playbackManager()->composition()->slides().empty());
    EXPECT_FALSE(store->state("Mac"));
    EXPECT_FALSE(environment->playbackDefaults());
    refresh(*controller);
    // With the show empty, the next refresh stalls.
    EXPECT_EQ(controller->playbackState(), PlaybackState::stalled);
}

TEST_F(LocalPlaybackTest, AChoiceCancelsOnlyThisOutputsDownload) {
    // The loader no longer answers at once, so both downloads stay pending.
    loader->atOnce = false;
    // Runs once with a reset and once with a new slide as the first output's next choice.
    for (const auto& choice :
         {std::optional<model::SlideData_v1>(), std::optional(picture(false))}) {
        const std::string round = choice ? "slide" : "reset";
        SCOPED_TRACE(round);
        auto first = player();
        auto second = player();
        ASSERT_NE(first->playbackManager()->tag(), second->playbackManager()->tag());
        auto poster = picture(false);
        poster.mediaIdentifier = round + "-first.png";  // not at hand yet
        first->playLocally(poster);
        poster.mediaIdentifier = round + "-second.png";
        second->playLocally(poster);
        ASSERT_TRUE(first->playbackManager()->loadingInfo());
        ASSERT_TRUE(second->playbackManager()->loadingInfo());
        const auto firstDownload = first->playbackManager()->loadingInfo()->progress;
        const auto secondDownload = second->playbackManager()->loadingInfo()->progress;
        ASSERT_TRUE(firstDownload && secondDownload);

        // Only the first output's download is cancelled; the second one finishes on the queue with
        // its layer loaded and no error.
        first->playLocally(choice);
        EXPECT_TRUE(firstDownload->isCancelled());
        EXPECT_FALSE(secondDownload->isCancelled());
        queue.runUntilIdle();
        auto& other = *second->playbackManager();
        EXPECT_FALSE(other.isLoading());
        const auto layer = other.composition()->slides().front()->baseLayer(std::nullopt);
        EXPECT_TRUE(layer->isLoaded());
        EXPECT_FALSE(layer->loadError());
    }
}

}  // namespace
}  // namespace tolvane::output::testing
