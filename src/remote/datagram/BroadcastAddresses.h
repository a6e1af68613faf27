#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "base/Clock.h"
#include "state/Recipient.h"

namespace tolvane::remote {

using IPv4Address = std::array<std::uint8_t, 4>;

// The broadcast addresses of this machine's IPv4 interfaces: the one each interface states,
// and the top address of each interface's subnet, which counts even where the interface has
// no broadcast flag (loopback's 127.255.255.255). Empty when the interfaces cannot be read.
std::vector<IPv4Address> readLocalBroadcastAddresses();

// Tells whether a sender's address is a broadcast address of this machine. No peer sends from
// one; a datagram that claims to is forged, and answering it would send the player's replies
// and announcements to a whole subnet. The interfaces are read again at most every
// `refreshSeconds`, since addresses come and go. Thread-safe when its clock is.
class BroadcastSenderFilter {
  public:
    using Reader = std::function<std::vector<IPv4Address>()>;

    explicit BroadcastSenderFilter(const base::Clock& clock,
                                   Reader read = readLocalBroadcastAddresses,
                                   double refreshSeconds = 5.0);

    bool isBroadcast(const state::Recipient& sender);

  private:
    const base::Clock& clock_;
    const Reader read_;
    const double refreshSeconds_;
    std::mutex mutex_;
    std::optional<double> readAt_;
    std::vector<IPv4Address> addresses_;
};

}  // namespace tolvane::remote
