// A show of many slides is prepared on a worker thread and applied on a later turn of the main
// queue: the output ends up with the very show it would have had applying it at once, and its
// states keep their order around it.
#include <functional>

#include "ManagerFixture.h"
#include "model/OrientationOptions.h"
#include "model/SlideTrack.h"
#include "state/CompositionFileData.h"

namespace tolvane::output::testing {
namespace {

// What the rest of the program sees of an output's show.
struct ShowView {
    model::CompositionState record;
    std::vector<std::pair<std::string, model::SlideState>> slides;
    std::vector<std::pair<std::string, model::LayerState>> layers;
    std::vector<bool> layersLoaded;
    std::string currentSlide;
    bool loading = false;

    bool operator==(const ShowView&) const = default;
};

state::GScreenState showState(model::CompositionState record, std::int64_t slideNumber) {
    state::GScreenState s;
    s.compstate = std::move(record);
    s.slideNumber = slideNumber;
    return s;
}

// The same show as the older slide-track payload.
state::GScreenState trackState(int slides) {
    model::SlideTrackData track;
    track.identifier = "main";
    for (int i = 1; i <= slides; ++i) {
        auto slide = model::makeSlideData(model::LayerKind::imageFile, "Slide " + std::to_string(i),
                                          "t" + std::to_string(i));
        slide.mediaIdentifier = "p" + std::to_string(i) + ".png";
        track.slides.push_back(std::move(slide));
    }
    state::CompositionFileData payload;
    payload.formatVersion = 1;
    payload.tracks.emplace().push_back(std::move(track));
    state::GScreenState s;
    s.composition = std::move(payload);
    return s;
}

class ShowPreparationTest : public ManagerTest {
  protected:
    // A manager that prepares every show of `slides` slides and more.
    std::shared_ptr<PlaybackManager> makeManagerPreparing(std::size_t slides,
                                                          const model::CompositionState& record,
                                                          int tag) {
        auto s = services();
        s.preparedShowSlides = slides;
        auto m = PlaybackManager::make(show(record), tag, std::move(s));
        managers.push_back(m);
        return m;
    }

