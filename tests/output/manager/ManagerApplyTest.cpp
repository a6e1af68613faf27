// Applying screen states: exactly what differs changes.
#include <cmath>
#include <limits>

#include "ManagerFixture.h"
#include "base/Log.h"
#include "state/CompositionFileData.h"

namespace tolvane::output::testing {
namespace {

// What a change may leave alone: the media loaded, the sources of the tree.
struct TreeSnapshot {
    // Entries in the loader's call list, one per medium looked up.
    std::size_t loads;
    // Sources the factory has made so far.
    int sourcesMade;
    // Shared pointers, so comparing two snapshots tells whether the same objects are still in the
    // tree.
    std::shared_ptr<playback::FrameSourcePlayer> root;
    std::shared_ptr<playback::FrameSourceSlideQueue> slideQueue;
    std::shared_ptr<playback::FrameSource> slideBase;
    playback::FrameSourceCompositing::Overlays overlays;
    std::vector<std::shared_ptr<playback::FrameSource>> overlayBases;
};

class ApplyTest : public ManagerTest {
  protected:
    // Walks the tree from the player root. Its base is the slide queue, whose base is the current
    // slide's base source, and each overlay has a base of its own.
    TreeSnapshot snapshot(const PlaybackManager& m) const {
        TreeSnapshot t{loader->calls.size(),
                       factory->sourcesMade(),
                       m.compositionFrameSource(),
                       m.compositionFrameSource()->base(),
                       m.compositionFrameSource()->base()->base(),
                       m.compositionFrameSource()->overlays(),
                       {}};
        for (const auto& o : t.overlays) {
            t.overlayBases.push_back(o->base());
        }
        return t;
    }
    // Pointer equality means no source was rebuilt. The only growth allowed is extraLoads more
    // media lookups.
    void expectUnchanged(const TreeSnapshot& before, const PlaybackManager& m,
                         std::size_t extraLoads = 0) const {
        const TreeSnapshot after = snapshot(m);
        EXPECT_EQ(after.loads, before.loads + extraLoads);
        EXPECT_EQ(after.sourcesMade, before.sourcesMade);
        EXPECT_EQ(after.root, before.root);
        EXPECT_EQ(after.slideQueue, before.slideQueue);
        EXPECT_EQ(after.slideBase, before.slideBase);
        EXPECT_EQ(after.overlays, before.overlays);
        EXPECT_EQ(after.overlayBases, before.overlayBases);
    }

