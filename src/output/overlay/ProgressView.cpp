/*
 * Each call reads the followed download again to decide what a progress bar shows.
 */
#include "output/overlay/ProgressView.h"

#include "media/container/DownloadTask.h"

namespace tolvane::output {

ProgressIndicator ProgressView::indicator() const {
    if (!progress_) {
        return {};
    }
    // A total of zero or less counts as an unknown size.
    if (progress_->totalBytes() <= 0) {
        return {.indeterminate = true, .animating = true, .value = 0};
    }
    return {.indeterminate = false, .animating = false, .value = progress_->fractionCompleted()};
}

}  // namespace tolvane::output
