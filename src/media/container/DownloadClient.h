#pragma once

#include <functional>
#include <memory>

#include "media/container/DownloadTask.h"

namespace tolvane::media {

// HTTP and HTTPS downloads through libcurl, each on its own transfer thread. Only http and
// https are spoken, also when following redirects; anything else ends with an error and no
// HTTP response. Completions run one at a time on the client's callback queue (one serial
// thread for the process), never on the caller's thread.
class DownloadClient {
  public:
    using Completion = std::function<void(const DownloadOutcome&)>;

    std::shared_ptr<DownloadTask> start(const DownloadRequest& request, Completion completion);
};

}  // namespace tolvane::media
