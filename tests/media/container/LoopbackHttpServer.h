#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tolvane::media::testing {

// A tiny HTTP/1.1 server on 127.0.0.1 and an ephemeral port, one thread per connection, one
// request per connection. Each reply is chosen by the test for the request's path.
class LoopbackHttpServer {
  public:
    struct Reply {
        enum class Mode {
            complete,  // headers and the whole body
            stall,     // headers and half the body, then silence until the server stops
            gated,     // waits for openGate(), then the whole body
        };
        int status = 200;
        std::string body;
        std::vector<std::pair<std::string, std::string>> headers;
        Mode mode = Mode::complete;
        // The Content-Length value sent instead of the body's true length, as it stands; an
        // empty one sends no Content-Length at all.
        std::optional<std::string> contentLength;
    };
    using Handler = std::function<Reply(const std::string& path)>;

    explicit LoopbackHttpServer(Handler handler);
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    std::uint16_t port() const { return port_; }
    std::string url(const std::string& path) const;

    // Requests whose handling has begun, in arrival order.
    std::vector<std::string> paths() const;
    // Blocks until `count` replies wait at the gate, or the guard time passes.
    bool waitForGated(int count);
    void openGate();
    // Blocks until `count` stalled replies sent their half body.
    bool waitForStalled(int count);

  private:
    void acceptLoop();
    void serve(int fd);

    Handler handler_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    bool gateOpen_ = false;
    int gated_ = 0;
    int stalled_ = 0;
    std::vector<std::string> paths_;
    std::thread acceptor_;
    std::vector<std::thread> connections_;
};

}  // namespace tolvane::media::testing
