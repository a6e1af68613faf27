#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace tolvane::media {

// How far a download has come. Updated by the transfer thread; read from any thread.
class DownloadProgress {
  public:
    std::int64_t completedBytes() const { return completed_.load(); }
    // Zero while the size is unknown.
    std::int64_t totalBytes() const { return total_.load(); }
    // 0 to 1; 0 while the size is unknown.
    double fractionCompleted() const;

    void update(std::int64_t completed, std::int64_t total);

    // Cancels the transfer this progress belongs to, and only that one. From any thread.
    void cancel();
    bool isCancelled() const { return cancelled_.load(); }
    // What cancel() runs, set by whoever runs the transfer; runs at once when the progress
    // was cancelled before.
    void setCancellationHandler(std::function<void()> handler);

  private:
    std::atomic<std::int64_t> completed_{0};
    std::atomic<std::int64_t> total_{0};
    std::atomic<bool> cancelled_{false};
    std::mutex mutex_;
    std::function<void()> cancellationHandler_;
};

// What a download ended with. `file` is the downloaded body in a temporary file, present only
// for a complete transfer with status 200; the client removes it once the completion returns,
// so a completion that keeps it must rename it first.
struct DownloadOutcome {
    std::optional<std::filesystem::path> file;
    std::optional<long> httpStatus;  // none when no HTTP response arrived
    std::optional<std::string> error;
};

struct DownloadRequest {
    std::string url;
    // Seconds without any progress after which the transfer fails; kNoTransferTimeout for none.
    double idleTimeout = 0;
    // Where the body is written while it arrives.
    std::filesystem::path temporaryFolder;
};

// One running download; cancelling makes it end at once with an error and no file.
class DownloadTask {
  public:
    explicit DownloadTask(std::string url) : url_(std::move(url)) {}
    const std::string& url() const { return url_; }
    const std::shared_ptr<DownloadProgress>& progress() const { return progress_; }
    void cancel();
    bool isCancelled() const { return cancelled_.load(); }

    // Used by the transfer thread: `wake` interrupts its wait; cleared when it ends.
    void setWakeUp(std::function<void()> wake);

  private:
    std::string url_;
    std::shared_ptr<DownloadProgress> progress_ = std::make_shared<DownloadProgress>();
    std::atomic<bool> cancelled_{false};
    std::mutex mutex_;
    std::function<void()> wake_;
};

}  // namespace tolvane::media
