#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace tolvane::e2e {

// The controller's media server: plain HTTP on 127.0.0.1, serving the files of one folder
// under "/media/<name>". A controller serves its media on the port number it sends its
// datagrams from, which is where the player looks when the media base names no port. One
// connection at a time, each closed after its answer.
class MediaServer {
  public:
    MediaServer(std::filesystem::path folder, std::uint16_t port);
    ~MediaServer();
    MediaServer(const MediaServer&) = delete;
    MediaServer& operator=(const MediaServer&) = delete;

    // Empty when listening; otherwise why not.
    const std::string& error() const { return error_; }
    // The names asked for so far.
    std::set<std::string> requested() const;

  private:
    void serve();
    void answer(int client);

    std::filesystem::path folder_;
    int listener_ = -1;
    std::string error_;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::set<std::string> requested_;
    std::thread thread_;
};

}  // namespace tolvane::e2e
