#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace tolvane::e2e {

// The controller's side of media delivery: an HTTP server on 127.0.0.1 at the port number the
// controller sends its datagrams from, serving the files of one folder under "/media/". A
// player that heard the controller's subscription fetches media named without a URL from
// there. One request per connection; anything but a GET or HEAD of a file in the folder gets
// 404.
class ControllerMediaServer {
  public:
    ControllerMediaServer(std::filesystem::path folder, std::uint16_t port);
    ~ControllerMediaServer();
    ControllerMediaServer(const ControllerMediaServer&) = delete;
    ControllerMediaServer& operator=(const ControllerMediaServer&) = delete;

    // Empty once it listens; otherwise why it does not.
    const std::string& error() const { return error_; }
    // Files sent whole so far.
    int filesServed() const { return served_.load(); }
    // The names asked for so far, found or not.
    std::set<std::string> requested() const;

  private:
    void serve();
    void answer(int connection);

    std::filesystem::path folder_;
    int listener_ = -1;
    std::string error_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> served_{0};
    mutable std::mutex mutex_;
    std::set<std::string> requested_;
    std::thread thread_;
};

}  // namespace tolvane::e2e
