/*
 * Gives the container tests a private temporary folder made with mkdtemp and removed recursively,
 * plus helpers that write and read whole files. The harness installs its manual queue as the main
 * queue for its lifetime. It builds containers over its caches folder and its own notification
 * centre, with lambdas that read environment and extraTimeout on each call. runUntil drives that
 * queue until a condition holds, and the destructor drains it before uninstalling.
 */
#include "media/container/ContainerHarness.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tolvane::media::testing {
namespace fs = std::filesystem;

TemporaryFolder::TemporaryFolder() {
    std::string pattern = (fs::temp_directory_path() / "tolvane-media-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place in the string's buffer, so afterwards pattern holds the
    // created folder's path.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

TemporaryFolder::~TemporaryFolder() {
    std::error_code ec;
    // The error_code overload reports a failure through ec instead of throwing out of the
    // destructor.
    fs::remove_all(path_, ec);
}

std::vector<std::string> TemporaryFolder::tree() const {
    std::vector<std::string> entries;
    for (auto it = fs::recursive_directory_iterator(path_);
         it != fs::recursive_directory_iterator(); ++it) {
        entries.push_back(fs::relative(it->path(), path_).string());
    }
    // Sorted because the iteration order is unspecified, so tests can compare whole lists.
    std::sort(entries.begin(), entries.end());
    return entries;
}

void writeFile(const fs::path& path, const std::string& bytes) {
    // Missing parent folders are created first, so a test can write a deep path in one call.
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The caches path is only named, not created; the identity test relies on it not existing until a
// load needs it.
ContainerHarness::ContainerHarness() : caches(root.path() / "caches") {
    base::MainQueue::install(&queue);
}

ContainerHarness::~ContainerHarness() {
    // Work still queued holds containers; run it so nothing outlives the test.
    queue.runUntilIdle();
    base::MainQueue::install(nullptr);
}

std::shared_ptr<MediaContainer> ContainerHarness::make(model::MediaCachePolicy policy) {
    MediaContainer::Options options;
    options.cachesFolder = caches;
    // The values are read each time the container asks, so a test may change environment or
    // extraTimeout after make; the lambdas hold this, so the harness must outlive the container's
    // use of them.
    options.environment = [this] { return environment; };
    options.extraTimeout = [this] { return extraTimeout; };
    options.center = &center;
    return MediaContainer::make(policy, options);
}

bool ContainerHarness::runUntil(const std::function<bool()>& done) {
    // Only guards against a hung test; no result depends on it.
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > guard) {
            return false;
        }
        // The thread sleeps 2 ms only when nothing ran, so waiting on server or transfer threads
        // does not spin.
        if (queue.runPending() == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    return true;
}

}  // namespace tolvane::media::testing
