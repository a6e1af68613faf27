#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "TimedDecodes.h"
#include "remote/RecipientAddress.h"
#include "remote/datagram/DecodeCharges.h"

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

TEST(DecodeChargesTest, ASenderOfTwentyQuickDecodesWaitsBehindOneOfASingleSlowerDecode) {
    testing::TimedDecodes decodes({{"slow", 0.050}, {"quick", 0.010}});
    ASSERT_TRUE(decodes.started());
    const Recipient many = makeRecipient("10.0.0.1", 1), one = makeRecipient("10.0.0.2", 1);
    // The single decode comes first, so it has faded more than any of the twenty, however
    // long they take.
    ASSERT_TRUE(decodes.push("slow", one));
    ASSERT_EQ(decodes.doneOnce(1).size(), 1u);
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(decodes.push("quick", many));
    }
    ASSERT_EQ(decodes.doneOnce(21).size(), 21u);
    // While the only worker is held, both queue again, the twenty's sender first.
    ASSERT_TRUE(decodes.push("x", makeRecipient("10.0.0.9", 1)));
    ASSERT_TRUE(decodes.holding());
    ASSERT_TRUE(decodes.push("many", many));
    ASSERT_TRUE(decodes.push("one", one));
    decodes.release();
    const auto order = decodes.doneOnce(24);
    EXPECT_THAT(std::vector<std::string>(order.begin() + 21, order.end()),
                ElementsAre("x", "one", "many"));
}

}  // namespace
}  // namespace tolvane::remote
