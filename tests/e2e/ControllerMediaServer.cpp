#include "ControllerMediaServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "media/container/MediaPaths.h"

namespace tolvane::e2e {
namespace {

// This bounds how long serve() takes to see stopping_, and so how long the destructor's join
// waits.
constexpr int kPollMilliseconds = 100;
constexpr std::string_view kMediaPrefix = "/media/";

// Retries on EINTR and on partial sends. Returns false on any other error or a zero-byte send.
bool sendAll(int connection, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t sent = ::send(connection, data, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return false;
        }
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

// The request head, up to the blank line; empty when the peer closed, went quiet for two
// seconds or sent too much.
std::string readHead(int connection) {
    std::string head;
    char buffer[2048];
    while (head.find("\r\n\r\n") == std::string::npos) {
        // The 64 KiB cap is checked before each read, so a head can overrun it by at most one
        // buffer before it is refused.
        if (head.size() >= 65536) {
            return {};
        }
        pollfd waiting{connection, POLLIN, 0};
        if (::poll(&waiting, 1, 2000) <= 0) {
            return {};
        }
        const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return {};
        }
        head.append(buffer, static_cast<std::size_t>(got));
    }
    return head;
}

}  // namespace

ControllerMediaServer::ControllerMediaServer(std::filesystem::path folder, std::uint16_t port)
    : folder_(std::move(folder)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // On any failure the listener is closed and no thread is started, so the destructor has
    // nothing to join.
    if (listener_ < 0 ||
        ::bind(listener_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::listen(listener_, 16) != 0) {
        error_ = "the media server cannot listen on 127.0.0.1:" + std::to_string(port) + ": " +
                 std::strerror(errno);
        if (listener_ >= 0) {
            ::close(listener_);
            listener_ = -1;
        }
        return;
    }
    // The thread starts only once the listener is ready.
    thread_ = std::thread([this] { serve(); });
}

ControllerMediaServer::~ControllerMediaServer() {
    stopping_ = true;
    if (thread_.joinable()) {
        thread_.join();
    }
    // Closed after the join, so serve() never polls a closed descriptor.
    if (listener_ >= 0) {
        ::close(listener_);
    }
}

void ControllerMediaServer::serve() {
    while (!stopping_) {
        pollfd waiting{listener_, POLLIN, 0};
        if (::poll(&waiting, 1, kPollMilliseconds) <= 0) {
            continue;
        }
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            continue;
        }
        answer(connection);
        ::close(connection);
    }
}

std::set<std::string> ControllerMediaServer::requested() const {
    // Returns a copy under the lock, because the serving thread may insert at the same time.
    std::lock_guard lock(mutex_);
    return requested_;
}

void ControllerMediaServer::answer(int connection) {
    // "GET /media/<name> HTTP/1.1"
    const std::string head = readHead(connection);
    // For "GET /media/a.mp4 HTTP/1.1", methodEnd is 3 and pathEnd is 16, giving a path of 12
    // characters. For an empty head, methodEnd is npos, npos + 1 wraps to 0, and the method is
    // empty, so the reply is 404.
    const auto methodEnd = head.find(' ');
    const auto pathEnd = head.find(' ', methodEnd + 1);
    const std::string method = head.substr(0, methodEnd);
    std::vector<char> body;
    bool found = false;
    if ((method == "GET" || method == "HEAD") && pathEnd != std::string::npos) {
        const std::string path = head.substr(methodEnd + 1, pathEnd - methodEnd - 1);
        if (path.starts_with(kMediaPrefix)) {
            const std::string name = path.substr(kMediaPrefix.size());
            {
                std::lock_guard lock(mutex_);
                // The name is recorded before any lookup, so names that are absent or rejected are
                // listed too.
                requested_.insert(name);
            }
            if (const auto file = media::childPath(folder_, name)) {
                std::ifstream in(*file, std::ios::binary);
                if (in) {
                    body.assign(std::istreambuf_iterator<char>(in), {});
                    found = true;
                }
            }
        }
    }
    // A 404 carries Content-Length 0. A HEAD gets the same length a GET would.
    const std::string reply =
        std::string(found ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 404 Not Found\r\n") +
        "Content-Type: application/octet-stream\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\nConnection: close\r\n\r\n";
    if (!sendAll(connection, reply.data(), reply.size()) || method != "GET") {
        return;
    }
    // Only a GET of a found file whose body went out whole is counted.
    if (sendAll(connection, body.data(), body.size()) && found) {
        ++served_;
    }
}

}  // namespace tolvane::e2e
