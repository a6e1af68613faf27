// Changes made on the player while a controller's large show is prepared (the screen options
// panel's toggles, a file chosen, a click to the next slide) beside the controller's states and
// defaults that come meanwhile. Each takes its turn, and what the output shows, what the store
// keeps for a restart and what the panel reads come out as they would had the show been
// applied at once, whichever way the wait ends: the show ready, a rebuild, or a quit.
#include <gtest/gtest.h>

#include "../QtTestSupport.h"
#include "app/options/LocalSettings.h"
#include "app/options/ManagerScreenOptions.h"
#include "app/options/OrientationToggles.h"
#include "app/options/PlaybackScreenOptionsViewController.h"
#include "app/startup/RegisteredDefaults.h"
#include "output/view/ViewControllerFixture.h"

namespace tolvane::output {

void PrintTo(const HandSettings& s, std::ostream* out) {
    const auto known = [](const std::optional<bool>& value) {
        return value ? (*value ? "on" : "off") : "not known";
    };
    *out << "{mute " << s.mute << ", orientation " << static_cast<int>(s.orientation) << ", fill "
         << static_cast<int>(s.fillMode) << ", loop " << known(s.layerLoops) << ", blackout "
         << known(s.layerProximityBlackout) << "}";
}

}  // namespace tolvane::output

namespace tolvane::app {
namespace {

using output::PlaybackManager;
using output::testing::pictureShow;

// A player window's controller over an output, and the screen options panel acting on it.
struct Player {
    std::shared_ptr<output::PlaybackViewController> controller;
    std::unique_ptr<ManagerScreenOptions> options;
    std::unique_ptr<PlaybackScreenOptionsViewController> panel;

    PlaybackManager& manager() const { return *controller->playbackManager(); }
};

// What the panel shows.
struct PanelView {
    bool loop = false;
    bool mute = false;
    std::int64_t orientation = 0;
    model::FillMode fillMode = model::FillMode::aspectFit;
    bool proximityBlackout = false;

    bool operator==(const PanelView&) const = default;
};

void PrintTo(const PanelView& v, std::ostream* out) {
    *out << "{loop " << v.loop << ", mute " << v.mute << ", orientation " << v.orientation
         << ", fill " << static_cast<int>(v.fillMode) << ", blackout " << v.proximityBlackout
         << "}";
}

PanelView panelView(const PlaybackScreenOptionsViewController& panel) {
    return {panel.loop(), panel.mute(), panel.orientation(), panel.fillMode(),
            panel.proximityBlackout()};
}

// What the rest of the program sees of an output.
struct OutputView {
    model::CompositionState show;
    std::string slide;
    state::PlayerInfo info;
    bool mute = false;
    output::HandSettings settings;
    bool controllerDefaults = false;

    bool operator==(const OutputView&) const = default;
};

void expectSame(const OutputView& seen, const OutputView& expected) {
    EXPECT_TRUE(seen.show == expected.show) << "the show";
    EXPECT_EQ(seen.slide, expected.slide);
    EXPECT_TRUE(seen.info == expected.info) << "the player info";
    EXPECT_EQ(seen.mute, expected.mute);
    EXPECT_TRUE(seen.settings == expected.settings) << "the hand settings";
    EXPECT_EQ(seen.controllerDefaults, expected.controllerDefaults);
}

state::GScreenState showState(int slides, std::int64_t slideNumber) {
    state::GScreenState s;
    s.compstate = pictureShow(slides);
    s.slideNumber = slideNumber;
    return s;
}

model::SlideData_v1 chosenPicture() {
    auto slide = model::makeSlideData(model::LayerKind::imageFile, "Poster", "chosen");
    slide.mediaIdentifier = "p1.png";
    return slide;
}

class HandChangesBehindAPreparedShow : public output::testing::ViewControllerTest {
  protected:
    void SetUp() override {
        testing::testApplication();
        defaults->registerDefaults(registeredDefaults());
        defaults->registerDefaults({{"autoResumeEnabled", true}});
    }

    // A player over a show of two slides whose output prepares every show of `preparedSlides`
    // slides and more; its output is number 0 ("Mac") while it is the only one.
    Player makePlayer(std::size_t preparedSlides) {
        Player player;
        player.controller = makeLocalPlayer([this, preparedSlides](int tag) {
            auto services = this->services();
            services.preparedShowSlides = preparedSlides;
            return PlaybackManager::make(show(pictureShow(2)), tag, std::move(services));
        });
        player.options =
            std::make_unique<ManagerScreenOptions>(player.controller->playbackManager());
        player.panel = std::make_unique<PlaybackScreenOptionsViewController>(
            PlaybackScreenOptionsViewController::Options{
                .player = [options = player.options.get()]() -> PlayerScreenOptions* {
                    return options;
                },
                .isRemoteControlled = [] { return false; },
                .defaults = defaults.get(),
            });
        return player;
    }

