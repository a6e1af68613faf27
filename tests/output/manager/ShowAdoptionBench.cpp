// What adopting a prepared show of 120,000 slides costs the main thread: the read of the
// prepared part, then letting go of the preparation. The way the program adopts it (the item
// table made by the worker, the preparation dropped on a thread of its own) against the main
// thread making the table and dropping the preparation itself, in turn, in the same run; the
// main thread's own CPU time, so that the machine's load moves both alike.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "ManagerFixture.h"
#include "output/manager/AsideRelease.h"
#include "output/manager/ShowPreparation.h"

namespace tolvane::output::testing {
namespace {

double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

using ShowAdoptionBench = ManagerTest;

TEST_F(ShowAdoptionBench, MainThreadTimeOfAnAdoption) {
    if (std::getenv("TOLVANE_SHOW_ADOPTION_BENCH") == nullptr) {
        GTEST_SKIP() << "figures for the record: TOLVANE_SHOW_ADOPTION_BENCH=1";
    }
    constexpr int kSlides = 120000;
    state::GScreenState received;
    received.compstate = blankShow(kSlides);

    // Returns the main thread's seconds for one adoption into a show of two slides.
    const auto adopt = [&](bool tableOnMainThread) {
        const auto owner = show(pictureShow(2));
        struct Held {
            std::shared_ptr<const state::GScreenState> state;
            std::optional<PreparedShow> prepared;
        };
        auto held = std::make_shared<Held>();
        held->state = std::make_shared<const state::GScreenState>(received);
        const std::atomic<bool> cancelled{false};
        std::thread([&, current = owner->state()] {
            held->prepared = prepareShow(current, *held->state, owner, cancelled);
            if (tableOnMainThread) {
                // What the worker handed over before it made the table: the slides alone.
                for (auto& [identifier, item] : *held->prepared->items) {
                    if (auto* slide = std::get_if<std::shared_ptr<model::Slide>>(&item);
                        slide && *slide) {
                        held->prepared->slides.emplace(identifier, std::move(*slide));
                    }
                }
                held->prepared->items.reset();
            }
        }).join();

        AsideRelease release;
        const double start = threadSeconds();
        owner->offerPreparedSlides(std::move(held->prepared->slides));
        owner->offerPreparedItems(std::move(held->prepared->items));
        owner->readState(std::move(held->prepared->part));
        owner->offerPreparedSlides({});
        owner->offerPreparedItems({});
        if (tableOnMainThread) {
            held.reset();
        } else {
            release.drop(std::move(held));
        }
        const double spent = threadSeconds() - start;
        EXPECT_EQ(owner->slides().size(), static_cast<std::size_t>(kSlides));
        return spent;
    };

    std::vector<double> before, after;
    for (int round = 0; round < 5; ++round) {
        before.push_back(adopt(true));
        after.push_back(adopt(false));
    }
    std::printf(
        "adopting a prepared show of %d slides into one of 2, main-thread CPU, median of 5 "
        "rounds taken in turn: %.3f s with the table made and the preparation dropped on "
        "the main thread, %.3f s with both off it: %.2fx\n",
        kSlides, median(before), median(after), median(before) / median(after));
}

}  // namespace
}  // namespace tolvane::output::testing