    // Three slides of one picture each, plus an overlay shown on s1 and s2. That is four media,
    // hence four loads once loading ends.
    model::CompositionState showWithOverlay() const {
        model::LayerState overlay = pictureLayer("logo.png", "Logo");
        overlay.visibleOn = std::map<std::string, bool>{{"s1", true}, {"s2", true}};
        return showRecord({{"s1", {{"l1", pictureLayer("p1.png")}}},
                           {"s2", {{"l2", pictureLayer("p2.png")}}},
                           {"s3", {{"l3", pictureLayer("p3.png")}}}},
                          {{"o1", overlay}});
    }
};

TEST_F(ApplyTest, ALookOnlyChangeReloadsNoMediumAndRebuildsNoSource) {
    auto m = makeManager(showWithOverlay());
    // Lets the queued media loads finish.
    queue.runUntilIdle();
    ASSERT_FALSE(m->isLoading());
    const TreeSnapshot before = snapshot(*m);
    ASSERT_EQ(before.loads, 4u);

    // Every field here is a look or sound setting; none touches slides, layers or media.
    state::GScreenState look;
    look.gamma = model::GammaCurve::neutral();
    look.gamma->master.white = 0.8f;
    look.margins = state::PlayerMargin{0.1, 0.1, 0.1, 0.1};
    // Rotating right shows up as ImageOrientation::left in the player info.
    look.orient = model::OrientationOptions::rotateRight();
    look.saturation = 0.4;
    look.videoDelay = 40;
    look.blurType = model::BlurType_v1::fog;
    look.mute = true;
    // The second argument true also stores the state, as OneShotCommandsRunOnceAndAreNotStored
    // shows.
    m->apply(look, true);
    queue.runUntilIdle();

    expectUnchanged(before, *m);
    const auto& info = m->compositionFrameSource()->canvasInfo().playerInfo;
    EXPECT_EQ(info.curve.master.white, 0.8f);
    EXPECT_EQ(info.orientation, model::ImageOrientation::left);
    EXPECT_EQ(info.saturation, 0.4);
    EXPECT_EQ(info.videoDelay, 40);
    EXPECT_EQ(info.blurType, model::BlurType::fog);
    // Mute sets the volume to 0.
    EXPECT_EQ(m->compositionFrameSource()->volume(), 0.0f);

    // The orientation is computed from upright, not from the current one.
    state::GScreenState upright;
    // A default orientation gives up even after rotateRight, so it is not composed with the
    // current one.
    upright.orient = model::OrientationOptions{};
    m->apply(upright, false);
    EXPECT_EQ(m->playerInfo().orientation, model::ImageOrientation::up);
}

TEST_F(ApplyTest, TheSameShowSentAgainWithOneOpacityChangedTouchesOnlyThatLayer) {
    auto record = showWithOverlay();
    auto m = makeManager(record);
    queue.runUntilIdle();
    const TreeSnapshot before = snapshot(*m);

    (*record.overlay)["o1"].alpha = 0.25;
    // Only the overlay's alpha differs from the show already held.
    state::GScreenState s;
    s.compstate = record;
    m->apply(s, false);
    queue.runUntilIdle();

    // Only the changed layer is looked up again (its record changed); no source is remade.
    expectUnchanged(before, *m, 1);
    // The one extra lookup is the overlay's medium.
    EXPECT_EQ(loader->calls.back(), "logo.png");
    EXPECT_EQ(m->composition()->overlayLayers().find("o1")->second->state().alpha, 0.25);
    EXPECT_FALSE(m->isLoading());
}

TEST_F(ApplyTest, ASlideChangeShowsTheBasePreloadedForIt) {
    auto m = makeManager(showWithOverlay());
    queue.runUntilIdle();
    const auto& queueSource = m->compositionFrameSource()->base();
    // Bases the slide queue made ahead of time, keyed by media key.
    const auto preloaded = queueSource->preloadedBaseByMedia();
    const int made = factory->sourcesMade();
    const std::size_t loads = loader->calls.size();

    state::GScreenState s;
    // Slide numbers start at 1: 2 is s2, which is index 1 of slides().
    s.slideNumber = 2;
    m->apply(s, false);
    EXPECT_EQ(currentSlideID(*m), "s2");
    const auto key = m->composition()->slides()[1]->baseLayers().begin()->second->mediaKey();
    ASSERT_TRUE(key.has_value());
    ASSERT_TRUE(preloaded.count(*key));
    // The queue now shows the very object preloaded for s2's medium, with no new source and no
    // lookup.
    EXPECT_EQ(queueSource->base(), preloaded.at(*key));
    EXPECT_EQ(factory->sourcesMade(), made);
    EXPECT_EQ(loader->calls.size(), loads);
}

TEST_F(ApplyTest, WhileLoadingASlideChangeWaitsForTheMedia) {
    // Loads now finish only when the queue runs, so the manager stays loading.
    loader->atOnce = false;
    auto m = makeManager(showWithOverlay());
    ASSERT_TRUE(m->isLoading());
    state::GScreenState s;
    s.slideNumber = 3;
    s.seek = 2.5;
    m->apply(s, false);
    // While loading, the slide change is kept as pending with its seek, and carried out once the
    // media arrive.
    ASSERT_TRUE(m->pendingGoToSlide().has_value());
    EXPECT_EQ(m->pendingGoToSlide()->slide->identifier(), "s3");
    EXPECT_EQ(m->pendingGoToSlide()->seek, 2.5);
    queue.runUntilIdle();
    EXPECT_FALSE(m->isLoading());
    EXPECT_EQ(currentSlideID(*m), "s3");
}

TEST_F(ApplyTest, ASlideChangeWaitingForTheMediaOfAReplacedShowIsDropped) {
    loader->atOnce = false;
    auto m = makeManager(showWithOverlay());
    state::GScreenState s;
    s.slideNumber = 3;
    s.seek = 2.5;
    m->apply(s, false);
    ASSERT_TRUE(m->pendingGoToSlide().has_value());

    base::ScopedLogCapture log;
    // The show is replaced before the media arrive. The next load drops the pending slide, and the
    // new show opens at its first slide with no error logged.
    m->setComposition(show(pictureShow(2)));
    m->loadNextMedia(false, nullptr, std::nullopt);
    EXPECT_FALSE(m->pendingGoToSlide().has_value());
    queue.runUntilIdle();
    EXPECT_FALSE(m->isLoading());
    EXPECT_EQ(currentSlideID(*m), "s1");
    EXPECT_TRUE(log.errors().empty()) << ::testing::PrintToString(log.errors());
}

TEST_F(ApplyTest, ANewShowIsLoadedThenShownAtTheSlideAsked) {
    for (const bool mediaAtHand : {false, true}) {
        SCOPED_TRACE(mediaAtHand);
        // With atOnce the loader finishes inside apply. Without it, loading lasts until the queue
        // runs.
        loader->atOnce = mediaAtHand;
        auto m = makeManager();
        queue.runUntilIdle();
        state::GScreenState s;
        s.compstate = showWithOverlay();
        s.slideNumber = 2;
        m->apply(s, false);
        // Media at hand load within the apply, without a loading state between.
        EXPECT_EQ(m->isLoading(), !mediaAtHand);
        queue.runUntilIdle();
        EXPECT_FALSE(m->isLoading());
        EXPECT_EQ(currentSlideID(*m), "s2");
        // A show given as a composition record is laid out to fill the screen.
        EXPECT_EQ(m->playerInfo().layout, state::CanvasLayout::fillScreen);
    }
}

TEST_F(ApplyTest, AShowPayloadWithoutLayoutSetsTheMarginBox) {
    auto m = makeManager();
    state::CompositionFileData payload;
    state::GScreenState s;
    // A file payload with no layout picks the margin box and the box editing mode. A later layout
    // field overrides it.
    s.composition = payload;
    m->apply(s, false);
    EXPECT_EQ(m->playerInfo().layout, state::CanvasLayout::marginBox);
    EXPECT_EQ(m->layoutEditingMode(), playback::LayoutEditingMode::box);
    state::GScreenState back;
    back.layout = state::CanvasLayout::fillScreen;
    m->apply(back, false);
    EXPECT_EQ(m->playerInfo().layout, state::CanvasLayout::fillScreen);
}

TEST_F(ApplyTest, TracksAndPlayStatesFollowTheirTexts) {
    auto m = makeManager(showWithOverlay());
    queue.runUntilIdle();
    const struct {
        const char* text;
        model::SpecialTrack expected;
    } cases[] = {{"/blank", model::SpecialTrack::blank},
                 {"/nonsense", model::SpecialTrack::blank},
                 {"/id", model::SpecialTrack::id},
                 {"", model::SpecialTrack::playback}};
    // An unknown text is taken as blank, and an empty one as playback.
    for (const auto& c : cases) {
        state::GScreenState s;
        s.trackID = c.text;
        m->apply(s, false);
        EXPECT_EQ(m->currentTrackID(), c.expected) << c.text;
    }

    int playingChanges = 0;
    auto token = base::NotificationCenter::defaultCenter().observe(
        std::string(kPlayingStateDidChange), m.get(),
        [&](const base::Notification&) { ++playingChanges; });
    state::GScreenState pause;
    pause.playing = false;
    // Pausing twice posts one notification, because only a change is announced.
    m->apply(pause, false);
    m->apply(pause, false);
    EXPECT_EQ(playingChanges, 1);
    EXPECT_TRUE(m->isFrozen());
    EXPECT_EQ(m->compositionFrameSource()->rate(), 0.0f);
    // The pause shows in the source's rate and in the reported screen info.
    EXPECT_FALSE(*m->screenInfo({}).playing);
}

TEST_F(ApplyTest, OneShotCommandsRunOnceAndAreNotStored) {
    auto m = makeManager(showWithOverlay());
    state::GScreenState s;
    // Two known commands and one unknown; the unknown one runs nothing.
    s.run = state::TextSet{"/clearCacheAndReload", "/continueLoading", "/unknown"};
    s.saturation = 0.7;
    m->apply(s, true);
    // Each known command gives one cleanup call with the flags shown. The commands are not kept in
    // the stored state, while the saturation is.
    EXPECT_EQ(cleans, (std::vector<std::pair<bool, bool>>{{true, true}, {true, false}}));
    const auto stored = store->state("Mac");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->saturation, 0.7);
    EXPECT_FALSE(stored->run.has_value());

