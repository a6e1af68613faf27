#pragma once

#include <cstdint>
#include <functional>

namespace tolvane::state {

// The realm that tells this process's screen states apart from those of an earlier run of the
// player: drawn once per process, uniformly from 1 to 99998, and then constant.
std::int64_t sequencingRealm();

// The unbiased bounded draw behind sequencingRealm(), over the given source of 64-bit random
// values (called again whenever a value falls in the biased range).
std::int64_t drawSequencingRealm(const std::function<std::uint64_t()>& nextRandom);

}  // namespace tolvane::state
