#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>

namespace tolvane::remote {

// What each sender address's decodes have cost lately, in seconds of a decoder's time, fading
// by half about every 7 seconds. A sender the table does not hold is reckoned at a small cost
// of its own: less than anyone whose decodes were costly, more than one whose decodes were
// quick. Ranks compare senders: the lower rank is the one that cost less,
// whenever each rank was taken, since every charge fades at the same pace. Bounded: an address
// idle for a minute is forgotten, and while the table is full a new address is not noted.
// Not thread-safe.
class DecodeCharges {
  public:
    using Address = std::array<std::uint8_t, 4>;
    struct Settings {
        double fadeSeconds = 10;    // a charge falls to 1/e of itself in this time
        double unknownCost = 0.01;  // what a sender not held is reckoned to have cost
        std::size_t capacity = 4096;
        double forgetAfter = 60;  // seconds idle
    };

    DecodeCharges() : DecodeCharges(Settings{}) {}
    explicit DecodeCharges(Settings settings) : settings_(settings) {}

    // `now` in seconds, never going back.
    double rank(const Address& address, double now) const;
    void charge(const Address& address, double seconds, double now);
    // The cost reckoned now for the address, faded.
    double charged(const Address& address, double now) const;
    std::size_t size() const { return entries_.size(); }

  private:
    struct Entry {
        double rank;
        double lastCharged;
    };
    double rankOf(double cost, double now) const;
    void forgetIdle(double now);

    Settings settings_;
    std::map<Address, Entry> entries_;
    double lastSweep_ = -1;
};

}  // namespace tolvane::remote
