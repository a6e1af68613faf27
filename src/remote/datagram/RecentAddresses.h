#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace tolvane::remote {

// Which sender addresses were heard from lately. A flood of forged sources cannot prove that
// any answer reaches them; an address that comes back within `period` of its last message has
// at least kept sending, as a controller does. Fixed memory: two slots per bucket, picked by a
// hash keyed with a secret of this process, so a flood of fresh addresses pushes out an address
// only by landing in its bucket twice, and cannot aim at one. An address it forgets looks new
// again; an address it never heard never looks known. Any thread: the main thread notes what it
// handles while the late-answer thread asks about the scans it answers.
class RecentAddresses {
  public:
    using Address = std::array<std::uint8_t, 4>;

    explicit RecentAddresses(double period, std::size_t buckets = std::size_t{1} << 15);

    // Notes that `address` is heard from at `now` (seconds, never going back); true when it
    // was heard before, at most `period` earlier.
    bool noteHeard(const Address& address, double now);
    // What noteHeard() would answer at `now`, without noting anything.
    bool wasHeard(const Address& address, double now) const;

  private:
    struct Slot {
        std::uint32_t address = 0;
        std::uint32_t tick = 0;  // 0: empty
    };
    std::uint32_t tickOf(double now) const;
    // The bucket, a pair of slots, where `value` is kept.
    std::size_t bucketOf(std::uint32_t value) const;
    bool isRecent(const Slot& slot, std::uint32_t tick) const;

    double period_;
    mutable std::mutex mutex_;
    double epoch_ = -1;
    std::uint64_t key_;
    std::vector<Slot> slots_;
};

}  // namespace tolvane::remote
