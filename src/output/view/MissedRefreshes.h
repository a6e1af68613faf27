#pragma once

#include <cstdint>
#include <optional>

namespace tolvane::output {

// The refreshes an output missed: those at which a new picture was due and did not reach the
// screen, so that the figure tells an output dropping frames from one at rest. V-blanks that
// went by between two refreshes of the output (the main thread was busy elsewhere) count only
// when the refresh that ends the gap brings a new picture, which waited for the output through
// them; an output with nothing new to show misses nothing however many v-blanks pass. Pictures
// replaced before the render thread drew them are counted where they are drawn.
class MissedRefreshes {
  public:
    // A refresh of the output at the display's v-blank `counter`; `newPicture`: the output
    // composed a new picture at it.
    void refresh(std::uint64_t counter, bool newPicture);
    // The v-blanks until the next refresh are none of the output's: it sleeps, or its window
    // is away.
    void forgetLast() { last_.reset(); }
    std::uint64_t count() const { return count_; }

  private:
    std::optional<std::uint64_t> last_;
    std::uint64_t count_ = 0;
};

}  // namespace tolvane::output
