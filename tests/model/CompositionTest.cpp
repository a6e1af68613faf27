/*
 * Tests Composition, the live object built from a CompositionState: the overlay layers, slides and
 * cue marks it makes from the record's lists, the notifications it and its children post, and how
 * a child's edit flows back into the record. Each test builds a composition through the ShowTest
 * fixture's makeComposition, often clears the fixture's recorder, then calls readState, resetState
 * or a child's modifyNew and checks the objects, the record and the order of notifications.
 * Objects whose identifiers stay listed are kept across reads; records whose identifiers leave the
 * lists are dropped.
 */
#include "model/Composition.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ShowFixture.h"

namespace tolvane::model {
namespace {

using namespace testing;
using Names = std::vector<std::string>;

// The fixture supplies the media container, the notification recorder and makeComposition used
// below.
class CompositionTest : public ShowTest {};

// Two overlays are listed but only o1 has a record, and only slide s1 of the two items has one, so
// o2 and c1 show what a child without a record does.
CompositionState twoOverlaysTwoItems() {
    CompositionState s;
    s.overlays = ids({"o1", "o2"});
    s.overlay = std::map<std::string, LayerState>{{"o1", layerNamed("one")}};
    s.items = items({ItemID::forSlide("s1"), ItemID::forCue("c1")});
    s.slide = CompositionState::SlideTable{{"s1", SlideState{}}};
    return s;
}

// Without a record nothing is read: no lists, no children, and not a single notification.
TEST_F(CompositionTest, MadeWithoutRecordIsEmptyAndSilent) {
    auto c = makeComposition(std::nullopt);
    EXPECT_FALSE(c->state().overlays.has_value());
    EXPECT_FALSE(c->state().items.has_value());
    EXPECT_TRUE(c->overlayLayers().empty());
    EXPECT_TRUE(c->items().empty());
    EXPECT_TRUE(recorder.entries().empty());
}

TEST_F(CompositionTest, ListChangeAnnouncesInOrderAndNormalizes) {
    auto c = makeComposition(CompositionState{});
    recorder.clear();
    c->readState(twoOverlaysTwoItems());
    // Each of the layer list, slide list and data changes is followed by its own content change,
    // and stateDidChange comes last.
    EXPECT_EQ(recorder.namesFrom(c.get()),
              (Names{"compositionLayerListDidChange", "compositionContentDidChange",
                     "compositionSlideListDidChange", "compositionContentDidChange",
                     "compositionDataDidChange", "compositionContentDidChange", "stateDidChange"}));
    // the children announced while the lists were rebuilt, before the composition's data
    auto slide = slideOf(*c, "s1");
    ASSERT_TRUE(slide);
    const auto& all = recorder.entries();
    // Index of the first entry with this name and sender, or all.size() when there is none, so a
    // missing entry compares as later than every entry that was posted.
    auto pos = [&](const std::string& name, const void* who) {
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (all[i].first == name && all[i].second == who) {
                return i;
            }
        }
        return all.size();
    };
    // Children announce while the lists are rebuilt: the slide before the composition's data
    // change, and o1 before the layer list change.
    EXPECT_LT(pos("stateDidChange", slide.get()), pos("compositionDataDidChange", c.get()));
    EXPECT_LT(pos("stateDidChange", c->overlayLayers().at("o1").get()),
              pos("compositionLayerListDidChange", c.get()));
    // no record for o2: that layer read nothing and said nothing
    EXPECT_TRUE(recorder.namesFrom(c->overlayLayers().at("o2").get()).empty());
    // o1 read the name from its record.
    EXPECT_EQ(c->overlayLayers().at("o1")->state().name, "one");
    EXPECT_TRUE(c->state().overlays && c->state().items);
}

TEST_F(CompositionTest, OverlayRecordsWithoutListWaitForTheList) {
    CompositionState records;
    records.overlay = std::map<std::string, LayerState>{{"o1", layerNamed("one")}};
    auto c = makeComposition(records);
    // makeComposition normalizes the record, so with no overlay list no layer is built.
    EXPECT_TRUE(c->overlayLayers().empty());
    // normalisation dropped the unlisted record
    EXPECT_TRUE(c->state().overlay->empty());

    // Reading the same record again, now with the list, builds the layer from its record.
    CompositionState again = records;
    again.overlays = ids({"o1"});
    c->readState(again);
    ASSERT_EQ(c->overlayLayers().size(), 1u);
    EXPECT_EQ(c->overlayLayers().at("o1")->state().name, "one");
}

TEST_F(CompositionTest, SameOverlayListReusesLayersAndAnnouncesAgain) {
    auto c = makeComposition(twoOverlaysTwoItems());
    auto o1 = c->overlayLayers().at("o1");
    auto o2 = c->overlayLayers().at("o2");
    recorder.clear();
    CompositionState same;
    same.overlays = ids({"o2", "o1"});
    c->readState(same);
    // The same identifiers in a new order keep the same layer objects, and the map follows the new
    // order, with o2 first.
    EXPECT_EQ(c->overlayLayers().at("o1"), o1);
    EXPECT_EQ(c->overlayLayers().at("o2"), o2);
    EXPECT_EQ(c->overlayLayers().begin()->first, "o2");
    // The layer list is announced even though its members did not change; the slide list is not,
    // because this record carries no items.
    EXPECT_EQ(recorder.count("compositionLayerListDidChange", c.get()), 1u);
    EXPECT_EQ(recorder.count("compositionSlideListDidChange", c.get()), 0u);
}

TEST_F(CompositionTest, ReorderingItemsKeepsObjectsAndDroppingRemovesRecords) {
    CompositionState s;
    s.items = items({ItemID::forSlide("a"), ItemID::forCue("c"), ItemID::forSlide("b")});
    s.slide = CompositionState::SlideTable{{"a", {}}, {"b", {}}};
    s.cueMark = std::map<std::string, CueMarkState>{{"c", CueMarkState{"cue"}}};
    auto c = makeComposition(s);
    auto a = slideOf(*c, "a");
    auto b = slideOf(*c, "b");
    ASSERT_EQ(c->slides().size(), 2u);
    // indexOfSlide counts from 1 among slides only: with items a, c, b, slide a is 1, and after
    // the reorder to b, c, a it is 2, the cue mark not counted.
    EXPECT_EQ(c->indexOfSlide(*a), 1u);

    CompositionState reorder;
    reorder.items = items({ItemID::forSlide("b"), ItemID::forCue("c"), ItemID::forSlide("a")});
    c->readState(reorder);
    EXPECT_EQ(slideOf(*c, "a"), a);
    EXPECT_EQ(slideOf(*c, "b"), b);
    EXPECT_EQ(c->slides(), (std::vector{b, a}));
    EXPECT_EQ(c->indexOfSlide(*a), 2u);

    // Dropping a and c from the list removes the slide object and both records, and keeps b's.
    CompositionState drop;
    drop.items = items({ItemID::forSlide("b")});
    c->readState(drop);
    EXPECT_EQ(c->items().size(), 1u);
    EXPECT_FALSE(c->indexOfSlide(*a).has_value());
    EXPECT_EQ(c->state().slide->count("a"), 0u);
    EXPECT_EQ(c->state().slide->count("b"), 1u);
    EXPECT_TRUE(c->state().cueMark->empty());
}

// A new show's slide records go into the held ones wherever their identifiers fall among them
// (before, after, between, on them, or on an item without a record): each slide ends with the
// record the show brings, and a slide the show kept keeps its object.
TEST_F(CompositionTest, ANewShowsSlidesAreTakenWhereverTheirIdentifiersFallAmongTheHeldOnes) {
    // Keys "k" plus a zero-padded three-digit number; every range here stays under 1000, so string
    // order matches number order, e.g. keys(1, 60, 3) gives k001, k004, ..., k058, each between
    // two keys of keys(0, 60, 3).
    const auto keys = [](int from, int to, int step) {
        Names list;
        for (int n = from; n < to; n += step) {
            char key[8];
            std::snprintf(key, sizeof key, "k%03d", n);
            list.emplace_back(key);
        }
        return list;
    };
    struct Case {
        const char* what;
        Names held;
        Names received;
        Names heldWithoutRecord;  // items of the held show whose records are not held
    };
    // Keys like "k000a" sort just after "k000", so they fall between held keys without matching
    // any.
    const std::vector<Case> cases{
        {"into an empty show", {}, keys(0, 20, 1), {}},
        {"all after the held ones", keys(0, 5, 1), keys(10, 20, 1), {}},
        {"all before the held ones", keys(50, 55, 1), keys(0, 20, 1), {}},
        {"between the held ones", keys(0, 60, 3), keys(1, 60, 3), {}},
        {"some on the held ones", keys(0, 60, 3), keys(0, 60, 2), {}},
        {"the very same ones", keys(0, 20, 1), keys(0, 20, 1), {}},
        {"a few among many", keys(0, 300, 1), {"k000a", "k150", "k150a", "k299a"}, {}},
        {"many around few", {"k100", "k200"}, keys(0, 300, 1), {}},
        {"on items without a record", keys(0, 10, 2), keys(0, 10, 1), {"k001", "k005"}},
    };
    // A show listing `keys`, each with a record named `prefix` and its key.
    const auto showOf = [](const Names& keys, const std::string& prefix) {
        // The prefix tells the shows apart: held records are named "held k…" and received ones
        // "new k…".
        CompositionState show;
        show.items.emplace();
        show.slide.emplace();
        for (const auto& key : keys) {
            show.items->insert(ItemID::forSlide(key));
            (*show.slide)[key] = SlideState{.name = prefix + key};
        }
        return show;
    };
    for (const auto& c : cases) {
        CompositionState first = showOf(c.held, "held ");
        // These items are listed without a record, so a received record has to fill an item that
        // already exists.
        for (const auto& key : c.heldWithoutRecord) {
            first.items->insert(ItemID::forSlide(key));
        }
        // Keep each held slide object, to check later that a slide the new show keeps is the same
        // object.
        const auto show = makeComposition(first);
        std::map<std::string, std::shared_ptr<Slide>> before;
        for (const auto& key : c.held) {
            before[key] = slideOf(*show, key);
        }
        show->readState(showOf(c.received, "new "));

        // The record table iterates by sorted key, so it is compared with the sorted received
        // list, and every record must be the received one.
        ASSERT_TRUE(show->state().slide) << c.what;
        Names recorded;
        for (const auto& [key, record] : *show->state().slide) {
            recorded.push_back(key);
            EXPECT_EQ(record.get().name, "new " + key) << c.what;
        }
        Names sorted = c.received;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(recorded, sorted) << c.what;
        // Slides follow the received list's order, not key order.
        ASSERT_EQ(show->slides().size(), c.received.size()) << c.what;
        for (std::size_t n = 0; n < c.received.size(); ++n) {
            const auto& slide = show->slides()[n];
            EXPECT_EQ(slide->identifier(), c.received[n]) << c.what;
            EXPECT_EQ(slide->state().name, "new " + c.received[n]) << c.what;
            if (const auto kept = before.find(c.received[n]); kept != before.end()) {
                EXPECT_EQ(slide, kept->second) << c.what << ": " << c.received[n];
            }
        }
    }
}

TEST_F(CompositionTest, ItemsThatAddressNothingOrRepeatAnIdentifierMakeNoSecondObject) {
    CompositionState s;
    s.items = items({ItemID{}, ItemID::forSlide("x"), ItemID::forCue("x"),
                     ItemID{std::string("x"), std::string("cue")}, ItemID::forCue("k")});
    auto c = makeComposition(s);
    // items() is keyed by identifier: the empty item is skipped, the slide x comes first, and the
    // later items also naming x make nothing, leaving x and the cue mark k.
    ASSERT_EQ(c->items().size(), 2u);  // first x wins, empty item skipped
    EXPECT_TRUE(slideOf(*c, "x"));
    EXPECT_EQ(c->slides().size(), 1u);
    EXPECT_TRUE(std::holds_alternative<std::shared_ptr<CueMark>>(c->items().at("k")));
    // the list itself is kept as it came
    EXPECT_EQ(c->state().items->size(), 5u);
}

TEST_F(CompositionTest, NewSlideWithoutRecordReadsTheEmptyRecord) {
    CompositionState s;
    s.items = items({ItemID::forSlide("a")});
    auto c = makeComposition(s);
    auto a = slideOf(*c, "a");
    // A listed slide with no record still reads once; its normalized empty record gives bases a
    // value.
    EXPECT_EQ(recorder.count("stateDidChange", a.get()), 1u);
    EXPECT_TRUE(a->state().bases.has_value());  // normalised: it read a record
}

TEST_F(CompositionTest, PartialOverlayRecordReachesOnlyThatLayerBeforeTheComposition) {
    auto c = makeComposition(twoOverlaysTwoItems());
    auto o1 = c->overlayLayers().at("o1");
    recorder.clear();
    CompositionState change;
    LayerState alpha;
    alpha.alpha = 0.5;
    change.overlay = std::map<std::string, LayerState>{{"o1", alpha}};
    c->readState(change);
    // Only alpha came in, so the layer keeps its name.
    EXPECT_EQ(o1->state().alpha, 0.5);
    EXPECT_EQ(o1->state().name, "one");
    const void* layer = o1.get();
    const void* comp = c.get();
    // A read goes downward: the layer announces first, then the composition.
    EXPECT_EQ(recorder.entries(),
              (std::vector<NotificationRecorder::Entry>{{"layerDataDidChange", layer},
                                                        {"stateDidChange", layer},
                                                        {"compositionDataDidChange", comp},
                                                        {"compositionContentDidChange", comp},
                                                        {"stateDidChange", comp}}));
}

TEST_F(CompositionTest, EditOnAnOverlayAnnouncesParentFirstAndReachesTheRecord) {
    auto c = makeComposition(twoOverlaysTwoItems());
    auto o1 = c->overlayLayers().at("o1");
    recorder.clear();
    // An edit goes upward: the composition's record changes and announces before the layer does.
    o1->modifyNew([](LayerState& s) { s.alpha = 0.25; });
    EXPECT_EQ(c->state().overlay->at("o1").alpha, 0.25);
    EXPECT_EQ(c->state().overlay->at("o1").name, "one");
    const void* layer = o1.get();
    const void* comp = c.get();
    EXPECT_EQ(recorder.entries(),
              (std::vector<NotificationRecorder::Entry>{{"compositionDataDidChange", comp},
                                                        {"compositionContentDidChange", comp},
                                                        {"stateDidChange", comp},
                                                        {"layerDataDidChange", layer},
                                                        {"stateDidChange", layer}}));
}

TEST_F(CompositionTest, EditOfASlideLayerAnnouncesCompositionThenSlideThenLayer) {
    CompositionState s;
    s.items = items({ItemID::forSlide("s")});
    SlideState slide;
    slide.bases = ids({"a", "b"});
    s.slide = CompositionState::SlideTable{{"s", slide}};
    auto c = makeComposition(s);
    auto sl = slideOf(*c, "s");
    auto a = sl->baseLayers().at("a");
    auto b = sl->baseLayers().at("b");
    recorder.clear();

    a->modifyNew([](LayerState& st) { st.alpha = 0.5; });

    const void* comp = c.get();
    // The slide's record holds its base layer records, so the edit passes composition, slide, then
    // every base layer, and finally the edited layer once more.
    EXPECT_EQ(recorder.entries(),
              (std::vector<NotificationRecorder::Entry>{
                  {"compositionDataDidChange", comp},
                  {"compositionContentDidChange", comp},
                  {"stateDidChange", comp},
                  {"stateDidChange", sl.get()},
                  {"layerDataDidChange", a.get()},  // the slide changed: every base layer
                  {"layerDataDidChange", b.get()},
                  {"layerDataDidChange", a.get()},  // then the layer's own change
                  {"stateDidChange", a.get()}}));
    EXPECT_EQ(c->state().slide->at("s")->base->at("a")->alpha, 0.5);
    EXPECT_EQ(sl->state().base->at("a")->alpha, 0.5);
    EXPECT_EQ(a->state().alpha, 0.5);
}

TEST_F(CompositionTest, ResetStateRebuildsOnlyFromTheListsItCarries) {
    auto c = makeComposition(twoOverlaysTwoItems());
    recorder.clear();
    // A record with no lists leaves the children in place, though the held lists are cleared, and
    // posts a single stateDidChange.
    c->resetState(CompositionState{});
    EXPECT_EQ(c->overlayLayers().size(), 2u);  // no lists: children stay
    EXPECT_EQ(c->items().size(), 2u);
    EXPECT_TRUE(c->state().overlays->empty());  // but the record is cleared
    EXPECT_EQ(recorder.count("stateDidChange", c.get()), 1u);

    // Lists present but empty do remove every child.
    CompositionState emptyLists;
    emptyLists.overlays = ids({});
    emptyLists.items = items({});
    c->resetState(emptyLists);
    EXPECT_TRUE(c->overlayLayers().empty());
    EXPECT_TRUE(c->items().empty());
    EXPECT_TRUE(c->slides().empty());
}

TEST_F(CompositionTest, IndexOfASlideOfAnotherCompositionIsNone) {
    auto c = makeComposition(twoOverlaysTwoItems());
    auto other = makeComposition(twoOverlaysTwoItems());
    EXPECT_EQ(c->indexOfSlide(*slideOf(*c, "s1")), 1u);
    // indexOfSlide goes by object, not by identifier: another composition's "s1" has no index
    // here.
    EXPECT_FALSE(c->indexOfSlide(*slideOf(*other, "s1")).has_value());
}

TEST_F(CompositionTest, CleaningTheCachesCancelsTheDownloadThenMovesToANewContainer) {
    auto c = makeComposition(CompositionState{});
    auto& center = base::NotificationCenter::defaultCenter();
    // The will-clean post alone leaves the container in place; only did-clean replaces it, with a
    // persistent one, after the log records the cancel.
    center.post(kMediaContainerWillCleanStagingArea, nullptr);
    EXPECT_EQ(c->mediaContainer(), container);
    center.post(kMediaContainerDidCleanStagingArea, nullptr);
    ASSERT_NE(c->mediaContainer(), container);
    EXPECT_EQ(c->mediaContainer()->cachePolicy(), MediaCachePolicy::persistent);
    EXPECT_EQ(container->log()->events, (std::vector<std::string>{"cancel 1", "make 1 -> 2"}));

    // a composition that is gone stops following the cleans
    std::weak_ptr<Composition> weak = c;
    c.reset();
    EXPECT_TRUE(weak.expired());
    center.post(kMediaContainerDidCleanStagingArea, nullptr);
    EXPECT_EQ(container->log()->events.size(), 2u);
}

TEST_F(CompositionTest, ChildrenOutlivingTheCompositionWriteNowhere) {
    auto c = makeComposition(twoOverlaysTwoItems());
    auto o1 = c->overlayLayers().at("o1");
    auto s1 = slideOf(*c, "s1");
    c.reset();
    // The edits still change the children's own state; they just have no composition to reach.
    o1->modifyNew([](LayerState& s) { s.alpha = 1; });
    s1->modifyNew([](SlideState& s) { s.name = "n"; });
    EXPECT_EQ(o1->state().alpha, 1);
    EXPECT_EQ(s1->state().name, "n");
    EXPECT_FALSE(o1->composition());
}

TEST_F(CompositionTest, CueMarkEditReachesTheCompositionAndKeepsItsName) {
    CompositionState s;
    s.items = items({ItemID::forCue("c")});
    s.cueMark = std::map<std::string, CueMarkState>{{"c", CueMarkState{"intro"}}};
    auto c = makeComposition(s);
    auto cue = std::get<std::shared_ptr<CueMark>>(c->items().at("c"));
    EXPECT_EQ(cue->state().name, "intro");
    // A record without a cue mark table leaves the cue mark's name as it was.
    c->readState(CompositionState{});  // a change without a name keeps it
    EXPECT_EQ(cue->state().name, "intro");
    // The cue mark's edit is written into the composition's cueMark table.
    cue->modifyNew([](CueMarkState& st) { st.name = "outro"; });
    EXPECT_EQ(c->state().cueMark->at("c").name, "outro");
}

}  // namespace
}  // namespace tolvane::model
