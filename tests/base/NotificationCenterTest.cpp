/*
 * Checks NotificationCenter: observe registers a handler for a name and, unless the sender is
 * null, one sender, and returns a ScopedObserver token; the registration ends when the last copy
 * of the token goes or when any copy is cancelled. post calls the matching handlers at once in
 * registration order, or hands them to a queue given to observe. The tests cover removal and
 * registration during a post, nested posts, tokens that outlive the centre, several threads at
 * once and order across senders.
 */
#include "base/NotificationCenter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "base/ManualMainQueue.h"

namespace tolvane::base {
namespace {

// Serves only as the type given to typeSender.
struct SomeType {};

TEST(NotificationCenter, DeliversInRegistrationOrderToMatchingNameAndSender) {
    NotificationCenter center;
    int a = 0;
    int b = 0;
    std::vector<std::string> calls;
    // A null sender here matches posts from every sender.
    auto any = center.observe("changed", nullptr, [&](const Notification& n) {
        calls.push_back("any:" + n.name + (n.object == &a ? ":a" : ":b"));
    });
    auto onlyA = center.observe("changed", &a, [&](const Notification&) { calls.push_back("a"); });
    // typeSender gives a sender pointer per type, distinct for each type.
    auto onlyType = center.observe("changed", typeSender<SomeType>(),
                                   [&](const Notification&) { calls.push_back("type"); });
    auto other =
        center.observe("other", nullptr, [&](const Notification&) { calls.push_back("x"); });

    center.post("changed", &a);
    center.post("changed", &b);
    center.post("changed", typeSender<SomeType>());
    center.post("unknown", &a);

    // The post for &a reaches any then onlyA in registration order, &b reaches only any, the type
    // sender reaches any and onlyType, and "unknown" reaches nothing; any prints ":b" for every
    // sender other than &a.
    EXPECT_EQ(calls, (std::vector<std::string>{"any:changed:a", "a", "any:changed:b",
                                               "any:changed:b", "type"}));
    EXPECT_NE(typeSender<SomeType>(), typeSender<int>());
}

TEST(NotificationCenter, CarriesUserInfo) {
    NotificationCenter center;
    int seen = 0;
    auto token = center.observe(
        "n", nullptr, [&](const Notification& n) { seen = std::any_cast<int>(n.userInfo); });
    center.post("n", nullptr, 42);
    EXPECT_EQ(seen, 42);
}

TEST(NotificationCenter, LastCopyOfTokenRemovesObserver) {
    NotificationCenter center;
    int calls = 0;
    auto token = center.observe("n", nullptr, [&](const Notification&) { ++calls; });
    // The copy shares the registration, which stays live while any copy does.
    std::optional<ScopedObserver> copy = token;
    EXPECT_TRUE(static_cast<bool>(*copy));
    token = ScopedObserver();
    center.post("n", nullptr);
    EXPECT_EQ(calls, 1);
    copy.reset();
    center.post("n", nullptr);
    EXPECT_EQ(calls, 1);
    // Dropping the last copy unregisters the handler.
    EXPECT_EQ(center.observerCount(), 0u);
    EXPECT_FALSE(static_cast<bool>(ScopedObserver()));
}

TEST(NotificationCenter, RemovalDuringPostStopsFurtherDelivery) {
    NotificationCenter center;
    std::vector<std::string> calls;
    std::optional<ScopedObserver> first;
    std::optional<ScopedObserver> second;
    std::optional<ScopedObserver> third;
    // The first handler removes itself and the third; the second removes nothing.
    first = center.observe("n", nullptr, [&](const Notification&) {
        calls.push_back("first");
        first.reset();
        // Resetting the optionals destroys tokens during the post: third is removed before its
        // turn and is never called, while second still runs in both posts.
        third.reset();
    });
    second = center.observe("n", nullptr, [&](const Notification&) { calls.push_back("second"); });
    third = center.observe("n", nullptr, [&](const Notification&) { calls.push_back("third"); });
    center.post("n", nullptr);
    center.post("n", nullptr);
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "second", "second"}));
}

TEST(NotificationCenter, ObserverAddedDuringPostWaitsForNextPost) {
    NotificationCenter center;
    int late = 0;
    std::vector<ScopedObserver> tokens;
    tokens.push_back(center.observe("n", nullptr, [&](const Notification&) {
        // Only the first delivery registers a new observer; without the check every post would add
        // one.
        if (tokens.size() == 1) {
            tokens.push_back(center.observe("n", nullptr, [&](const Notification&) { ++late; }));
        }
    }));
    center.post("n", nullptr);
    // Added during the post, the new observer misses that post.
    EXPECT_EQ(late, 0);
    center.post("n", nullptr);
    EXPECT_EQ(late, 1);
}

TEST(NotificationCenter, ReentrantPostFromHandler) {
    NotificationCenter center;
    std::vector<std::string> calls;
    auto outer = center.observe("outer", nullptr, [&](const Notification&) {
        calls.push_back("outer");
        // The nested post completes before the outer handler returns.
        center.post("inner", nullptr);
    });
    auto inner =
        center.observe("inner", nullptr, [&](const Notification&) { calls.push_back("inner"); });
    center.post("outer", nullptr);
    EXPECT_EQ(calls, (std::vector<std::string>{"outer", "inner"}));
}

