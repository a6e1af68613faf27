#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/MainQueue.h"
#include "base/ManualMainQueue.h"
#include "base/NotificationCenter.h"
#include "media/container/MediaContainer.h"

namespace tolvane::media::testing {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TemporaryFolder {
  public:
    TemporaryFolder();
    ~TemporaryFolder();
    const std::filesystem::path& path() const { return path_; }
    // Every path below the folder, relative to it, sorted.
    std::vector<std::string> tree() const;

  private:
    std::filesystem::path path_;
};

void writeFile(const std::filesystem::path& path, const std::string& bytes);
std::string readFile(const std::filesystem::path& path);

// A container over a temporary caches folder, a private notification centre, a manual main
// queue and controller values the test sets.
class ContainerHarness {
  public:
    ContainerHarness();
    ~ContainerHarness();

    std::shared_ptr<MediaContainer> make(
        model::MediaCachePolicy policy = model::MediaCachePolicy::persistent);

    // Turns the main queue until `done` holds; false if it never does (a hung test).
    bool runUntil(const std::function<bool()>& done);

    TemporaryFolder root;
    std::filesystem::path caches;
    base::ManualMainQueue queue;
    base::NotificationCenter center;
    DownloadEnvironment environment;
    double extraTimeout = 0;
};

}  // namespace tolvane::media::testing
