#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "model/MediaKey.h"

namespace tolvane::output {

// Clips whose video pipeline fails again after every rebuild of the output (a clip damaged
// beyond some point plays up to there, then stalls): each one's stalls in a row, and the ones
// given up on with their reason. A stall more than `quietSpan` seconds after the clip's last
// one starts its count again. Also the clips that keep losing pictures to damaged data but
// play on: reported, never given up, as a few pictures a second beat none.
class UndecodableClips {
  public:
    // Four rebuilds, with the growing pauses between them, take a few seconds: long enough
    // for a clip to show it fails every time, short enough not to leave the output flickering
    // between its start and the break. A quiet span as long as the rebuilds' own.
    static constexpr int kStallsBeforeGivingUp = 4;
    static constexpr double kQuietSpan = 120;

    explicit UndecodableClips(int stallsBeforeGivingUp = kStallsBeforeGivingUp,
                              double quietSpan = kQuietSpan)
        : stallsBeforeGivingUp_(stallsBeforeGivingUp), quietSpan_(quietSpan) {}

    // Counts a stall of `key` at `now` (seconds); true when this one gives the clip up.
    bool noteStall(const model::MediaKey& key, const std::string& reason, double now);
    // The reason a clip was given up for; none while it is not.
    std::optional<std::string> givenUp(const model::MediaKey& key) const;
    // Notes that `key` keeps losing pictures; true the first time since the last forget().
    bool noteLosingPictures(const model::MediaKey& key);
    bool losesPictures(const model::MediaKey& key) const { return losingPictures_.contains(key); }
    bool anyLosesPictures() const { return !losingPictures_.empty(); }
    // Every clip may be tried again.
    void forget();

  private:
    struct Streak {
        int stalls = 0;
        double last = 0;
    };
    int stallsBeforeGivingUp_;
    double quietSpan_;
    std::unordered_map<model::MediaKey, Streak> streaks_;
    std::unordered_map<model::MediaKey, std::string> givenUp_;
    std::unordered_set<model::MediaKey> losingPictures_;
};

}  // namespace tolvane::output
