#include <gmock/gmock.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "remote/DecodeCharges.h"
#include "remote/RecipientAddress.h"
#include "remote/SenderDecodeQueue.h"

// What a sender's decodes cost is the sum of all of them, each fading from when it was made:
// many cheap decodes can cost more than one costly decode.

namespace tolvane::remote {
namespace {

using ::testing::ElementsAre;

const DecodeCharges::Address kMany = makeRecipient("10.0.0.1", 1).address();
const DecodeCharges::Address kOne = makeRecipient("10.0.0.2", 1).address();

TEST(DecodeChargesTest, ASendersChargesAddUpAsTheyFade) {
    struct Charge {
        double seconds, at;
    };
    const auto twentyOf10ms = [](double from) {
        std::vector<Charge> charges;
        for (int i = 0; i < 20; ++i) {
            charges.push_back({0.010, from + 0.1 * i});
        }
        return charges;
    };
    struct Case {
        const char* name;
        std::vector<Charge> many, one;
        double at;  // when they are compared
        bool manyGoesLast;
    };
    const Case cases[] = {
        {"twenty 10 ms decodes after one of 50 ms", twentyOf10ms(1), {{0.050, 0}}, 3, true},
        {"twenty 10 ms decodes before one of 50 ms", twentyOf10ms(0), {{0.050, 3}}, 3, true},
        // Fading by e every 10 s: 0.2 s of decodes half a minute old weigh about 10 ms.
        {"twenty 10 ms decodes long before one of 50 ms",
         twentyOf10ms(0),
         {{0.050, 30}},
         30,
         false},
        {"one 10 ms decode long after one of 50 ms", {{0.010, 30}}, {{0.050, 0}}, 30, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        DecodeCharges charges;
        // In the order they were made, as the decoders charge them.
        std::vector<std::pair<DecodeCharges::Address, Charge>> all;
        for (const auto& charge : test.many) {
            all.push_back({kMany, charge});
        }
        for (const auto& charge : test.one) {
            all.push_back({kOne, charge});
        }
        std::stable_sort(all.begin(), all.end(),
                         [](const auto& x, const auto& y) { return x.second.at < y.second.at; });
        for (const auto& [address, charge] : all) {
            charges.charge(address, charge.seconds, charge.at);
        }
        const double manyRank = charges.rank(kMany, test.at);
        const double oneRank = charges.rank(kOne, test.at);
        EXPECT_EQ(manyRank > oneRank, test.manyGoesLast)
            << "reckoned " << charges.charged(kMany, test.at) << " s against "
            << charges.charged(kOne, test.at) << " s";
    }

    // To the figure: what remains of each charge, added.
    DecodeCharges charges({.fadeSeconds = 10});
    charges.charge(kMany, 1.0, 100);
    charges.charge(kMany, 0.5, 110);
    charges.charge(kMany, 0.25, 120);
    EXPECT_NEAR(charges.charged(kMany, 120), std::exp(-2.0) + 0.5 * std::exp(-1.0) + 0.25, 1e-9);
    EXPECT_NEAR(charges.charged(kMany, 130),
                (std::exp(-2.0) + 0.5 * std::exp(-1.0) + 0.25) / std::exp(1.0), 1e-9);
}

// Spends `seconds` of this thread's processor time.
void spin(double seconds) {
    const auto threadSeconds = [] {
        timespec now{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
    };
    for (const double start = threadSeconds(); threadSeconds() - start < seconds;) {
    }
}

TEST(DecodeChargesTest, ASenderOfTwentyQuickDecodesWaitsBehindOneOfASingleSlowerDecode) {
    // A datagram's bytes are its name; "s" spends 50 ms of the decoder's time, "q" 10 ms, "x"
    // waits until the test lets it go. Every datagram counts as costly.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> done;
    bool holding = true;
    bool heldStarted = false;
    auto queue = SenderDecodeQueue::start(
        {.workers = 1},
        [&](wire::ByteView datagram, const state::Recipient&) {
            const std::string name(datagram.begin(), datagram.end());
            if (name == "s" || name == "q") {
                spin(name == "s" ? 0.050 : 0.010);
            }
            std::unique_lock lock(mutex);
            if (name == "x") {
                heldStarted = true;
                changed.notify_all();
                changed.wait(lock, [&] { return !holding; });
            }
            done.push_back(name);
            changed.notify_all();
        },
        [](wire::ByteView) { return false; });
    ASSERT_NE(queue, nullptr);
    const auto push = [&](const std::string& name, const state::Recipient& sender) {
        return queue->push(
            wire::ByteView(reinterpret_cast<const std::uint8_t*>(name.data()), name.size()),
            sender);
    };
    const auto doneOnce = [&](std::size_t count) {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(60), [&] { return done.size() >= count; });
        return done;
    };
    const Recipient many = makeRecipient("10.0.0.1", 1), one = makeRecipient("10.0.0.2", 1);
    // The single decode comes first, so it has faded more than any of the twenty, however
    // long they take.
    ASSERT_TRUE(push("s", one));
    ASSERT_EQ(doneOnce(1).size(), 1u);
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(push("q", many));
    }
    ASSERT_EQ(doneOnce(21).size(), 21u);
    // While the only worker is held, both queue again, the twenty's sender first.
    ASSERT_TRUE(push("x", makeRecipient("10.0.0.9", 1)));
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [&] { return heldStarted; }));
    }
    ASSERT_TRUE(push("many", many));
    ASSERT_TRUE(push("one", one));
    {
        std::lock_guard lock(mutex);
        holding = false;
        changed.notify_all();
    }
    const auto order = doneOnce(24);
    EXPECT_THAT(std::vector<std::string>(order.begin() + 21, order.end()),
                ElementsAre("x", "one", "many"));
    queue->stop();
}

}  // namespace
}  // namespace tolvane::remote
