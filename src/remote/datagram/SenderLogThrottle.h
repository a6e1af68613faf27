#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>

#include "base/Clock.h"
#include "remote/LogThrottle.h"
#include "state/Recipient.h"

namespace tolvane::remote {

// One LogThrottle per sender address (all its ports together), so that one peer's flood of
// bad datagrams or failing sends writes one line a second and cannot hide another peer's
// lines. It follows at most `trackedSenders` addresses; while that many are busy, the others
// share one more throttle, so the lines a second stay bounded whatever the number of (possibly
// forged) senders. Thread-safe when its clock is.
class SenderLogThrottle {
  public:
    explicit SenderLogThrottle(const base::Clock& clock, std::size_t trackedSenders = 64,
                               double interval = 1.0);

    // As LogThrottle::note, for the events of `sender`.
    std::optional<std::uint64_t> note(const state::Recipient& sender);

  private:
    LogThrottle& throttleFor(const state::Recipient& sender);

    const base::Clock& clock_;
    const std::size_t trackedSenders_;
    const double interval_;
    std::mutex mutex_;
    std::map<std::array<std::uint8_t, 4>, LogThrottle> senders_;
    LogThrottle others_;
};

}  // namespace tolvane::remote
