// The show's lists changing while an output plays: which slide it keeps or moves to, the number
// and track it reports, the slide number the store holds for a resume.
#include "ManagerFixture.h"
#include "model/SlideTrack.h"

namespace tolvane::output::testing {
namespace {

using model::ItemID;

class ShowChangesTest : public ManagerTest {
  protected:
    ShowChangesTest() {
        slideChanges = base::NotificationCenter::defaultCenter().observe(
            std::string(kManagerCurrentSlideDidChange), nullptr,
            [this](const base::Notification&) { ++announced; });
    }

    // The picture show of `pictureShow`, with its items replaced by `items` (slides named
    // "s<i>" show "p<i>.png"; cue marks have no record of their own).
    static state::GScreenState itemsChange(std::initializer_list<ItemID> items) {
        model::CompositionState record;
        record.items = base::OrderedSet<ItemID>(items);
        record.slide.emplace();
        for (const ItemID& item : items) {
            if (item.slide) {
                const std::string n = item.slide->substr(1);
                (*record.slide)[*item.slide] = playback::testing::slideRecord(
                    {*item.slide, {{"l" + n, pictureLayer("p" + n + ".png")}}});
            }
        }
        state::GScreenState s;
        s.compstate = record;
        return s;
    }

    // A show payload of one track per list, each slide a picture named after it.
    static state::CompositionFileData payload(
        std::initializer_list<std::vector<std::string>> tracks) {
        state::CompositionFileData data;
        data.tracks.emplace();
        int t = 0;
        for (const auto& slides : tracks) {
            model::SlideTrackData track;
            track.identifier = "t" + std::to_string(++t);
            track.name = "Track " + std::to_string(t);
            for (const std::string& id : slides) {
                model::SlideData_v1 slide =
                    model::makeSlideData(model::LayerKind::imageFile, id, id);
                slide.mediaIdentifier = id + ".png";
                track.slides.push_back(slide);
            }
            data.tracks->push_back(track);
        }
        return data;
    }

    struct Shown {
        std::string slide;
        std::optional<std::int64_t> number;
        std::optional<std::int64_t> reported;
        std::string track;
    };
    Shown shown(PlaybackManager& m) {
        const auto report = m.screenInfo({});
        return {currentSlideID(m), m.currentSlideNumber(), report.slideNumber,
                report.trackID.value_or("(none)")};
    }
    void expectShown(PlaybackManager& m, const Shown& want) {
        const Shown got = shown(m);
        EXPECT_EQ(got.slide, want.slide);
        EXPECT_EQ(got.number, want.number);
        EXPECT_EQ(got.reported, want.reported);
        EXPECT_EQ(got.track, want.track);
        EXPECT_EQ(m.compositionFrameSource()->canvasInfo().slideID,
                  want.slide.empty() ? std::nullopt : std::optional<std::string>(want.slide));
    }

    std::shared_ptr<PlaybackManager> playing(const model::CompositionState& record, int slide) {
        auto m = makeManager(record);
        queue.runUntilIdle();
        EXPECT_FALSE(m->isLoading());
        m->goToSlide(slide, false, std::nullopt);
        announced = 0;
        refreshesBefore = server.refreshes;
        return m;
    }

