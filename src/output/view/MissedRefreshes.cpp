/*
 * Adds the v-blanks skipped before a refresh that brings a new picture: with the last refresh at
 * 10 and this one at 13, it adds 2.
 */
#include "output/view/MissedRefreshes.h"

namespace tolvane::output {

void MissedRefreshes::refresh(std::uint64_t counter, bool newPicture) {
    if (newPicture && last_ && counter > *last_ + 1) {
        count_ += counter - *last_ - 1;
    }
    last_ = counter;
}

}  // namespace tolvane::output