    state::GScreenState other;
    other.saturation = 0.5;
    // Applied without storing: no command runs again, and the stored saturation stays 0.7.
    m->apply(other, false);
    EXPECT_EQ(cleans.size(), 2u);
    EXPECT_EQ(store->state("Mac")->saturation, 0.7);
}

TEST_F(ApplyTest, OverlayPositionsRestartOnlyOverlays) {
    auto m = makeManager(showWithOverlay());
    queue.runUntilIdle();
    const auto before = snapshot(*m);
    state::GScreenState s;
    // Positions for an overlay, a slide layer and a layer id that no show has.
    s.layers =
        std::map<std::string, state::GLayerState>{{"o1", {4.0}}, {"l1", {3.0}}, {"zz", {1.0}}};
    m->apply(s, false);
    // No load and no rebuilt source for any of them.
    expectUnchanged(before, *m);
}

// --- Bad input: dropped (with one line where the value itself is wrong), nothing stored lost.

TEST_F(ApplyTest, ADisplayModeTheScreenLacksIsDropped) {
    auto m = makeManager();
    // display is the fake view on HDMI-1, whose modes come from modeBackend.
    m->setDisplayController(display);
    state::GScreenState s;
    // 640 x 480 at 75 Hz is not on the screen, so there is no setMode call and id 1 stays.
    s.displayMode = mode(640, 480, 75);
    m->apply(s, true);
    EXPECT_EQ(modeBackend.setModeCalls, 0);
    EXPECT_EQ(modeBackend.screens["HDMI-1"].currentId, 1u);

    // 50.0005 Hz is close enough to set the screen's mode id 3.
    s.displayMode = mode(1920, 1080, 50.0005);
    m->apply(s, true);
    EXPECT_EQ(modeBackend.screens["HDMI-1"].currentId, 3u);

    // With no screen the view is windowed, and the mode request is dropped.
    display->screen.reset();  // windowed
    s.displayMode = mode(1280, 720, 60);
    m->apply(s, true);
    EXPECT_EQ(modeBackend.screens["HDMI-1"].currentId, 3u);
}

TEST_F(ApplyTest, ABrightnessThatIsNoBrightnessIsDroppedAndNotStored) {
    auto m = makeManager();
    m->setDisplayController(display);
    state::GScreenState good;
    good.screenBrightnessApply = true;
    good.screenBrightness = 0.6;
    // The apply control and the value arrive together, and the view stores the value.
    m->apply(good, true);
    EXPECT_EQ(display->brightness, 0.6);
    // The brightness came before the control was on: the forced decision sets it.
    EXPECT_TRUE(display->displayBrightnessSet.empty());
    // A single forced dimming update, because the apply control changed.
    EXPECT_EQ(display->dimmingUpdates, (std::vector<bool>{true}));

    // NaN, a negative value and one far above range are each refused.
    for (const double bad : {std::nan(""), -1.0, 1e9}) {
        base::ScopedLogCapture log;
        state::GScreenState s;
        s.screenBrightness = bad;
        s.saturation = 0.9;
        m->apply(s, true);
        // One logged error per bad value. The view and the store keep 0.6, while the saturation
        // sent with it is still stored.
        EXPECT_EQ(log.errors().size(), 1u) << bad;
        EXPECT_EQ(display->brightness, 0.6);
        EXPECT_TRUE(display->displayBrightnessSet.empty());
        const auto stored = store->state("Mac");
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(stored->screenBrightness, 0.6);
        EXPECT_EQ(stored->saturation, 0.9);
    }
}

TEST_F(ApplyTest, ADimmedDisplayIsKeptDarkAndAutoDimAsksForADecision) {
    auto m = makeManager();
    m->setDisplayController(display);
    // The view already has the control on and is dimmed.
    display->brightnessApply = true;
    display->dimmed = true;
    state::GScreenState s;
    s.screenBrightness = 0.8;
    s.screenBrightnessApply = true;  // unchanged: no forced decision
    s.autoDim = true;
    m->apply(s, false);
    // The requested 0.8 is not shown: the dimmed display is set to 0.
    EXPECT_EQ(display->displayBrightnessSet, (std::vector<double>{0.0}));
    // The dimming decision is asked for without force.
    EXPECT_EQ(display->dimmingUpdates, (std::vector<bool>{false}));
    EXPECT_EQ(display->dimWhenBlank, true);
}

TEST_F(ApplyTest, ViewFieldsAreDroppedWithoutAView) {
    // No setDisplayController call, so the manager has no view, and brightness, mode and auto-dim
    // are all ignored.
    auto m = makeManager();
    state::GScreenState s;
    s.screenBrightness = 0.5;
    s.displayMode = mode(1280, 720, 60);
    s.autoDim = true;
    m->apply(s, false);
    EXPECT_EQ(modeBackend.setModeCalls, 0);
    EXPECT_FALSE(display->brightness.has_value());
}

TEST_F(ApplyTest, ASlideBeyondTheShowGoesToTheFirst) {
    auto m = makeManager(showWithOverlay());
    queue.runUntilIdle();
    m->goToSlide(2, false, std::nullopt);
    // Slide 4 of a three-slide show and the largest int64 both fall back to s1.
    for (const std::int64_t n : {std::int64_t{4}, std::numeric_limits<std::int64_t>::max()}) {
        // Moving off the first slide each round makes landing on s1 visible.
        m->goToSlide(2, false, std::nullopt);
        state::GScreenState s;
        s.slideNumber = n;
        m->apply(s, false);
        EXPECT_EQ(currentSlideID(*m), "s1") << n;
    }
}

}  // namespace
}  // namespace tolvane::output::testing
