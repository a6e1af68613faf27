/*
 * Counts decoding stalls per media key and gives a clip up after stallsBeforeGivingUp_ stalls in a
 * row, keeping the reason. It also keeps a set of keys whose clips lose pictures. forget() clears
 * both kinds of record.
 */
#include "output/manager/UndecodableClips.h"

namespace tolvane::output {

bool UndecodableClips::noteStall(const model::MediaKey& key, const std::string& reason,
                                 double now) {
    if (givenUp_.contains(key)) {
        return false;
    }
    Streak& streak = streaks_[key];
    // A gap longer than quietSpan_ restarts the streak: with a span of 5, stalls at times 0 and 7
    // leave a count of one.
    if (streak.stalls > 0 && now - streak.last > quietSpan_) {
        streak.stalls = 0;
    }
    ++streak.stalls;
    streak.last = now;
    if (streak.stalls < stallsBeforeGivingUp_) {
        return false;
    }
    // A given-up key returns false at the top from then on.
    streaks_.erase(key);
    givenUp_.insert_or_assign(key, reason);
    return true;
}

std::optional<std::string> UndecodableClips::givenUp(const model::MediaKey& key) const {
    if (const auto it = givenUp_.find(key); it != givenUp_.end()) {
        return it->second;
    }
    return std::nullopt;
}

bool UndecodableClips::noteLosingPictures(const model::MediaKey& key) {
    // Returns true only the first time a key is noted.
    return losingPictures_.insert(key).second;
}

void UndecodableClips::forget() {
    streaks_.clear();
    givenUp_.clear();
    losingPictures_.clear();
}

}  // namespace tolvane::output