    OutputView outputView(const Player& player) {
        const auto& m = player.manager();
        return {m.composition()->state(), currentSlideID(m),
                m.playerInfo(),           m.mute(),
                m.handSettings(),         environment->playbackDefaults().has_value()};
    }

    // The program quits and starts again: the new store has only the files; the output, made
    // anew, is handed the state stored for it, as the resume does at the end of its countdown.
    Player restart() {
        store->saveBeforeQuit();
        state::PlaybackPersistance::Options p;
        p.directory = folder / "PlaybackState";
        p.mainQueue = &queue;
        p.defaults = defaults.get();
        store = std::make_unique<state::PlaybackPersistance>(p);
        environment->setPlaybackDefaults(std::nullopt);
        Player player = makePlayer(kNeverPrepared);
        if (const auto stored = store->state("Mac")) {
            player.manager().apply(*stored, false);
        }
        queue.runUntilIdle();
        return player;
    }

    // Starts afresh: no stored state, local settings or controller defaults.
    void forgetEverything() {
        queue.runUntilIdle();
        store->removeAll();
        for (const auto key : {kLocalLoopKey, kLocalMuteKey, kLocalOrientationKey,
                               kLocalResizingModeKey, kLocalProximityBlackoutKey}) {
            defaults->remove(key);
        }
        environment->setPlaybackDefaults(std::nullopt);
    }

    static constexpr std::size_t kNeverPrepared = 1000000;
};

struct Step {
    const char* name;
    std::function<void(Player&)> take;
};

TEST_F(HandChangesBehindAPreparedShow, TakeEffectEverywhereAsIfTheShowHadBeenAppliedAtOnce) {
    // A controller's state that sets the look, a slide of the prepared show and mute.
    state::GScreenState look;
    look.margins = state::PlayerMargin{0.1, 0.2, 0.3, 0.4};
    look.temp = 0.25;
    look.slideNumber = 3;
    look.mute = true;
    state::GScreenState fill;
    fill.fillMode = model::FillMode::aspectFill;
    fill.orient = model::OrientationOptions{8};  // a quarter turn left
    const Step controllersLook{"the controller's look",
                               [&](Player& p) { p.manager().apply(look, true); }};
    const Step controllersFill{"the controller's fill and turn",
                               [&](Player& p) { p.manager().apply(fill, true); }};
    const Step controllersDefaults{"the controller's defaults", [&](Player&) {
                                       state::PlaybackDefaults d;
                                       d.timeout = 30;
                                       environment->setPlaybackDefaults(d);
                                   }};
    const Step chooseFile{"a file chosen",
                          [](Player& p) { p.controller->playLocally(chosenPicture()); }};
    const Step rotate{"a quarter turn right", [](Player& p) {
                          p.panel->toggleOrientation(OrientationToggle::rotateRight);
                      }};
    const Step mirror{"a mirror", [](Player& p) {
                          p.panel->toggleOrientation(OrientationToggle::horizontalMirror);
                      }};
    const Step toggleMute{"mute pressed", [](Player& p) { p.panel->toggleMute(); }};
    const Step toggleLoop{"loop pressed", [](Player& p) { p.panel->toggleLoop(); }};
    const Step toggleBlackout{"proximity blackout pressed",
                              [](Player& p) { p.panel->toggleProximityBlackout(); }};
    const Step stretch{"stretched",
                       [](Player& p) { p.panel->setFillMode(model::FillMode::stretchFill); }};
    const Step click{"a click", [](Player& p) { p.controller->goToNextSlide(); }};

    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        {"a file, then a state and defaults", {chooseFile, controllersLook, controllersDefaults}},
        {"defaults and a state, then a file", {controllersDefaults, controllersLook, chooseFile}},
        {"toggles pressed twice", {rotate, rotate, toggleMute, toggleMute, mirror}},
        {"the panel's options after states that set the look",
         {controllersLook, rotate, controllersFill, stretch, toggleMute}},
        {"clicks around a state that picks a slide", {click, controllersLook, click, click}},
        {"a file, then its options and a click",
         {chooseFile, toggleLoop, toggleBlackout, toggleLoop, rotate, click, controllersFill}},
    };
    enum class End { showReady, rebuild, quit };
    const std::vector<std::pair<const char*, End>> ends = {
        {"the show ready", End::showReady}, {"a rebuild", End::rebuild}, {"a quit", End::quit}};

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without a show prepared: what every end must come to.
        forgetEverything();
        OutputView expected;
        PanelView expectedPanel;
        std::optional<state::GScreenState> expectedStored;
        OutputView expectedResumed;
        {
            Player atOnce = makePlayer(kNeverPrepared);
            queue.runUntilIdle();
            atOnce.manager().apply(showState(6, 2), true);
            ASSERT_FALSE(atOnce.manager().isPreparingShow());
            for (const auto& step : c.steps) {
                step.take(atOnce);
            }
            queue.runUntilIdle();
            expected = outputView(atOnce);
            expectedPanel = panelView(*atOnce.panel);
            expectedStored = store->state("Mac");
        }
        {
            const Player resumed = restart();
            expectedResumed = outputView(resumed);
        }

