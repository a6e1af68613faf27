/*
 * Drives ResumeCountdown against a real PlaybackPersistance store and UserDefaults on a manual
 * main queue whose clock is moved by hand at 60 refreshes a second. scheduleResume looks up the
 * stored state for an output's local name and sets a resume date. Each checkResume at a refresh
 * time updates the counter and the view. At the date, the countdown takes what the store then
 * holds and hands it to the callback, which the fixture records in handed. Tests cover the
 * counter's timing, the pictures and springs, cancellation by a controller, changes to the store
 * meanwhile, missing records, late refreshes, two outputs at once and a callback that reenters the
 * countdown.
 */
#include "output/resume/ResumeCountdown.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../FixtureTree.h"
#include "base/ManualMainQueue.h"
#include "base/NotificationCenter.h"
#include "base/UserDefaults.h"
#include "state/PlaybackPersistance.h"

namespace tolvane::output {
namespace {

// One refresh at 60 Hz; six seconds are 360 refreshes.
constexpr double refreshPeriod = 1.0 / 60;

// A state that names media that are not on this machine (any more).
state::GScreenState showWithMissingMedia(std::int64_t slide) {
    state::GScreenState s;
    s.compstate.emplace();
    s.compstate->items = base::OrderedSet<model::ItemID>{model::ItemID::forSlide("gone-1"),
                                                         model::ItemID::forSlide("gone-2")};
    s.compstate->mediaBase = "http://127.0.0.1:9/media/";
    s.slideNumber = slide;
    s.mute = true;
    return s;
}

// One call of the hand-over callback: the state and the local name it was handed for.
struct Handed {
    state::GScreenState state;
    std::string localName;
};

// One player's store of output states on a manual main queue and fake clock, and the outputs'
// countdowns handing states to a stand-in for the playback server.
class ResumeCountdownTest : public ::testing::Test {
  protected:
    // Defaults live in the fixture tree, ignore outside changes and turn auto-resume on, so every
    // test starts with resume allowed.
    ResumeCountdownTest() {
        base::UserDefaults::Options o;
        o.folder = tree.path() / "config";
        o.center = &center;
        o.mainQueue = &queue;
        o.watchForOutsideChanges = false;
        defaults = std::make_unique<base::UserDefaults>(o);
        defaults->registerDefaults({{"autoResumeEnabled", true}});
        store = makeStore();
    }

    // Every call builds a fresh store over the same directory, so a later store sees only what
    // earlier ones wrote to the files.
    std::unique_ptr<state::PlaybackPersistance> makeStore() {
        state::PlaybackPersistance::Options o;
        o.directory = tree.path() / "PlaybackState";
        o.mainQueue = &queue;
        o.defaults = defaults.get();
        o.center = &center;
        o.scramblerSeed = 0x600d5eed;
        return std::make_unique<state::PlaybackPersistance>(std::move(o));
    }

    // The player quits and starts again: the new store only has the files.
    void restart() {
        // Saving before the store is replaced is what puts the state into the files the new store
        // reads.
        store->saveBeforeQuit();
        store = makeStore();
    }

    // The callback only records each hand-over, so tests count and inspect them through handed.
    std::unique_ptr<ResumeCountdown> makeCountdown() {
        return std::make_unique<ResumeCountdown>(
            *store, queue.clock(), [this](const state::GScreenState& s, const std::string& name) {
                handed.push_back({s, name});
            });
    }

    double now() { return queue.clock().now(); }