    base::ScopedObserver slideChanges;
    int announced = 0;
    int refreshesBefore = 0;
};

TEST_F(ShowChangesTest, RemovingTheShownSlideMovesToTheFirstAndSaysSo) {
    auto m = playing(pictureShow(3), 2);
    m->apply(itemsChange({ItemID::forSlide("s1"), ItemID::forSlide("s3")}), false);
    queue.runUntilIdle();
    expectShown(*m, {"s1", 1, 1, ""});
    EXPECT_GE(announced, 1);
    EXPECT_GT(server.refreshes, refreshesBefore);
    EXPECT_FALSE(m->pendingGoToSlide().has_value());

    // Removing every slide leaves nothing shown and no number to report.
    m->apply(itemsChange({}), false);
    queue.runUntilIdle();
    expectShown(*m, {"", std::nullopt, std::nullopt, ""});
}

TEST_F(ShowChangesTest, ItemsInsertedBeforeTheShownSlideKeepItAndMoveItsNumber) {
    const struct {
        const char* what;
        std::initializer_list<ItemID> items;
        std::int64_t number;
    } cases[] = {
        {"a slide", {ItemID::forSlide("s4"), ItemID::forSlide("s1"), ItemID::forSlide("s2")}, 3},
        {"a cue mark", {ItemID::forCue("q"), ItemID::forSlide("s1"), ItemID::forSlide("s2")}, 2},
        {"slides and cue marks",
         {ItemID::forSlide("s5"), ItemID::forCue("q"), ItemID::forSlide("s4"),
          ItemID::forSlide("s1"), ItemID::forCue("r"), ItemID::forSlide("s2")},
         4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto m = playing(pictureShow(2), 2);
        const auto slide = m->compositionFrameSource()->base()->slide();
        m->apply(itemsChange(c.items), false);
        queue.runUntilIdle();
        EXPECT_EQ(m->compositionFrameSource()->base()->slide(), slide);
        expectShown(*m, {"s2", c.number, c.number, ""});
        EXPECT_EQ(announced, 0);

        // Nothing of the change is left waiting: a later hold of playback or a slide chosen
        // by number does not bring back the slide shown when the list changed.
        state::GScreenState next;
        next.slideNumber = 1;
        m->apply(next, false);
        state::GScreenState hold;
        hold.playing = false;
        m->apply(hold, false);
        EXPECT_EQ(m->currentSlideNumber(), 1);
    }
}

TEST_F(ShowChangesTest, SlideTracksSentAgainKeepTheShownSlideAndClearTheStoredNumber) {
    auto m = makeManager();
    queue.runUntilIdle();

    // Media at hand load within the state's own pass: the slide asked for is shown at once.
    state::GScreenState first;
    first.composition = payload({{"a", "b", "c"}});
    first.slideNumber = 2;
    m->apply(first, true);
    EXPECT_FALSE(m->isLoading());
    expectShown(*m, {"b", 2, 2, ""});
    EXPECT_EQ(store->state("Mac")->slideNumber, 2);

    state::GScreenState third;
    third.slideNumber = 3;
    m->apply(third, true);
    expectShown(*m, {"c", 3, 3, ""});
    EXPECT_EQ(store->state("Mac")->slideNumber, 3);

    // A slide inserted before it in the first track and a second track after it: the output
    // stays on its slide, whose number moves; the store drops the number it held, as every
    // newer show payload does.
    state::GScreenState again;
    again.composition = payload({{"a", "x", "b", "c"}, {"d"}});
    announced = 0;
    m->apply(again, true);
    queue.runUntilIdle();
    expectShown(*m, {"c", 4, 4, ""});
    EXPECT_EQ(announced, 0);
    EXPECT_EQ(store->state("Mac")->slideNumber, std::nullopt);

    // The shown slide left out of every track: the first slide.
    state::GScreenState without;
    without.composition = payload({{"a", "b"}, {"d"}});
    m->apply(without, true);
    queue.runUntilIdle();
    expectShown(*m, {"a", 1, 1, ""});
    EXPECT_GE(announced, 1);

    // A record of the show itself (not a payload) leaves the held number as it was.
    m->apply(third, true);
    state::GScreenState record;
    record.compstate = m->composition()->state();
    m->apply(record, true);
    EXPECT_EQ(store->state("Mac")->slideNumber, 3);
}

TEST_F(ShowChangesTest, SlidesAskedForWhileTheirMediaLoadAreShownOnceLoaded) {
    loader->atOnce = false;
    auto m = makeManager();
    queue.runUntilIdle();
    state::GScreenState s;
    s.composition = payload({{"a", "b", "c"}});
    s.slideNumber = 3;
    m->apply(s, false);
    EXPECT_TRUE(m->isLoading());
    queue.runUntilIdle();
    expectShown(*m, {"c", 3, 3, ""});

    // A slide inserted before it whose medium still has to come.
    s.composition = payload({{"x", "a", "b", "c"}});
    s.slideNumber.reset();
    m->apply(s, false);
    EXPECT_TRUE(m->isLoading());
    queue.runUntilIdle();
    EXPECT_FALSE(m->isLoading());
    expectShown(*m, {"c", 4, 4, ""});
}

TEST_F(ShowChangesTest, AReplacedShowStartsAtItsFirstSlideAndKeepsTheTrack) {
    auto m = playing(pictureShow(3), 3);
    state::GScreenState blank;
    blank.trackID = "/blank";
    m->apply(blank, false);
    EXPECT_EQ(m->compositionFrameSource()->volume(), 0.0f);

    model::LayerState sound = pictureLayer("logo.png");
    state::GScreenState other;
    other.compstate = showRecord(
        {{"n1", {{"m1", pictureLayer("q1.png")}}}, {"n2", {{"m2", pictureLayer("q2.png")}}}},
        {{"o1", sound}});
    m->apply(other, false);
    queue.runUntilIdle();
    expectShown(*m, {"n1", 1, 1, "/blank"});
    const auto& root = m->compositionFrameSource();
    EXPECT_EQ(root->volume(), 0.0f);
    EXPECT_EQ(root->base()->volume(), 0.0f);
    ASSERT_EQ(root->overlays().size(), 1u);
    EXPECT_EQ(root->overlays().front()->volume(), 0.0f);

    // A rebuilt tree stays on its slide and its track.
    m->goToSlide(2, false, std::nullopt);
    m->reset();
    queue.runUntilIdle();
    expectShown(*m, {"n2", 2, 2, "/blank"});
    EXPECT_EQ(m->compositionFrameSource()->volume(), 0.0f);

    // An emptied output shows no slide and reports no number.
    m->showEmptyComposition();
    queue.runUntilIdle();
    expectShown(*m, {"", std::nullopt, std::nullopt, "/blank"});
}

}  // namespace
}  // namespace tolvane::output::testing
