#pragma once

#include <chrono>
#include <functional>
#include <string_view>

#include "wire/DecodeLimits.h"
#include "wire/DecodeMemoryBudget.h"

namespace tolvane::wire {

// Receives the refusal of a payload that could not be read: the message name and the reason.
using PayloadRefusal = std::function<void(std::string_view name, std::string_view description)>;

// How one received payload is decoded: within which limits, on which memory budget, and where
// its refusal goes.
struct DecodeContext {
    const DecodeLimits* limits = &kMessageDecodeLimits;
    DecodeMemoryBudget* memory = nullptr;  // nullptr: DecodeMemoryBudget::shared()
    // Memory the caller claimed for this decode before it began, which the decode takes over
    // instead of claiming any: a decode queue that hands out memory with the turns never lets a
    // decode wait for it while holding a worker.
    DecodeMemoryBudget::Claim* claimed = nullptr;
    // How long a decode waits for its memory while others hold the budget; each decode within
    // its limits ends well inside it.
    std::chrono::milliseconds memoryWait = std::chrono::seconds(5);
    // Empty: the refusal is written to the error log at once ("Error processing <name>:
    // <description>" under gquorlinReceive).
    PayloadRefusal refused;
    // Called once the decode has its memory, before the payload is read: false leaves it
    // unread, with no refusal (whoever asked for it no longer waits). Empty: every decode goes on.
    std::function<bool()> begins;

    void refuse(std::string_view name, std::string_view description) const;
    DecodeMemoryBudget& memoryBudget() const {
        return memory ? *memory : DecodeMemoryBudget::shared();
    }
};

// The reason given for a payload that found no room in the decode memory budget.
inline constexpr std::string_view kNoDecodeMemoryReason = "not enough memory to read the payload";

}  // namespace tolvane::wire
