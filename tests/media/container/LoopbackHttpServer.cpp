#include "media/container/LoopbackHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace tolvane::media::testing {
namespace {

// Only guards against a hung test; no result depends on it.
constexpr auto kGuard = std::chrono::seconds(30);

// Loops because send may write only part of the data. It stops silently on an error or a zero
// return, and MSG_NOSIGNAL keeps a client that has hung up from raising SIGPIPE.
void sendAll(int fd, const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            return;
        }
        sent += static_cast<std::size_t>(n);
    }
}

std::string readRequestPath(int fd) {
    std::string request;
    char buffer[1024];
    // Reads until the blank line that ends the headers, or until 64 KiB, and never reads a request
    // body. Each wait lasts up to 10 s, and a timeout or a closed peer yields an empty path.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0) {
            return {};
        }
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            return {};
        }
        request.append(buffer, static_cast<std::size_t>(n));
    }
    // The path is the text between the first two spaces, so "GET /a.mov HTTP/1.1" gives "/a.mov".
    const auto first = request.find(' ');
    const auto second = request.find(' ', first + 1);
    if (first == std::string::npos || second == std::string::npos) {
        return {};
    }
    return request.substr(first + 1, second - first - 1);
}

}  // namespace

LoopbackHttpServer::LoopbackHttpServer(Handler handler) : handler_(std::move(handler)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port, which getsockname reads back below.
    address.sin_port = 0;
    if (listener_ < 0 ||
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0) {
        throw std::runtime_error("loopback server cannot listen");
    }
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
}

// Opening the gate releases gated threads and stopping_ releases stalled ones, so every join below
// can finish. The acceptor is joined first, so connections_ no longer grows while it is walked.
LoopbackHttpServer::~LoopbackHttpServer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        gateOpen_ = true;
    }
    changed_.notify_all();
    acceptor_.join();
    for (std::thread& t : connections_) {
        t.join();
    }
    ::close(listener_);
}

std::string LoopbackHttpServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> LoopbackHttpServer::paths() const {
    std::lock_guard lock(mutex_);
    return paths_;
}

// Returns false if the guard time passes first, and true once the count is reached.
bool LoopbackHttpServer::waitForGated(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kGuard, [&] { return gated_ >= count; });
}

bool LoopbackHttpServer::waitForStalled(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kGuard, [&] { return stalled_ >= count; });
}

void LoopbackHttpServer::openGate() {
    {
        std::lock_guard lock(mutex_);
        gateOpen_ = true;
    }
    changed_.notify_all();
}

void LoopbackHttpServer::acceptLoop() {
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) {
                return;
            }
        }
        pollfd p{listener_, POLLIN, 0};
        // The 50 ms poll bounds how long the loop takes to notice stopping_.
        if (::poll(&p, 1, 50) <= 0) {
            continue;
        }
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        std::lock_guard lock(mutex_);
        connections_.emplace_back([this, fd] { serve(fd); });
    }
}

void LoopbackHttpServer::serve(int fd) {
    const std::string path = readRequestPath(fd);
    // An unreadable request is closed without being recorded or passed to the handler.
    if (path.empty()) {
        ::close(fd);
        return;
    }
    {
        std::lock_guard lock(mutex_);
        paths_.push_back(path);
    }
    const Reply reply = handler_(path);
    if (reply.mode == Reply::Mode::gated) {
        std::unique_lock lock(mutex_);
        ++gated_;
        changed_.notify_all();
        // The counter is raised before waiting so that waitForGated sees the reply parked. Once
        // opened, the gate stays open and releases every later gated reply at once.
        changed_.wait(lock, [&] { return gateOpen_; });
    }
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " Reply\r\n";
    // Without an override the true length is sent, so a 4-byte body gives "Content-Length: 4". An
    // override is sent as given, and an empty one omits the header.
    const std::string length = reply.contentLength.value_or(std::to_string(reply.body.size()));
    if (!length.empty()) {
        head += "Content-Length: " + length + "\r\n";
    }
    head += "Connection: close\r\n";
    for (const auto& [name, value] : reply.headers) {
        head += name + ": " + value + "\r\n";
    }
    head += "\r\n";
    sendAll(fd, head);
    if (reply.mode == Reply::Mode::stall) {
        // Sends half the body rounded down, e.g. 5 of 11 bytes. The connection then stays open
        // until the destructor sets stopping_.
        sendAll(fd, reply.body.substr(0, reply.body.size() / 2));
        std::unique_lock lock(mutex_);
        ++stalled_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return stopping_; });
    } else {
        sendAll(fd, reply.body);
    }
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

}  // namespace tolvane::media::testing
