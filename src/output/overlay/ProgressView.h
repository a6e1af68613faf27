#pragma once

#include <memory>

namespace tolvane::media {
class DownloadProgress;
}

namespace tolvane::output {

// What a progress bar shows at one moment.
struct ProgressIndicator {
    bool indeterminate = false;
    bool animating = false;  // an indeterminate bar moves while its progress runs
    double value = 0;        // determinate: the fraction completed, 0 to 1
    bool operator==(const ProgressIndicator&) const = default;
};

// The loading progress bar of an output: follows the progress of the medium being loaded. The
// transfer thread advances the progress; the bar reads it afresh on the main thread whenever
// the picture is drawn, so no change is missed and none needs to be forwarded.
class ProgressView {
  public:
    // Follow `progress`, or none to stop following (the bar then shows 0, still).
    void setProgress(std::shared_ptr<const media::DownloadProgress> progress) {
        progress_ = std::move(progress);
    }
    const std::shared_ptr<const media::DownloadProgress>& progress() const { return progress_; }

    // Determinate while the size of the transfer is known; indeterminate (and moving) before.
    ProgressIndicator indicator() const;

  private:
    std::shared_ptr<const media::DownloadProgress> progress_;
};

}  // namespace tolvane::output