TEST(NotificationCenter, QueuedDeliveryRunsOnQueueAndIsSkippedAfterRemoval) {
    NotificationCenter center;
    ManualMainQueue queue;
    std::vector<int> seen;
    // With a queue, post only schedules the handler; it runs when the queue is run.
    auto token = center.observe("n", nullptr, &queue, [&](const Notification& n) {
        seen.push_back(std::any_cast<int>(n.userInfo));
    });
    center.post("n", nullptr, 1);
    EXPECT_TRUE(seen.empty());
    queue.runPending();
    EXPECT_EQ(seen, std::vector<int>{1});

    center.post("n", nullptr, 2);
    // The delivery of 2 is already on the queue, yet releasing the token first makes the queue
    // skip it.
    token = ScopedObserver();
    queue.runUntilIdle();
    EXPECT_EQ(seen, std::vector<int>{1});
}

TEST(NotificationCenter, TokenOutlivesCenter) {
    ScopedObserver token;
    {
        NotificationCenter center;
        token = center.observe("n", nullptr, [](const Notification&) {});
    }
    // Releasing a token after its centre is destroyed must be harmless.
    token = ScopedObserver();  // must not touch the destroyed centre
    SUCCEED();
}

TEST(NotificationCenter, CancelEndsEveryCopy) {
    NotificationCenter center;
    int calls = 0;
    auto token = center.observe("n", nullptr, [&](const Notification&) { ++calls; });
    auto copy = token;
    // cancel on one copy ends the registration for all copies, unlike dropping a copy.
    copy.cancel();
    center.post("n", nullptr);
    EXPECT_EQ(calls, 0);
}

TEST(NotificationCenter, DefaultCenterIsProcessWide) {
    EXPECT_EQ(&NotificationCenter::defaultCenter(), &NotificationCenter::defaultCenter());
}

// Posting, observing and releasing tokens on several threads at once: meant to be run under
// ThreadSanitizer as well.
TEST(NotificationCenter, ConcurrentPostObserveAndRelease) {
    NotificationCenter center;
    std::atomic<int> delivered{0};
    // Stays registered throughout, so each of the 3 × 2000 posts reaches it once.
    auto keeper = center.observe("n", nullptr, [&](const Notification&) { delivered++; });
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                center.post("n", nullptr);
            }
        });
    }
    threads.emplace_back([&] {
        while (!stop.load()) {
            auto token = center.observe("n", nullptr, [&](const Notification&) {});
            auto copy = token;
            // The last copy is released on a further thread, so removal happens away from the
            // registering thread.
            std::thread([moved = std::move(copy)]() mutable { moved = ScopedObserver(); }).join();
        }
    });
    for (int t = 0; t < 3; ++t) {
        threads[t].join();
    }
    stop = true;
    threads.back().join();
    EXPECT_EQ(delivered.load(), 3 * 2000);
    // Every temporary observer is gone; only keeper remains.
    EXPECT_EQ(center.observerCount(), 1u);
}

}  // namespace
// Observers for &a, &b and any sender are interleaved, and a post must keep their registration
// order across those groups.
TEST(NotificationCenter, OrderAcrossSendersSurvivesRemovalsAndEmptiedNamesLeaveNothing) {
    NotificationCenter center;
    int a = 0;
    int b = 0;
    std::vector<std::string> calls;
    auto observer = [&](std::string tag) {
        return [&calls, tag](const Notification&) { calls.push_back(tag); };
    };
    std::vector<ScopedObserver> tokens;
    tokens.push_back(center.observe("changed", &a, observer("a1")));
    tokens.push_back(center.observe("changed", nullptr, observer("any1")));
    tokens.push_back(center.observe("changed", &b, observer("b1")));
    tokens.push_back(center.observe("changed", &a, observer("a2")));
    tokens.push_back(center.observe("changed", nullptr, observer("any2")));
    tokens.push_back(center.observe("changed", &a, observer("a3")));
    // a2 is cancelled between registrations; a4, added after, still comes after a3.
    tokens[3].cancel();  // a2
    tokens.push_back(center.observe("changed", &a, observer("a4")));

    center.post("changed", &a);
    center.post("changed", nullptr);
    // The post for &a gives a1, any1, any2, a3, a4 (b1 skipped, a2 cancelled); the post with a
    // null sender reaches only the any-sender observers.
    EXPECT_EQ(calls, (std::vector<std::string>{"a1", "any1", "any2", "a3", "a4", "any1", "any2"}));
    // Seven registered less the cancelled a2 leaves 6.
    EXPECT_EQ(center.observerCount(), 6u);

    tokens.clear();
    EXPECT_EQ(center.observerCount(), 0u);
    calls.clear();
    // After every observer of this name is removed, a new registration under it is delivered
    // alone.
    auto again = center.observe("changed", &a, observer("again"));
    center.post("changed", &a);
    EXPECT_EQ(calls, (std::vector<std::string>{"again"}));
}

}  // namespace tolvane::base