    ShowView view(PlaybackManager& m) {
        ShowView v;
        v.record = m.composition()->state();
        for (const auto& slide : m.composition()->slides()) {
            v.slides.emplace_back(slide->identifier(), slide->state());
        }
        for (const auto& layer : m.loadingList()) {
            v.layers.emplace_back(layer->identifier(), layer->state());
            v.layersLoaded.push_back(layer->isLoaded());
        }
        v.currentSlide = currentSlideID(m);
        v.loading = m.isLoading();
        return v;
    }
};

TEST_F(ShowPreparationTest, APreparedShowIsTheShowAppliedAtOnce) {
    model::CompositionState changed = pictureShow(7);
    changed.items->erase(model::ItemID::forSlide("s1"));
    (*changed.slide)["s2"] =
        playback::testing::slideRecord({"s2", {{"l2", pictureLayer("q2.png", "changed")}}});
    // Cue marks among the slides, one under a slide's identifier: the slide, listed first, wins.
    model::CompositionState withCues = pictureShow(6);
    withCues.items->insert(model::ItemID::forCue("c1"));
    withCues.items->insert(model::ItemID::forCue("s3"));
    struct Case {
        const char* name;
        model::CompositionState before;
        state::GScreenState received;
    };
    const std::vector<Case> cases = {
        {"a first show", {}, showState(pictureShow(5), 4)},
        {"a show replacing one with some of its slides", pictureShow(4), showState(changed, 2)},
        {"the same show again", pictureShow(5), showState(pictureShow(5), 3)},
        {"a slide-track payload", pictureShow(2), trackState(6)},
        {"a show with cue marks", pictureShow(2), showState(withCues, 5)},
    };
    int tag = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto atOnce = makeManagerPreparing(1000000, c.before, tag++);
        const auto prepared = makeManagerPreparing(3, c.before, tag++);
        queue.runUntilIdle();
        atOnce->apply(c.received, false);
        prepared->apply(c.received, false);
        EXPECT_FALSE(atOnce->isPreparingShow());
        EXPECT_TRUE(prepared->isPreparingShow());
        ASSERT_TRUE(turnUntil([&] { return !prepared->isPreparingShow(); }));
        EXPECT_EQ(view(*prepared), view(*atOnce));
    }
}

TEST_F(ShowPreparationTest, StatesThatComeWhileAShowIsPreparedFollowItInOrder) {
    const auto m = makeManagerPreparing(3, pictureShow(2), 0);
    m->setDisplayController(display);
    queue.runUntilIdle();
    m->apply(showState(pictureShow(6), 1), true);
    // Stored as it came: a player ended now resumes the show.
    ASSERT_TRUE(store->state("Mac"));
    EXPECT_EQ(store->state("Mac")->compstate, pictureShow(6));

    state::GScreenState next;
    next.slideNumber = 5;
    next.mute = true;
    m->apply(next, true);
    EXPECT_EQ(m->composition()->slides().size(), 2u);
    EXPECT_FALSE(m->mute());
    EXPECT_EQ(store->state("Mac")->slideNumber, std::optional<std::int64_t>(5));

    ASSERT_TRUE(turnUntil([&] { return !m->isPreparingShow(); }));
    EXPECT_EQ(m->composition()->slides().size(), 6u);
    EXPECT_EQ(currentSlideID(*m), "s5");
    EXPECT_TRUE(m->mute());
}

// Three controller states and a change made on the player (a panel's mute, orientation and
// resizing mode) come while a show is prepared. Every two of the four share a setting no other
// one sets, so each final value tells which of its two came last; the local change also notes
// what it found applied when its turn came.
TEST_F(ShowPreparationTest, StatesAndLocalChangesBehindAPreparedShowTakeEffectInTheirOrder) {
    state::GScreenState first;
    first.slideNumber = 5;
    first.temp = 1;      // shared with the second
    first.tint = 1;      // shared with the third
    first.mute = false;  // shared with the local change
    state::GScreenState second;
    second.slideNumber = 3;
    second.temp = 2;
    second.saturation = 2;                         // shared with the third
    second.orient = model::OrientationOptions{8};  // left; shared with the local change
    state::GScreenState third;
    third.slideNumber = 4;
    third.tint = 3;
    third.saturation = 3;
    third.fillMode = model::FillMode::aspectFill;  // shared with the local change

    struct Found {
        std::size_t slides = 0;
        std::string slide;
        state::PlayerInfo info;
    };
    struct Case {
        const char* name;
        // What lets them take effect: the prepared show's turn, or a rebuild, which must find
        // everything received so far applied.
        bool rebuild;
    };
    const std::vector<Case> cases = {{"the show prepared", false}, {"a rebuild meanwhile", true}};
    int tag = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto m = makeManagerPreparing(3, pictureShow(2), tag++);
        queue.runUntilIdle();
        m->apply(showState(pictureShow(6), 1), false);
        ASSERT_TRUE(m->isPreparingShow());
        m->apply(first, false);
        m->apply(second, false);
        std::optional<Found> found;
        m->changeLocally({.mute = true,
                          .orientation = model::ImageOrientation::right,
                          .fillMode = model::FillMode::stretchFill,
                          // Asked at the change's turn, before it is made.
                          .stillMeant = [&](const PlaybackManager& manager) {
                              found = Found{manager.composition()->slides().size(),
                                            currentSlideID(manager), manager.playerInfo()};
                              return true;
                          }});
        m->apply(third, false);
        // Nothing has overtaken the show.
        EXPECT_FALSE(found);
        EXPECT_FALSE(m->mute());
        EXPECT_EQ(m->playerInfo(), state::PlayerInfo::defaultValue());

        if (c.rebuild) {
            m->reset();
            queue.runUntilIdle();
        } else {
            ASSERT_TRUE(turnUntil([&] { return !m->isPreparingShow(); }));
        }
        ASSERT_TRUE(found);
        EXPECT_EQ(found->slides, 6u);
        EXPECT_EQ(found->slide, "s3");
        EXPECT_EQ(found->info.temperatureShift, 2);
        EXPECT_EQ(found->info.tintShift, 1);
        EXPECT_EQ(found->info.orientation, model::ImageOrientation::left);
        EXPECT_EQ(found->info.fillMode, model::FillMode::aspectFit);

        const auto& info = m->playerInfo();
        EXPECT_EQ(info.temperatureShift, 2);  // the second after the first
        EXPECT_EQ(info.tintShift, 3);         // the third after the first
        EXPECT_EQ(info.saturation, 3);        // the third after the second
        EXPECT_TRUE(m->mute());               // the local change after the first
        EXPECT_EQ(info.orientation, model::ImageOrientation::right);  // ... after the second
        EXPECT_EQ(info.fillMode, model::FillMode::aspectFill);        // the third after the change
        EXPECT_EQ(currentSlideID(*m), "s4");
    }
}

TEST_F(ShowPreparationTest, ARebuildWhileAShowIsPreparedAppliesItFirst) {
    const auto rebuilt = makeManagerPreparing(3, pictureShow(2), 0);
    queue.runUntilIdle();
    rebuilt->apply(showState(pictureShow(6), 4), false);
    state::GScreenState next;
    next.slideNumber = 5;
    rebuilt->apply(next, false);
    rebuilt->reset();
    EXPECT_FALSE(rebuilt->isPreparingShow());
    EXPECT_EQ(rebuilt->composition()->slides().size(), 6u);
    queue.runUntilIdle();
    EXPECT_EQ(currentSlideID(*rebuilt), "s5");

    // An output that goes while its show is prepared takes the worker with it.
    auto gone = makeManagerPreparing(3, {}, 1);
    gone->apply(showState(pictureShow(400), 1), false);
    managers.pop_back();
    EXPECT_TRUE(gone->isPreparingShow());
    std::weak_ptr<PlaybackManager> weak = gone;
    gone.reset();
    EXPECT_TRUE(weak.expired());
    queue.runUntilIdle();
}

}  // namespace
}  // namespace tolvane::output::testing
