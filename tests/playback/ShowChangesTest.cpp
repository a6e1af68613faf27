/*
 * Checks how a screen player's slide queue follows edits to the show's item list and a full
 * replacement of the show. The fixture builds a two-slide show of still pictures, makes a player
 * on the 80x40 screen and counts currentSlideDidChange notifications for that player's queue.
 * setItems feeds a partial state whose item list replaces the show's. Each test then compares the
 * queued slide order, the shown slide, the canvas slide ID, the change count and the number of
 * preloaded bases.
 */
#include <gtest/gtest.h>

#include "ShowSupport.h"

using namespace tolvane;
using namespace tolvane::playback;
using namespace tolvane::playback::testing;

namespace {


class ShowChanges : public ShowTest {
  protected:
    // All three pictures are added before the show is made; only one.png and two.png are used at
    // first, and three.png is kept for slides added or replaced later.
    void SetUp() override {
        addPicture("one.png", 80, 40);
        addPicture("two.png", 80, 40);
        addPicture("three.png", 80, 40);
        makeShow(showRecord(
            {{"s1", {{"a", pictureLayer("one.png")}}}, {"s2", {{"b", pictureLayer("two.png")}}}}));
        p = player(kScreen);
        // The observer is held in `changes` so it stays registered for the fixture's lifetime; it
        // is registered with this player's queue as the object, so it counts that queue's slide
        // changes.
        changes = base::NotificationCenter::defaultCenter().observe(
            std::string(kCurrentSlideDidChange), p->base().get(),
            [this](const base::Notification&) { ++slideChanges; });
    }
    void setItems(std::initializer_list<model::ItemID> items,
                  const model::CompositionState& more = {}) {
        // Starting from `more` lets a test add slide or cue records in the same read; the item
        // list always overwrites whatever `more` held.
        model::CompositionState change = more;
        change.items = base::OrderedSet<model::ItemID>(items);
        composition->readState(change);
    }
    std::vector<std::string> queuedSlides() {
        std::vector<std::string> ids;
        for (const auto& s : p->base()->slides()) {
            ids.push_back(s->identifier());
        }
        return ids;
    }

    std::shared_ptr<FrameSourcePlayer> p;
    base::ScopedObserver changes;
    int slideChanges = 0;
};

using model::ItemID;

TEST_F(ShowChanges, RemovingTheShownSlideShowsTheFirstOne) {
    p->goTo(slideNamed("s2"));
    // Reset after goTo so the count covers only the change caused by the edit.
    slideChanges = 0;
    setItems({ItemID::forSlide("s1")});
    EXPECT_EQ(queuedSlides(), std::vector<std::string>{"s1"});
    EXPECT_EQ(p->base()->slide(), slideNamed("s1"));
    EXPECT_EQ(p->canvasInfo().slideID, "s1");
    EXPECT_EQ(slideChanges, 1);
    // With only s1 left, a single preloaded base is expected.
    EXPECT_EQ(p->base()->preloadedBaseByMedia().size(), 1u);
}

TEST_F(ShowChanges, InsertingSlidesAndCueMarksBeforeTheShownSlideKeepsIt) {
    p->goTo(slideNamed("s2"));
    const auto shown = p->base()->slide();
    slideChanges = 0;
    model::CompositionState more;
    // The new slide and cue mark are read in the same state as the item list that names them.
    more.slide = model::CompositionState::SlideTable{
        {"s0", slideRecord({"s0", {{"c", pictureLayer("three.png")}}})}};
    more.cueMark = std::map<std::string, model::CueMarkState>{{"q", {}}};
    setItems({ItemID::forSlide("s0"), ItemID::forCue("q"), ItemID::forSlide("s1"),
              ItemID::forSlide("s2")},
             more);
    // The cue item queues no slide, so three slide IDs appear, in item order.
    EXPECT_EQ(queuedSlides(), (std::vector<std::string>{"s0", "s1", "s2"}));
    EXPECT_EQ(p->base()->slide(), shown);
    EXPECT_EQ(slideChanges, 0);
    // Three bases are expected: one for each queued slide's distinct picture.
    EXPECT_EQ(p->base()->preloadedBaseByMedia().size(), 3u);
}

TEST_F(ShowChanges, AnEmptyListAndAReplacedShowLeaveADefinedPicture) {
    setItems({});
    EXPECT_EQ(p->base()->slide(), nullptr);
    EXPECT_EQ(p->canvasInfo().slideID, std::nullopt);
    EXPECT_EQ(slideChanges, 1);
    EXPECT_TRUE(p->base()->preloadedBaseByMedia().empty());
    std::optional<Frame> out;
    // Several refreshes are run and the last frame kept, because a refresh returns nothing when no
    // new frame was acquired.
    for (int i = 0; i < 3; ++i) {
        if (auto f = refresh(*p)) {
            out = f;
        }
    }
    ASSERT_TRUE(out && out->image);
    // Even with no slide, the screen centre is expected to read 'K', so the output stays a defined
    // picture.
    EXPECT_EQ(colourAt(*out->image, 40, 20), 'K');

    // resetState replaces the whole show, so the empty queue is refilled from the new record and
    // t1 becomes current without any goTo.
    composition->resetState(showRecord({{"t1", {{"z", pictureLayer("three.png")}}}}));
    EXPECT_EQ(queuedSlides(), std::vector<std::string>{"t1"});
    EXPECT_EQ(p->base()->slide(), slideNamed("t1"));
    for (int i = 0; i < 3; ++i) {
        if (auto f = refresh(*p)) {
            out = f;
        }
    }
    EXPECT_EQ(colourAt(*out->image, 10, 30), 'R');
}

}  // namespace

namespace {

TEST_F(ShowChanges, AnItemNamingTheSameSlideTwiceQueuesThatSlideOnce) {
    model::ItemID both = model::ItemID::forSlide("s1");
    // This item names slide s1 together with cue q; s1 is expected once in the queue and
    // slideAfter goes straight on to s2.
    both.cue = "q";
    setItems({ItemID::forSlide("s1"), both, ItemID::forSlide("s2")});
    EXPECT_EQ(queuedSlides(), (std::vector<std::string>{"s1", "s2"}));
    EXPECT_EQ(p->base()->slideAfter(slideNamed("s1")), slideNamed("s2"));
}

}  // namespace