    // Refreshes at 60 Hz until `seconds` have passed; records at which refresh the counter
    // changed and to what (-1: hidden).
    std::vector<std::pair<int, int>> refresh(ResumeCountdown& countdown, double seconds) {
        std::vector<std::pair<int, int>> changes;
        const double start = now();
        std::optional<int> shown = countdown.resumeCounter();
        // The 1e-9 keeps the final refresh at exactly `seconds` despite rounding: for 7 seconds, i
        // runs from 0 to 420.
        for (int i = 0; i * refreshPeriod <= seconds + 1e-9; ++i) {
            const double t = start + i * refreshPeriod;
            // The clock moves before checkResume, so the countdown and anything queued see the
            // same time.
            queue.advanceTo(t);
            countdown.checkResume(t);
            // Only changes are kept, each as the refresh index and the new counter, or -1 once
            // hidden.
            if (countdown.resumeCounter() != shown) {
                shown = countdown.resumeCounter();
                changes.emplace_back(i, shown.value_or(-1));
            }
        }
        return changes;
    }

    testing::FixtureTree tree;
    base::ManualMainQueue queue;
    base::NotificationCenter center;
    std::unique_ptr<base::UserDefaults> defaults;
    std::unique_ptr<state::PlaybackPersistance> store;
    std::vector<Handed> handed;
};

TEST_F(ResumeCountdownTest, CountsDownSixSecondsInRefreshesThenHandsTheStoredStateOverOnce) {
    store->setState(showWithMissingMedia(2), "Mac");
    restart();
    queue.advanceTo(100.25);  // refreshes need not line up with whole seconds

    auto countdown = makeCountdown();
    // The resume date is six seconds after the current time: 100.25 + 6.
    countdown->scheduleResume(ResumeCountdown::standardDelay, "Mac");
    ASSERT_EQ(countdown->resumeDate(), 106.25);
    EXPECT_TRUE(countdown->view().isHidden()) << "nothing shows before the first refresh";

    // The counter is the whole number of seconds left, halves rounded up: 6 (no picture) for
    // the first half second, then 5 ... 1 on the whole seconds, and the rays in the last half.
    const std::vector<std::pair<int, int>> expected = {{0, 6},   {31, 5},  {91, 4},  {151, 3},
                                                       {211, 2}, {271, 1}, {331, 0}, {360, -1}};
    // For example, refresh 30 is 0.5 seconds in with 5.5 left, which rounds up to 6; refresh 31
    // has 5.483 left, giving 5; refresh 331 has 0.483 left, giving 0; at refresh 360 nothing is
    // left and the state is handed over.
    EXPECT_EQ(refresh(*countdown, 7), expected);

    ASSERT_EQ(handed.size(), 1u) << "handed over at refresh 360 and never again";
    EXPECT_EQ(handed[0].localName, "Mac");
    EXPECT_EQ(handed[0].state.slideNumber, 2);
    // The compstate equals a freshly built one, so what is handed over is the record as restored
    // from the files, items and media base included.
    EXPECT_EQ(handed[0].state.compstate, showWithMissingMedia(2).compstate);
    EXPECT_TRUE(countdown->view().isHidden());
    // Handing over clears the resume date as well as hiding the view.
    EXPECT_FALSE(countdown->resumeDate());
}

TEST_F(ResumeCountdownTest, ThePicturesFollowTheCounterAndEachStepSprings) {
    store->setState(showWithMissingMedia(1), "Mac");
    auto countdown = makeCountdown();
    countdown->scheduleResume(5, "Mac");

    std::vector<std::optional<int>> pictures;
    std::vector<bool> fades;
    const double start = now();
    for (int i = 0; i <= 360; ++i) {
        const double t = start + i * refreshPeriod;
        const auto before = countdown->resumeCounter();
        countdown->checkResume(t);
        // Refreshes where the counter held, or the view went hidden, are skipped, so each recorded
        // entry is a new counter value.
        if (countdown->resumeCounter() == before || !countdown->resumeCounter()) {
            continue;
        }
        const CountdownView& view = countdown->view();
        EXPECT_FALSE(view.isHidden());
        pictures.push_back(view.picture() ? std::optional<int>(view.picture()->counter())
                                          : std::nullopt);
        // Every new counter restarts the spring at startScale, and it has settled to exactly 1
        // just past springDuration.
        EXPECT_DOUBLE_EQ(view.scale(t), CountdownAnimation::startScale);
        EXPECT_EQ(view.scale(t + CountdownAnimation::springDuration + 1e-9), 1);
        // 0.3 seconds after a change, only a fading step is below full opacity.
        fades.push_back(view.opacity(t + 0.3) < 1);
    }
    // The first counter, 6, has no picture; then one picture for each of 5 down to 0.
    EXPECT_EQ(pictures, (std::vector<std::optional<int>>{std::nullopt, 5, 4, 3, 2, 1, 0}));
    EXPECT_EQ(fades, (std::vector<bool>{false, false, false, false, false, false, true}))
        << "only the rays fade";
}

TEST_F(ResumeCountdownTest, AControllersStateCancelsTheResume) {
    store->setState(showWithMissingMedia(2), "Mac");
    auto countdown = makeCountdown();
    countdown->scheduleResume(5, "Mac");
    refresh(*countdown, 3);
    // Three seconds into the countdown the counter reads 3.
    ASSERT_EQ(countdown->resumeCounter(), 3);
    ASSERT_FALSE(countdown->view().isHidden());

    // The controller's state is merged into the store as it is applied; the countdown must not
    // then re-apply the merged record (with its seek) over what the controller just started.
    state::GScreenState fromController;
    fromController.slideNumber = 1;
    fromController.seek = 12;
    store->setState(fromController, "Mac");
    // The view hides at once, and later refreshes, even well past the old date, hand nothing over.
    countdown->controllerStateDidArrive();
    EXPECT_TRUE(countdown->view().isHidden());

    refresh(*countdown, 10);
    EXPECT_TRUE(handed.empty());
    EXPECT_TRUE(countdown->view().isHidden());
    EXPECT_FALSE(countdown->resumeCounter());
}

TEST_F(ResumeCountdownTest, WhatTheStoreHoldsAtTheEndDecides) {
    struct Case {
        const char* what;
        std::function<void(state::PlaybackPersistance&, base::UserDefaults&)> meanwhile;
        std::optional<std::int64_t> handedSlide;  // none: nothing handed over
    };
    const Case cases[] = {
        {"unchanged", [](auto&, auto&) {}, 2},
        {"updated meanwhile (a local playback)",
         [](state::PlaybackPersistance& store, base::UserDefaults&) {
             state::GScreenState local;
             local.slideNumber = 1;
             store.setState(local, "Mac");
         },
         1},
        {"cleared by a reset",
         [](state::PlaybackPersistance& store, base::UserDefaults&) { store.removeAll(); },
         std::nullopt},
        {"auto-resume switched off",
         [](state::PlaybackPersistance&, base::UserDefaults& defaults) {
             defaults.set("autoResumeEnabled", false);
         },
         std::nullopt},
    };
    // Store and defaults belong to the fixture, so each case first resets both to a stored slide 2
    // with auto-resume on.
    for (const Case& c : cases) {
        handed.clear();
        store->removeAll();
        defaults->set("autoResumeEnabled", true);
        store->setState(showWithMissingMedia(2), "Mac");

        auto countdown = makeCountdown();
        countdown->scheduleResume(5, "Mac");
        refresh(*countdown, 2);
        // The change comes two seconds in, and the following five seconds of refreshes run past
        // the countdown's end.
        c.meanwhile(*store, *defaults);
        refresh(*countdown, 5);

        // The result depends on the store and the setting at hand-over time: a newer state is
        // handed over instead, while a cleared store or auto-resume switched off hands over
        // nothing.
        ASSERT_EQ(handed.size(), c.handedSlide ? 1u : 0u) << c.what;
        if (c.handedSlide) {
            EXPECT_EQ(handed[0].state.slideNumber, c.handedSlide) << c.what;
        }
        EXPECT_TRUE(countdown->view().isHidden()) << c.what << ": the countdown ran to its end";
    }
}

TEST_F(ResumeCountdownTest, NothingToResumeShowsNoCountdown) {
    // A corrupt file for "Mac" and no record at all for "Mac#2".
    std::filesystem::create_directories(store->directory());
    // The bad content is written at the path the store gives for Mac, and a store made afterwards
    // finds it there.
    std::ofstream(*store->fileFor("Mac")) << "not a player state";
    store = makeStore();

    for (const char* name : {"Mac", "Mac#2"}) {
        auto countdown = makeCountdown();
        countdown->scheduleResume(5, name);
        // An unreadable or absent record sets no date, and no refresh ever shows a counter.
        EXPECT_FALSE(countdown->resumeDate()) << name;
        EXPECT_TRUE(refresh(*countdown, 7).empty()) << name;
        EXPECT_TRUE(countdown->view().isHidden()) << name;
    }
    // No output yet (the view loaded before its manager was set).
    auto countdown = makeCountdown();
    // Without a local name there is no record to look up.
    countdown->scheduleResume(5, std::nullopt);
    EXPECT_FALSE(countdown->resumeDate());
    EXPECT_TRUE(handed.empty());
}

TEST_F(ResumeCountdownTest, AViewShownOnlyAfterTheEndHandsOverAtItsFirstRefresh) {
    store->setState(showWithMissingMedia(2), "Mac");
    auto countdown = makeCountdown();
    countdown->scheduleResume(5, "Mac");
    refresh(*countdown, 1);
    ASSERT_EQ(countdown->resumeCounter(), 5);

    // Hidden: no refreshes for a while. The first one after the end hands over at once.
    queue.advanceBy(20);
    countdown->checkResume(now());
    EXPECT_EQ(handed.size(), 1u);
    EXPECT_TRUE(countdown->view().isHidden());
    // The date is gone after the hand-over, so a further refresh hands over nothing more.
    countdown->checkResume(now() + refreshPeriod);
    EXPECT_EQ(handed.size(), 1u);
}

TEST_F(ResumeCountdownTest, EachOutputResumesItsOwnState) {
    store->setState(showWithMissingMedia(1), "Mac");
    store->setState(showWithMissingMedia(3), "Mac#2");
    restart();

    auto first = makeCountdown();
    auto second = makeCountdown();
    first->scheduleResume(5, "Mac");
    // The second countdown starts two seconds later, so the two overlap and end two seconds apart;
    // 541 refreshes, about nine seconds, cover both ends.
    queue.advanceBy(2);
    second->scheduleResume(5, "Mac#2");
    for (int i = 0; i <= 60 * 9; ++i) {
        queue.advanceBy(refreshPeriod);
        first->checkResume(now());
        second->checkResume(now());
    }
    // Each output receives its own stored slide, in the order their dates come.
    ASSERT_EQ(handed.size(), 2u);
    EXPECT_EQ(handed[0].localName, "Mac");
    EXPECT_EQ(handed[0].state.slideNumber, 1);
    EXPECT_EQ(handed[1].localName, "Mac#2");
    EXPECT_EQ(handed[1].state.slideNumber, 3);
}

TEST_F(ResumeCountdownTest, AHandOverThatAsksForAnotherCountdownDoesNotRepeatItself) {
    store->setState(showWithMissingMedia(2), "Mac");
    std::unique_ptr<ResumeCountdown> countdown;
    int handOvers = 0;
    // The callback reenters the countdown, refreshing it and scheduling a new resume while the
    // hand-over is still running.
    countdown = std::make_unique<ResumeCountdown>(
        *store, queue.clock(), [&](const state::GScreenState&, const std::string& name) {
            ++handOvers;
            // The server applies the state at once; whatever runs then may poke the view
            // controller again.
            countdown->checkResume(now());
            countdown->scheduleResume(5, name);
        });
    countdown->scheduleResume(5, "Mac");
    refresh(*countdown, 6);
    // One hand-over despite the reentrant refresh, and the resume scheduled inside the callback is
    // still set afterwards.
    EXPECT_EQ(handOvers, 1);
    EXPECT_TRUE(countdown->resumeDate()) << "the new countdown stands";
}

}  // namespace
}  // namespace tolvane::output
