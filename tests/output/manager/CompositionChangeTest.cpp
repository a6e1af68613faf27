// Reading only the changed part of a show gives the same record as reading all of it.
#include <gtest/gtest.h>

#include "ManagerFixture.h"
#include "output/manager/CompositionChange.h"

namespace tolvane::output::testing {
namespace {

// Both sides of the check go through the same coalesce and normalize. The part therefore only has
// to reach the same merged record, not match the incoming one field by field.
model::CompositionState merged(model::CompositionState held, const model::CompositionState& in) {
    held.coalesce(in);
    held.normalize();
    return held;
}

model::CompositionState baseShow() {
    model::LayerState logo = pictureLayer("logo.png", "Logo");
    // The overlay is visible on s1 only.
    logo.visibleOn = std::map<std::string, bool>{{"s1", true}};
    auto show = showRecord({{"s1", {{"a", pictureLayer("a.png", "A")}}},
                            {"s2", {{"b", pictureLayer("b.png")}, {"c", blankLayer()}}}},
                           {{"o", logo}});
    // Normalized, as a held record would be.
    show.normalize();
    return show;
}

TEST(CompositionChange, MergingThePartEqualsMergingTheWhole) {
    const model::CompositionState held = baseShow();
    std::vector<std::pair<const char*, model::CompositionState>> cases;
    cases.emplace_back("the same show", held);
    auto alpha = held;
    (*(*alpha.slide)["s2"].edit().base)["b"].edit().alpha = 0.5;
    cases.emplace_back("one opacity", alpha);
    auto renamed = held;
    (*renamed.slide)["s1"].edit().name = "First";
    cases.emplace_back("a slide name", renamed);
    // No overlay at all, the slides reordered and s3 added.
    auto reordered = showRecord({{"s2", {{"b", pictureLayer("b.png")}, {"c", blankLayer()}}},
                                 {"s1", {{"a", pictureLayer("a.png", "A")}}},
                                 {"s3", {{"d", pictureLayer("d.png")}}}});
    cases.emplace_back("new order, a new slide, no overlay", reordered);
    model::CompositionState partial;
    // An overlay entry with only its visibility set and every other field left empty.
    partial.overlay = std::map<std::string, model::LayerState>{{"o", {}}};
    (*partial.overlay)["o"].visibleOn = std::map<std::string, bool>{{"s2", true}};
    cases.emplace_back("a partial overlay entry", partial);
    model::CompositionState stranger;
    // A slide key that names no slide of the held show.
    stranger.slide = model::CompositionState::SlideTable{{"zz", {}}};
    cases.emplace_back("an entry for no listed slide", stranger);

    for (const auto& [name, incoming] : cases) {
        const auto part = changedPart(held, incoming);
        EXPECT_EQ(merged(held, part), merged(held, incoming)) << name;
    }
    // Nothing differs, so the part is empty.
    EXPECT_TRUE(isEmpty(changedPart(held, held)));
    // Changing b's opacity yields a part holding s2 alone, b alone among its base layers, and no
    // items or overlay.
    const auto part = changedPart(held, alpha);
    ASSERT_TRUE(part.slide.has_value());
    EXPECT_EQ(part.slide->size(), 1u);
    EXPECT_EQ(part.slide->at("s2")->base->size(), 1u);
    EXPECT_FALSE(part.items.has_value());
    EXPECT_FALSE(part.overlay.has_value());
}

}  // namespace
}  // namespace tolvane::output::testing
