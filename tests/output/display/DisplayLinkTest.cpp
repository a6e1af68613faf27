#include "output/display/DisplayLink.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "base/Log.h"
#include "base/ManualMainQueue.h"
#include "output/display/FakeVBlankSource.h"

namespace tolvane::output {
namespace {

using Probe = FakeVBlankSource::Probe;

struct RecordingObserver final : DisplayLinkVSyncObserver {
    explicit RecordingObserver(std::vector<std::string>* calls = nullptr, std::string name = {})
        : calls(calls), name(std::move(name)) {}
    void displayLinkDidVSync(DisplayLink& link) override {
        ++count;
        nextVSync = link.nextVSync();
        rate = link.measuredRefreshRate();
        counter = link.vsyncCounter();
        if (calls) {
            calls->push_back(name);
        }
        if (onVSync) {
            onVSync();
        }
    }
    std::vector<std::string>* calls;
    std::string name;
    std::function<void()> onVSync;
    int count = 0;
    double nextVSync = 0;
    double rate = 0;
    std::uint64_t counter = 0;
};

class DisplayLinkTest : public ::testing::Test {
  protected:
    DisplayLink makeLink(double nominalRate = 60) {
        return DisplayLink([this] { return std::make_unique<FakeVBlankSource>(probe); },
                           nominalRate, queue);
    }
    // V-blanks of a display at `rate` Hz, counters from..to, delivered from another thread as
    // a display's would be.
    void fireFromAnotherThread(std::uint64_t from, std::uint64_t to, double rate = 60) {
        std::thread([&] {
            for (std::uint64_t c = from; c <= to; ++c) {
                probe->fire(VBlank{c, 1000 + static_cast<double>(c) / rate});
            }
        }).join();
    }

