#pragma once

#include <string_view>

namespace tolvane::model {

// While one lives on a thread, the show objects made there announce nothing, neither their
// first record nor anything else: a show's slides made ahead of their read on a worker thread
// are nobody's yet, and observers are keyed by a sender's address, so a post from there could
// run, on the wrong thread, an observer left behind by an object freed at the same address.
// The show that adopts them announces what it took, on its own thread.
class QuietMaking {
  public:
    QuietMaking();
    ~QuietMaking();
    QuietMaking(const QuietMaking&) = delete;
    QuietMaking& operator=(const QuietMaking&) = delete;

    static bool active();
};

// Posts a show object's notification on the default centre, unless its maker is quiet.
void announce(std::string_view name, const void* sender);

}  // namespace tolvane::model
