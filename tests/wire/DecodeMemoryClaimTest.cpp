#include <gtest/gtest.h>

#include <string>

#include "wire/DecodeContext.h"
#include "wire/DecodeLimits.h"
#include "wire/DecodeMemoryBudget.h"
#include "wire/GQuorlin.h"

// Decode memory claimed by the caller before the decode begins, as a decode queue hands it out
// with the turns, from a budget the decoded messages keep alive.

namespace tolvane::wire {
namespace {

TEST(DecodeMemoryBudget, AClaimMadeBeforeTheDecodeIsTakenOverAndOutlivesTheBudgetsOwner) {
    int released = 0;
    auto budget = DecodeMemoryBudget::makeShared(kDatagramDecodeLimits.peakBytes,
                                                 [&released] { ++released; });
    // Taken now or not at all, and cut to the whole.
    auto claim = budget->tryClaim(2 * kDatagramDecodeLimits.peakBytes);
    ASSERT_TRUE(claim);
    EXPECT_EQ(claim->bytes(), kDatagramDecodeLimits.peakBytes);
    EXPECT_FALSE(budget->tryClaim(1));
    // The decode claims nothing more: it keeps what its records hold of the claim given it.
    DecodeContext context;
    context.limits = &kDatagramDecodeLimits;
    context.claimed = &*claim;
    const std::string text = R"({"Mac":{"trackID":"a track"}})";
    const Bytes payload(text.begin(), text.end());
    auto message = GQuorlin::decodeMessage("state-update", payload, PayloadType::json, context);
    ASSERT_TRUE(message);
    ASSERT_TRUE(message->heldMemory);
    const std::size_t kept = message->heldMemory->bytes();
    EXPECT_LT(kept, kDatagramDecodeLimits.peakBytes);
    EXPECT_EQ(budget->claimed(), kept);
    EXPECT_GE(released, 1);
    // The message outlives the budget's owner; dropping it gives the memory back.
    const DecodeMemoryBudget* raw = budget.get();
    budget.reset();
    const int before = released;
    EXPECT_EQ(raw->claimed(), kept);
    message.reset();
    EXPECT_EQ(released, before + 1);
}

}  // namespace
}  // namespace tolvane::wire