    base::ManualMainQueue queue;
    std::shared_ptr<Probe> probe = std::make_shared<Probe>();
};

TEST_F(DisplayLinkTest, RunsItsSourceExactlyWhileObservedAndCallsTheNewestObserverFirst) {
    DisplayLink link = makeLink();
    std::vector<std::string> calls;
    RecordingObserver first(&calls, "first"), second(&calls, "second"), stranger;
    EXPECT_FALSE(link.isRunning());

    link.addObserver(first);
    link.addObserver(second);
    link.addObserver(second);
    EXPECT_TRUE(link.isRunning());
    EXPECT_EQ(probe->starts, 1) << "a running link does not start a second source";

    probe->fire({1, 1000});
    queue.runUntilIdle();
    EXPECT_EQ(calls, (std::vector<std::string>{"second", "first"}));

    link.removeObserver(stranger);
    link.removeObserver(second);
    link.removeObserver(second);
    EXPECT_TRUE(probe->started);
    link.removeObserver(first);
    EXPECT_FALSE(probe->started);
    EXPECT_FALSE(link.isRunning());
    EXPECT_EQ(link.sourceKind(), "");

    link.addObserver(first);
    EXPECT_EQ(probe->starts, 2) << "a later addition starts a fresh source";
}

TEST_F(DisplayLinkTest, HandsOverTheNextRefreshTimeAndTheMeasuredRate) {
    DisplayLink link = makeLink(75);
    RecordingObserver observer;
    link.addObserver(observer);

    // One v-blank: nothing measured yet, the screen's nominal rate stands.
    probe->fire({10, 1000});
    queue.runUntilIdle();
    ASSERT_EQ(observer.count, 1);
    EXPECT_DOUBLE_EQ(observer.rate, 75);
    EXPECT_DOUBLE_EQ(observer.nextVSync, 1000 + 1.0 / 75);
    EXPECT_EQ(observer.counter, 10u);

    // The display really runs at 50 Hz; refreshes whose events got lost still count.
    for (std::uint64_t c : {11, 12, 15, 16, 20}) {
        probe->fire({c, 1000 + (static_cast<double>(c) - 10) / 50});
        queue.runUntilIdle();
    }
    EXPECT_NEAR(observer.rate, 50, 1e-9);
    EXPECT_NEAR(observer.nextVSync, 1000 + 10.0 / 50 + 1.0 / 50, 1e-9);
    EXPECT_EQ(observer.counter, 20u);
    EXPECT_EQ(link.measuredRefreshRate(), observer.rate);
}

TEST_F(DisplayLinkTest, NeverQueuesMoreThanOneRefreshForALateMainThread) {
    DisplayLink link = makeLink();
    RecordingObserver observer;
    link.addObserver(observer);

    // A blocked main thread misses two seconds of refreshes.
    fireFromAnotherThread(1, 120);
    EXPECT_EQ(queue.pendingCount(), 1u);
    queue.runUntilIdle();
    EXPECT_EQ(observer.count, 1);
    EXPECT_EQ(observer.counter, 120u) << "the late refresh carries the latest v-blank";
    EXPECT_NEAR(observer.rate, 60, 1e-6);

    fireFromAnotherThread(121, 121);
    EXPECT_EQ(queue.pendingCount(), 1u) << "once handled, the next v-blank posts again";
    queue.runUntilIdle();
    EXPECT_EQ(observer.count, 2);
}

TEST_F(DisplayLinkTest, EachRefreshHasANewerCounterThanTheOneBeforeAlsoAcrossARestart) {
    DisplayLink link = makeLink();
    std::vector<std::uint64_t> counters;
    RecordingObserver observer;
    observer.onVSync = [&] { counters.push_back(observer.counter); };
    link.addObserver(observer);
    // A source that tells a refresh twice or late, each time the main thread was quick enough
    // to take the one before.
    for (std::uint64_t c : {10, 11, 11, 12, 11, 13}) {
        probe->fire({c, 1000 + static_cast<double>(c) / 60});
        queue.runUntilIdle();
    }
    EXPECT_EQ(counters, (std::vector<std::uint64_t>{10, 11, 12, 13}));

    // Started again, the fresh source first tells the refresh last seen once more, then goes
    // on.
    link.removeObserver(observer);
    link.addObserver(observer);
    for (std::uint64_t c : {13, 14}) {
        probe->fire({c, 1000 + static_cast<double>(c) / 60});
        queue.runUntilIdle();
    }
    // A source of another kind counts from elsewhere: its refreshes follow the last one seen.
    link.removeObserver(observer);
    link.addObserver(observer);
    for (std::uint64_t c : {1, 2, 2, 3}) {
        probe->fire({c, 2000 + static_cast<double>(c) / 60});
        queue.runUntilIdle();
    }
    ASSERT_GE(counters.size(), 8u);
    for (std::size_t i = 1; i < counters.size(); ++i) {
        EXPECT_GT(counters[i], counters[i - 1]) << "refresh " << i;
    }
    EXPECT_EQ(counters.size(), 4u + 2u + 3u) << "every new refresh is delivered, none twice";
    EXPECT_NEAR(observer.rate, 60, 1e-6) << "the new source's spacing is measured as it is";
}

TEST_F(DisplayLinkTest, ARefreshQueuedBeforeTheLastObserverLeftCallsNobody) {
    DisplayLink link = makeLink();
    RecordingObserver observer;
    link.addObserver(observer);
    probe->fire({1, 1000});
    link.removeObserver(observer);
    link.addObserver(observer);  // a fresh source; the old refresh belongs to the old one
    queue.runUntilIdle();
    EXPECT_EQ(observer.count, 0);

    probe->fire({2, 1001});
    queue.runUntilIdle();
    EXPECT_EQ(observer.count, 1);
}

TEST_F(DisplayLinkTest, AnObserverRemovedDuringARefreshIsNotCalledInIt) {
    DisplayLink link = makeLink();
    std::vector<std::string> calls;
    RecordingObserver later(&calls, "later");
    RecordingObserver newest(&calls, "newest");
    link.addObserver(later);
    link.addObserver(newest);
    newest.onVSync = [&] { link.removeObserver(later); };
    probe->fire({1, 1000});
    queue.runUntilIdle();
    EXPECT_EQ(calls, (std::vector<std::string>{"newest"}));
}

TEST_F(DisplayLinkTest, AMoveToAnotherScreenStartsTheMeasurementOver) {
    DisplayLink link = makeLink(60);
    RecordingObserver observer;
    link.addObserver(observer);
    for (std::uint64_t c = 1; c <= 30; ++c) {
        probe->fire({c, c / 60.0});
    }
    queue.runUntilIdle();
    EXPECT_NEAR(observer.rate, 60, 1e-6);

    link.screenChanged(50);
    EXPECT_DOUBLE_EQ(probe->nominalRate, 50);
    probe->fire({31, 1.0});
    queue.runUntilIdle();
    EXPECT_DOUBLE_EQ(observer.rate, 50) << "the new screen's nominal rate until measured";
    probe->fire({32, 1.0 + 1 / 50.0});
    queue.runUntilIdle();
    EXPECT_NEAR(observer.rate, 50, 1e-6);
    EXPECT_EQ(probe->starts, 1) << "the source is not recreated";
}

TEST_F(DisplayLinkTest, ASourceThatCannotStartGivesWayToATimerWithOneLogLine) {
    base::ScopedLogCapture log;
    probe->refuseStart = true;
    DisplayLink link = makeLink(60);
    RecordingObserver observer;
    link.addObserver(observer);
    EXPECT_EQ(link.sourceKind(), "timer");
    EXPECT_EQ(log.errors().size(), 1u);

    // The timer paces refreshes at the screen's rate; counters count refreshes, so a slow
    // machine that misses some still sees the right rate.
    std::vector<std::uint64_t> counters;
    for (int turns = 0; turns < 2000 && counters.size() < 12; ++turns) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (queue.runPending() > 0) {
            counters.push_back(observer.counter);
        }
    }
    ASSERT_GE(counters.size(), 12u);
    for (std::size_t i = 1; i < counters.size(); ++i) {
        EXPECT_GT(counters[i], counters[i - 1]);
    }
    EXPECT_NEAR(observer.rate, 60, 0.5);
    link.removeObserver(observer);
    queue.runUntilIdle();  // a refresh posted before the stop calls nobody
    EXPECT_EQ(log.errors().size(), 1u);
}

TEST_F(DisplayLinkTest, AWindowClosedByAnObserverEndsTheRefreshSafely) {
    auto link = std::make_unique<DisplayLink>(
        [this] { return std::make_unique<FakeVBlankSource>(probe); }, 60, queue);
    std::vector<std::string> calls;
    RecordingObserver second(&calls, "second");
    RecordingObserver first(&calls, "first");
    link->addObserver(second);
    link->addObserver(first);
    first.onVSync = [&] {
        link->removeObserver(first);
        link->removeObserver(second);
        link.reset();
    };
    probe->fire({1, 1000});
    queue.runUntilIdle();
    EXPECT_EQ(calls, (std::vector<std::string>{"first"}));
}

// A paused link tells its observers nothing. Its source sleeps too, but only once the link has
// measured the display, two windows of about a second of v-blanks in a row agreeing: an output
// that sleeps from its first refreshes still knows the rate its display runs at, and paces by it
// when it wakes.
TEST_F(DisplayLinkTest, APausedLinkTellsNothingAndItsSourceSleepsOnceTheRateIsMeasured) {
    DisplayLink link = makeLink(75);
    RecordingObserver observer;
    link.addObserver(observer);
    fireFromAnotherThread(1, 3, 50);
    queue.runUntilIdle();
    ASSERT_EQ(observer.count, 1);

    link.setPaused(true);
    EXPECT_TRUE(link.isPaused());
    EXPECT_FALSE(probe->paused) << "the rate is not measured yet";
    fireFromAnotherThread(4, 40, 50);
    queue.runUntilIdle();
    EXPECT_EQ(observer.count, 1) << "a paused link tells nothing";
    EXPECT_FALSE(probe->paused);
    fireFromAnotherThread(41, 127, 50);
    EXPECT_FALSE(probe->paused) << "one window measured, none yet to agree with";
    fireFromAnotherThread(128, 128, 50);
    EXPECT_TRUE(probe->paused) << "measured: the source sleeps";
    queue.runUntilIdle();
    EXPECT_EQ(observer.count, 1);

    // Awake again: the next v-blank is told, at the rate measured while asleep.
    link.setPaused(false);
    EXPECT_FALSE(probe->paused);
    fireFromAnotherThread(200, 200, 50);
    queue.runUntilIdle();
    EXPECT_EQ(observer.count, 2);
    EXPECT_EQ(observer.counter, 200u);
    EXPECT_NEAR(observer.rate, 50, 1e-6);

    // Asleep again, the source sleeps at once; a new screen is measured anew first.
    link.setPaused(true);
    EXPECT_TRUE(probe->paused);
    link.setPaused(false);
    link.screenChanged(60);
    link.setPaused(true);
    EXPECT_FALSE(probe->paused) << "the new screen's rate is not measured yet";
}

// A machine busy starting the program has an X server report its first v-blanks late, so the
// first window measures too slow a display. The output asleep from its first refreshes still
// reports the rate as it is measured, and its source sleeps only once two windows agree, or
// after about ten seconds of a rate that never settles.
TEST_F(DisplayLinkTest, APausedLinkReportsTheRateAsMeasuredAndSleepsOnlyOnceTwoWindowsAgree) {
    struct Case {
        const char* name;
        std::vector<double> windowRates;  // the rate each window of 64 v-blanks runs at
        std::uint64_t sleepsAt;           // the v-blank after which the source sleeps
    };
    const Case cases[] = {
        {"steady", {60, 60}, 128},
        {"a late first second", {52, 60, 60}, 192},
        {"just within the agreement", {60, 60.59}, 128},
        {"just past it", {60, 60.7, 60.7}, 192},
        {"never settling", {52, 60, 52, 60, 52, 60, 52, 60, 52, 60, 52}, 640},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        probe = std::make_shared<Probe>();
        DisplayLink link = makeLink(60);
        RecordingObserver observer;
        link.addObserver(observer);
        double time = 1000;
        std::uint64_t counter = 0;
        std::optional<std::uint64_t> sleptAt;
        bool first = true;
        for (const double rate : c.windowRates) {
            for (int i = 0; i < 64; ++i) {
                time += 1 / rate;
                ++counter;
                std::thread([&] { probe->fire(VBlank{counter, time}); }).join();
                if (first) {
                    queue.runUntilIdle();
                    link.setPaused(true);
                    first = false;
                }
                if (probe->paused && !sleptAt) {
                    sleptAt = counter;
                }
            }
            if (!sleptAt) {
                EXPECT_NEAR(link.measuredRefreshRate(), rate, rate * 0.01)
                    << "while asleep the rate measured so far is reported";
            }
        }
        EXPECT_EQ(sleptAt, std::optional<std::uint64_t>(c.sleepsAt));
        EXPECT_EQ(observer.count, 1) << "a paused link tells nothing";
    }
}

}  // namespace
}  // namespace tolvane::output
