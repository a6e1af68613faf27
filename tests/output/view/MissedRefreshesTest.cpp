#include <gtest/gtest.h>

#include <vector>

#include "output/view/MissedRefreshes.h"

namespace tolvane::output {
namespace {

// One refresh of the output: the display's v-blank counter, whether a new picture came up at
// it, and whether the output then slept (or its window went away) until the next.
struct Step {
    std::uint64_t counter;
    bool newPicture;
    bool sleepsAfter = false;
};

TEST(MissedRefreshes, OnlyVBlanksThatANewPictureWaitedThroughCount) {
    const struct {
        const char* name;
        std::vector<Step> steps;
        std::uint64_t missed;
    } cases[] = {
        {"a picture at every v-blank", {{1, true}, {2, true}, {3, true}}, 0},
        {"at rest: v-blanks went by with nothing new to show",
         {{1, true}, {2, false}, {9, false}, {371, false}},
         0},
        {"a picture waited through two v-blanks", {{1, true}, {2, true}, {5, true}}, 2},
        {"the gap ends without a new picture", {{1, true}, {4, false}, {5, true}}, 0},
        {"asleep between two pictures", {{1, true}, {2, false, true}, {90, true}, {91, true}}, 0},
        {"after the sleep, a picture waits", {{1, false, true}, {50, true}, {53, true}}, 2},
        {"the first refresh has no gap", {{40, true}}, 0},
        {"a counter told again or going back", {{5, true}, {5, true}, {3, true}}, 0},
    };
    for (const auto& c : cases) {
        MissedRefreshes missed;
        for (const Step& step : c.steps) {
            missed.refresh(step.counter, step.newPicture);
            if (step.sleepsAfter) {
                missed.forgetLast();
            }
        }
        EXPECT_EQ(missed.count(), c.missed) << c.name;
    }
}

}  // namespace
}  // namespace tolvane::output