        for (const auto& [endName, end] : ends) {
            SCOPED_TRACE(endName);
            forgetEverything();
            {
                Player prepared = makePlayer(3);
                queue.runUntilIdle();
                const OutputView before = outputView(prepared);
                // The show waits on the main queue once ready, and the queue turns only below.
                prepared.manager().apply(showState(6, 2), true);
                ASSERT_TRUE(prepared.manager().isPreparingShow());
                for (const auto& step : c.steps) {
                    SCOPED_TRACE(step.name);
                    step.take(prepared);
                }
                ASSERT_TRUE(prepared.manager().isPreparingShow());
                // Nothing has overtaken the show on the output.
                EXPECT_TRUE(outputView(prepared).show == before.show);
                // The panel shows the values the waiting changes bring, and so does the store.
                // A layer that a waiting show or slide brings is not known before it is up:
                // the panel shows the local default then, as for an output without a layer.
                PanelView waiting = panelView(*prepared.panel);
                if (!prepared.options->layerLoops()) {
                    waiting.loop = expectedPanel.loop;
                }
                if (!prepared.options->layerProximityBlackout()) {
                    waiting.proximityBlackout = expectedPanel.proximityBlackout;
                }
                EXPECT_EQ(waiting, expectedPanel);
                EXPECT_EQ(store->state("Mac"), expectedStored);

                if (end == End::quit) {
                    continue;
                }
                if (end == End::rebuild) {
                    prepared.manager().reset();
                    EXPECT_FALSE(prepared.manager().isPreparingShow());
                } else {
                    ASSERT_TRUE(turnUntil([&] { return !prepared.manager().isPreparingShow(); }));
                }
                queue.runUntilIdle();
                expectSame(outputView(prepared), expected);
                EXPECT_EQ(panelView(*prepared.panel), expectedPanel);
                EXPECT_EQ(store->state("Mac"), expectedStored);
            }
            const Player resumed = restart();
            expectSame(outputView(resumed), expectedResumed);
        }
    }
}

