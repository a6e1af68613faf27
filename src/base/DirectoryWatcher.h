#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace tolvane::base {

// Watches one folder with inotify on its own thread and reports the name of every entry that
// was written, created, moved in or out, or deleted. An empty name means events were lost and
// anything may have changed. The callback runs on the watcher thread.
class DirectoryWatcher {
  public:
    using Callback = std::function<void(const std::string& name)>;

    // nullptr (with the reason in `error`) when the folder cannot be watched.
    static std::unique_ptr<DirectoryWatcher> start(const std::filesystem::path& folder,
                                                   Callback callback, std::string* error);
    ~DirectoryWatcher();
    DirectoryWatcher(const DirectoryWatcher&) = delete;
    DirectoryWatcher& operator=(const DirectoryWatcher&) = delete;

  private:
    DirectoryWatcher(int inotifyFd, int stopFd, Callback callback);
    void run();

    int inotifyFd_;
    int stopFd_;
    Callback callback_;
    std::thread thread_;
};

}  // namespace tolvane::base
