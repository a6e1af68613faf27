#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "output/manager/PlaybackOutput.h"

namespace tolvane::remote {

// What the status page shows of one output, copied on the main thread.
struct OutputStatus {
    // The output's view, as the output reports it.
    using Display = output::OutputDisplayStatus;

    std::string nodeName;  // the computer's name, "#2", "#3", ... added for later outputs
    std::optional<Display> display;
};

// Everything the status page shows, in one record the main thread publishes whenever it
// changes, so the server's threads never read main-thread objects.
struct StatusSnapshot {
    std::string computerName;           // the page's title
    std::vector<OutputStatus> outputs;  // any order; the page sorts them
};

// The latest published snapshot. Publish on the main thread, read on any thread.
class StatusBoard {
  public:
    void publish(StatusSnapshot snapshot);
    std::shared_ptr<const StatusSnapshot> current() const;

  private:
    mutable std::mutex mutex_;
    std::shared_ptr<const StatusSnapshot> current_ = std::make_shared<StatusSnapshot>();
};

}  // namespace tolvane::remote
