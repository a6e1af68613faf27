#include "state/SequencingRealm.h"

#include "base/RandomIdentifier.h"

namespace tolvane::state {

namespace {
constexpr std::uint64_t kRealmCount = 99998;
}  // namespace

std::int64_t drawSequencingRealm(const std::function<std::uint64_t()>& nextRandom) {
    // Multiply-and-reject (Lemire): the high half of r × n is uniform in [0, n) once the low
    // halves below 2^64 mod n, which would favour some results, are drawn again.
    constexpr std::uint64_t threshold = (0 - kRealmCount) % kRealmCount;
    for (;;) {
        const unsigned __int128 product =
            static_cast<unsigned __int128>(nextRandom()) * kRealmCount;
        if (static_cast<std::uint64_t>(product) >= threshold) {
            return static_cast<std::int64_t>(product >> 64) + 1;
        }
    }
}

std::int64_t sequencingRealm() {
    static const std::int64_t realm = drawSequencingRealm([] {
        std::uint64_t r = 0;
        base::fillSystemRandom(&r, sizeof r);
        return r;
    });
    return realm;
}

}  // namespace tolvane::state
