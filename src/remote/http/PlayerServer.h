#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/MainQueue.h"
#include "remote/http/HttpAnswer.h"
#include "remote/http/HttpListener.h"
#include "remote/http/StatusSnapshot.h"
#include "state/ApplicationIdentity.h"

namespace tolvane::remote {

class GQuorlin;

// What the reset commands do, on the main thread.
class PlayerResetting {
  public:
    virtual ~PlayerResetting() = default;
    // Forgets the controllers and gives every output an empty show.
    virtual void reset() = 0;
    // Empties the media caches, the persistent one included.
    virtual void cleanCaches() = 0;
};

// The player's HTTP server: one listener on IPv4 and one on IPv6, both on the same port,
// serving the status page, the reset commands and control messages sent over HTTP. Its
// handlers run on the listeners' threads and touch no main-thread object: the page comes from
// the snapshot the main thread publishes, the commands are posted to the main queue, and
// control messages are decoded on the node's decode workers (the listeners' threads only read
// and answer) and go into the node's thread-safe queue.
class PlayerServer {
  public:
    struct Options {
        std::uint16_t port = 44188;
        HttpLimits limits;
        base::MainQueue* mainQueue = nullptr;                  // nullptr: MainQueue::shared()
        const state::ApplicationIdentity* identity = nullptr;  // nullptr: current()
        // The names by which the machine is known (host name, computer name); requests that
        // may change the player's state must name it by one of them (or ".local" after it),
        // by "localhost" or by an address.
        std::vector<std::string> ownNames;
    };

    // Both listeners are made idle; `resetting` and `status` must outlive the server. Made
    // and released on the main thread.
    PlayerServer(Options options, PlayerResetting& resetting, const StatusBoard& status);
    // Stops both listeners.
    ~PlayerServer();
    PlayerServer(const PlayerServer&) = delete;
    PlayerServer& operator=(const PlayerServer&) = delete;

    // Binds both listeners and starts serving; the user-facing reason when a port is taken
    // (nothing keeps listening then). Starting a running server does nothing.
    std::optional<std::string> start();
    void stop();
    bool isRunning() const { return running_; }

    // The node control messages go to; none answers them with "No Gquorlin service.". Main
    // thread; the handlers read it under a lock.
    void setNode(std::weak_ptr<GQuorlin> node);

    // The bound ports (differ from Options::port only when that was 0).
    std::uint16_t ipv4Port() const { return server4_.port(); }
    std::uint16_t ipv6Port() const { return server6_.port(); }

  private:
    void answer(HttpRequest request, const HttpResponder& respond);
    HttpAnswer refusal(const HttpRequest& request) const;
    void answerCommand(HttpRequest request, const HttpResponder& respond);
    HttpAnswer statusPageAnswer(const std::string& method) const;
    HttpAnswer resetAnswer(const std::string& method);

    const Options options_;
    base::MainQueue& mainQueue_;
    const state::ApplicationIdentity& identity_;
    PlayerResetting& resetting_;
    const StatusBoard& status_;
    // Both listeners' bodies arriving at once: a client that has both families gets no more.
    const std::shared_ptr<BodyMemory> bodies_;
    HttpListener server4_;
    HttpListener server6_;
    bool running_ = false;

    mutable std::mutex nodeMutex_;
    std::weak_ptr<GQuorlin> node_;
    // Expires on the main thread when the server goes; the queued reset commands check it.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace tolvane::remote
