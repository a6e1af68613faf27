// The manager's own fields: names, canvas, track, slides and the playing state.
#include "ManagerFixture.h"

namespace tolvane::output::testing {
namespace {

class Recorder {
  public:
    Recorder(std::string name, const void* sender)
        : token_(base::NotificationCenter::defaultCenter().observe(
              std::move(name), sender, [this](const base::Notification&) { ++count; })) {}
    int count = 0;

  private:
    base::ScopedObserver token_;
};

// Tag 0 gives the bare local and node names, and tag n gives a "#n+1" suffix to both, so tag 1
// becomes "Mac#2" and "Stage Left#2".
TEST_F(ManagerTest, OutputsAreNamedByTheirNumber) {
    const struct {
        int tag;
        const char* local;
        const char* node;
    } cases[] = {
        {0, "Mac", "Stage Left"}, {1, "Mac#2", "Stage Left#2"}, {2, "Mac#3", "Stage Left#3"}};
    for (const auto& c : cases) {
        auto m = makeManager({}, c.tag);
        EXPECT_EQ(m->localName(), c.local);
        EXPECT_EQ(m->nodeName(), c.node);
    }
}

TEST_F(ManagerTest, TheCanvasFollowsSceneLookAndPlayerButKeepsSixtyHertz) {
    auto m = makeManager(pictureShow(2));
    // Each edge is rounded up to a whole unit: 99.5 becomes 100 and 50.2 becomes 51. The frame
    // source's canvas takes the same rounded rect.
    m->setSceneRect({0, 0, 99.5, 50.2});
    EXPECT_EQ(m->canvasRect(), (image::Rect{0, 0, 100, 51}));
    EXPECT_EQ(m->compositionFrameSource()->canvasInfo().rect, (image::Rect{0, 0, 100, 51}));

    state::PlayerInfo look = m->playerInfo();
    look.saturation = 0.5;
    m->setPlayerInfo(look);
    m->setPlayerID(std::string("left"));
    const auto& canvas = m->compositionFrameSource()->canvasInfo();
    EXPECT_EQ(canvas.playerInfo.saturation, 0.5);
    EXPECT_EQ(canvas.playerID, std::optional<std::string>("left"));
    EXPECT_EQ(canvas.slideID, std::optional<std::string>("s1"));
    // Neither the look nor the player id changes the measured refresh rate, which stays at 60.
    EXPECT_EQ(canvas.measuredRefreshRate, 60);
    EXPECT_EQ(m->layoutEditingMode(), playback::LayoutEditingMode::fill);
    EXPECT_FALSE(m->isGeneric());
}

TEST_F(ManagerTest, ATrackChangeSilencesTheShowAndIsAnnouncedOnce) {
    auto m = makeManager(pictureShow(1));
    Recorder changes(std::string(kManagerCurrentSlideDidChange), m.get());
    // Setting the track that is already current posts no slide change and leaves the volume at 1.
    m->setCurrentTrackID(model::SpecialTrack::playback);
    EXPECT_EQ(changes.count, 0);
    EXPECT_EQ(m->compositionFrameSource()->volume(), 1.0f);

    // Switching to the blank track posts exactly one change and silences the frame source. Going
    // back to playback restores the volume, and mute then forces 0 whatever the track.
    m->setCurrentTrackID(model::SpecialTrack::blank);
    EXPECT_EQ(changes.count, 1);
    EXPECT_EQ(m->compositionFrameSource()->volume(), 0.0f);

    m->setCurrentTrackID(model::SpecialTrack::playback);
    EXPECT_EQ(m->compositionFrameSource()->volume(), 1.0f);
    m->setMute(true);
    EXPECT_EQ(m->compositionFrameSource()->volume(), 0.0f);
}

TEST_F(ManagerTest, SlidesAreChosenByNumberWrappingToTheFirst) {
    auto m = makeManager(pictureShow(3));
    const auto& slides = m->composition()->slides();
    const struct {
        std::optional<std::int64_t> number;
        // Numbers count from 1. Zero, negatives, numbers past the last slide and both int64
        // extremes all give the first slide (index 0), so 4 and 99 alike land on index 0 rather
        // than 99 mod 3.
        int expected;
    } cases[] = {{0, 0},
                 {-5, 0},
                 {1, 0},
                 {2, 1},
                 {3, 2},
                 {4, 0},
                 {99, 0},
                 {std::numeric_limits<std::int64_t>::max(), 0},
                 {std::numeric_limits<std::int64_t>::min(), 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(m->slide(c.number, false), slides[c.expected]) << c.number.value_or(-1);
    }
    // slideAfter goes from the last slide back to the first, and gives nullptr for a slide of
    // another show.
    EXPECT_EQ(m->slideAfter(slides[2]), slides[0]);
    EXPECT_EQ(m->slideAfter(slides[0]), slides[1]);
    auto other = show(pictureShow(1));
    EXPECT_EQ(m->slideAfter(other->slides().front()), nullptr);

    m->goToSlide(2, false, std::nullopt);
    // With no number and true, the slide chosen is the current one, which goToSlide(2) made index
    // 1.
    EXPECT_EQ(m->slide(std::nullopt, true), slides[1]);
    EXPECT_EQ(m->currentSlideNumber(), 2);
}

TEST_F(ManagerTest, AnEmptyShowHasNoSlideToChoose) {
    auto m = makeManager();
    EXPECT_EQ(m->slide(1, false), nullptr);
    EXPECT_EQ(m->slide(std::nullopt, true), nullptr);
    // In an empty show a go-to sets no current number and starts no loading.
    m->goToSlide(3, false, 1.0);
    EXPECT_EQ(m->currentSlideNumber(), std::nullopt);
    EXPECT_FALSE(m->isLoading());
}

TEST_F(ManagerTest, FreezingHoldsTheTreeButStillCarriesOutAWaitingGoTo) {
    auto m = makeManager(pictureShow(3));
    // The queue runs first so every slide is loaded before freezing.
    queue.runUntilIdle();
    ASSERT_FALSE(m->isLoading());
    EXPECT_EQ(m->compositionFrameSource()->rate(), 1.0f);

    m->setFrozen(true);
    // With all media loaded, the go-to is only left pending. updatePlayingState then stops the
    // rate because of the freeze, yet still makes s3 current and clears the pending go-to.
    m->loadNextMedia(false, m->composition()->slides()[2], std::nullopt);
    ASSERT_TRUE(m->pendingGoToSlide().has_value());  // everything was loaded already
    m->updatePlayingState();
    EXPECT_EQ(m->compositionFrameSource()->rate(), 0.0f);
    EXPECT_EQ(currentSlideID(*m), "s3");
    EXPECT_FALSE(m->pendingGoToSlide().has_value());
}

TEST_F(ManagerTest, SlideChangesReachTheServerAlsoAfterTheTreeWasRebuilt) {
    auto m = makeManager(pictureShow(3));
    queue.runUntilIdle();
    Recorder changes(std::string(kManagerCurrentSlideDidChange), m.get());
    const int before = server.refreshes;
    m->goToSlide(2, false, std::nullopt);
    EXPECT_EQ(server.refreshes, before + 1);
    EXPECT_EQ(changes.count, 1);

    // Both counts are taken after the rebuild has settled, so that only the later go-to is
    // measured: one server refresh and one announcement.
    m->reset();
    queue.runUntilIdle();
    const int afterReset = server.refreshes;
    const int changesAfterReset = changes.count;
    m->goToSlide(3, false, std::nullopt);
    EXPECT_EQ(server.refreshes, afterReset + 1);
    EXPECT_EQ(changes.count, changesAfterReset + 1);
}

}  // namespace
}  // namespace tolvane::output::testing
