/*
 * Remembers recently heard IPv4 senders in a fixed table of slot pairs, with time kept as ticks of
 * 1/64 second counted from the first noteHeard() call. Each address is packed into 32 bits and
 * hashed with the process key to one pair. noteHeard() either finds the address there or
 * overwrites the pair's older slot, while wasHeard() only reads. Both hold the mutex for the whole
 * lookup.
 */
#include "remote/datagram/RecentAddresses.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <random>

namespace tolvane::remote {
namespace {

constexpr double kTicksPerSecond = 64;

std::uint64_t mix(std::uint64_t value) {
    value += 0x9e3779b97f4a7c15ull;
    value = (value ^ (value >> 30)) * 0xbf58476d1ce4e5b9ull;
    value = (value ^ (value >> 27)) * 0x94d049bb133111ebull;
    return value ^ (value >> 31);
}

std::uint32_t valueOf(const RecentAddresses::Address& address) {
    return std::uint32_t{address[0]} << 24 | std::uint32_t{address[1]} << 16 |
           std::uint32_t{address[2]} << 8 | address[3];
}

}  // namespace

// The bucket count is rounded up to a power of two so that bucketOf() can mask instead of divide,
// and 0 counts as 1: for example, 3 buckets become 4 pairs and 8 slots.
RecentAddresses::RecentAddresses(double period, std::size_t buckets)
    : period_(period),
      key_((std::uint64_t{std::random_device{}()} << 32) ^ std::random_device{}()),
      slots_(2 * std::bit_ceil(std::max<std::size_t>(buckets, 1))) {}

std::uint32_t RecentAddresses::tickOf(double now) const {
    // Starts at 1, as 0 marks an empty slot; a process up for years stays at the top.
    const double ticks = std::floor((now - epoch_) * kTicksPerSecond) + 1;
    return static_cast<std::uint32_t>(
        std::clamp(ticks, 1.0, double(std::numeric_limits<std::uint32_t>::max())));
}

std::size_t RecentAddresses::bucketOf(std::uint32_t value) const {
    // Half the slot count is the number of pairs, a power of two, so masking with it minus one
    // yields a pair index from 0 to that count minus one.
    return mix(value ^ key_) & (slots_.size() / 2 - 1);
}

bool RecentAddresses::isRecent(const Slot& slot, std::uint32_t tick) const {
    // The same rounding on both sides: an address back after exactly `period` still counts.
    return tick - slot.tick <= std::uint32_t(std::ceil(period_ * kTicksPerSecond));
}

bool RecentAddresses::noteHeard(const Address& address, double now) {
    const std::uint32_t value = valueOf(address);
    std::lock_guard lock(mutex_);
    // The first note fixes the epoch, so before any note wasHeard() answers false.
    if (epoch_ < 0) {
        epoch_ = now;
    }
    const std::uint32_t tick = tickOf(now);
    Slot* pair = &slots_[2 * bucketOf(value)];
    Slot* slot = nullptr;
    for (int i = 0; i < 2 && !slot; ++i) {
        if (pair[i].tick != 0 && pair[i].address == value) {
            slot = &pair[i];
        }
    }
    // A match older than the period keeps its slot but still reports the address as unknown.
    const bool known = slot && isRecent(*slot, tick);
    if (!slot) {
        // An empty slot, at tick 0, is always picked before a used one; otherwise the slot noted
        // longer ago is picked, and the first slot wins a tie.
        slot = pair[0].tick <= pair[1].tick ? &pair[0] : &pair[1];
        slot->address = value;
    }
    slot->tick = tick;
    return known;
}

bool RecentAddresses::wasHeard(const Address& address, double now) const {
    std::lock_guard lock(mutex_);
    if (epoch_ < 0) {
        return false;
    }
    const std::uint32_t value = valueOf(address);
    const Slot* pair = &slots_[2 * bucketOf(value)];
    for (int i = 0; i < 2; ++i) {
        if (pair[i].tick != 0 && pair[i].address == value) {
            // An address is never in both slots of its pair, because noteHeard() reuses a match,
            // so the first match is the only one.
            return isRecent(pair[i], tickOf(now));
        }
    }
    return false;
}

}  // namespace tolvane::remote