// What the panel reads back while changes wait behind a show being prepared: the prepared
// show's own settings, then each waiting change's in turn; the loop and blackout of a layer a
// waiting show or slide brings are not known, those of a chosen file are its own. Another
// output's panel sets the shared local defaults after the changes, so that the panel's
// fallback for an unknown layer differs from every known value. What the read-back knows is
// what the output takes once the show is up.
TEST_F(HandChangesBehindAPreparedShow, ThePanelReadsBackWhatTheWaitingChangesBring) {
    state::GScreenState preparedShow = showState(6, 2);
    preparedShow.mute = true;
    preparedShow.orient = model::OrientationOptions{8};  // a quarter turn left
    preparedShow.fillMode = model::FillMode::aspectFill;
    const auto chooseFile = [](Player& p) { p.controller->playLocally(chosenPicture()); };
    const auto click = [](Player& p) { p.controller->goToNextSlide(); };

    using output::HandSettings;
    const HandSettings ofTheShow{.mute = true,
                                 .orientation = model::ImageOrientation::left,
                                 .fillMode = model::FillMode::aspectFill};
    // The local defaults the file is chosen with.
    const HandSettings ofTheFile{.layerLoops = true, .layerProximityBlackout = true};
    HandSettings ofTheFileAfterAClick = ofTheFile;
    ofTheFileAfterAClick.layerLoops.reset();
    ofTheFileAfterAClick.layerProximityBlackout.reset();
    HandSettings ofTheFileLoopPressed = ofTheFile;
    ofTheFileLoopPressed.layerLoops = false;

    struct Case {
        const char* name;
        std::vector<std::function<void(Player&)>> steps;
        HandSettings readBack;
        PanelView panel;
    };
    const std::vector<Case> cases = {
        {"the prepared show alone",
         {},
         ofTheShow,
         {.mute = true, .orientation = 8, .fillMode = model::FillMode::aspectFill}},
        {"a file chosen", {chooseFile}, ofTheFile, {.loop = true, .proximityBlackout = true}},
        {"a click after a file", {chooseFile, click}, ofTheFileAfterAClick, {}},
        {"a file after a click",
         {click, chooseFile},
         ofTheFile,
         {.loop = true, .proximityBlackout = true}},
        {"loop pressed after a file",
         {chooseFile, [](Player& p) { p.panel->toggleLoop(); }},
         ofTheFileLoopPressed,
         {.proximityBlackout = true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        forgetEverything();
        defaults->set(std::string(kLocalLoopKey), true);
        defaults->set(std::string(kLocalProximityBlackoutKey), true);
        Player player = makePlayer(3);
        queue.runUntilIdle();
        player.manager().apply(preparedShow, true);
        for (const auto& step : c.steps) {
            step(player);
        }
        defaults->set(std::string(kLocalLoopKey), false);
        defaults->set(std::string(kLocalProximityBlackoutKey), false);
        ASSERT_TRUE(player.manager().isPreparingShow());

        EXPECT_EQ(player.manager().handSettings(), c.readBack);
        EXPECT_EQ(panelView(*player.panel), c.panel);

        ASSERT_TRUE(turnUntil([&] { return !player.manager().isPreparingShow(); }));
        queue.runUntilIdle();
        const HandSettings taken = player.manager().handSettings();
        EXPECT_EQ(taken.mute, c.readBack.mute);
        EXPECT_EQ(taken.orientation, c.readBack.orientation);
        EXPECT_EQ(taken.fillMode, c.readBack.fillMode);
        if (c.readBack.layerLoops) {
            EXPECT_EQ(taken.layerLoops, c.readBack.layerLoops);
        }
        if (c.readBack.layerProximityBlackout) {
            EXPECT_EQ(taken.layerProximityBlackout, c.readBack.layerProximityBlackout);
        }
    }
}

// The issue's own case, followed to the restart: a file chosen, then a controller's state,
// while a show is prepared. The output ends on the state over the file, and so does the output
// started again from what was stored, quit before the show was ready or after.
TEST_F(HandChangesBehindAPreparedShow, AFileThenAStateResumeAsTheOutputShowedThem) {
    state::GScreenState later;
    later.margins = state::PlayerMargin{0.1, 0.2, 0.3, 0.4};
    later.temp = 0.5;
    later.mute = true;
    for (const bool quitFirst : {false, true}) {
        SCOPED_TRACE(quitFirst ? "quit while the show is prepared" : "quit after");
        forgetEverything();
        std::optional<OutputView> shown;
        {
            Player player = makePlayer(3);
            queue.runUntilIdle();
            player.manager().apply(showState(6, 2), true);
            player.controller->playLocally(chosenPicture());
            player.manager().apply(later, true);
            ASSERT_TRUE(player.manager().isPreparingShow());
            if (!quitFirst) {
                ASSERT_TRUE(turnUntil([&] { return !player.manager().isPreparingShow(); }));
                shown = outputView(player);
                ASSERT_EQ(shown->show.items->size(), 1u);
                EXPECT_EQ(shown->slide, "chosen");
                EXPECT_EQ(shown->info.temperatureShift, 0.5);
                EXPECT_TRUE(shown->mute);
            }
        }
        const Player resumed = restart();
        const OutputView view = outputView(resumed);
        ASSERT_EQ(view.show.items->size(), 1u);
        EXPECT_EQ(view.slide, "chosen");
        EXPECT_EQ(view.info.temperatureShift, 0.5);
        EXPECT_TRUE(view.info.margins == later.margins);
        EXPECT_TRUE(view.mute);
        if (shown) {
            // The resumed show is read over the one the output started with, whose empty
            // overlay list it keeps: its slides are what counts.
            EXPECT_TRUE(view.show.items == shown->show.items);
            EXPECT_TRUE(view.show.slide == shown->show.slide);
            EXPECT_TRUE(view.info == shown->info);
        }
    }
}

}  // namespace
}  // namespace tolvane::app
