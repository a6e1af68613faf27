/*
 * Serves one folder's files over HTTP on loopback from a single background thread. The constructor
 * binds and listens, then starts serve(). serve() polls the listener every 50 ms, so the
 * destructor's stopping_ flag is seen within that time, and it answers each accepted client in
 * turn before closing it. answer() reads up to the blank line that ends the headers and records
 * the requested name under mutex_, where requested() reads it from the test thread. It then sends
 * the whole file or a 404.
 */
#include "MediaServer.h"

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

constexpr std::string_view kMediaPath = "/media/";

// Loops because send may take fewer bytes than offered; it gives up quietly on an error or a
// closed peer. MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE in the test process.
void sendAll(int socket, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t sent = ::send(socket, data, size, MSG_NOSIGNAL);
        if (sent <= 0) {
            return;
        }
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
}

void sendText(int socket, const std::string& text) {
    sendAll(socket, text.data(), text.size());
}

}  // namespace

MediaServer::MediaServer(std::filesystem::path folder, std::uint16_t port)
    : folder_(std::move(folder)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    // On any failure error_ is set and no thread starts, so the destructor has nothing to join.
    if (listener_ < 0 ||
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 8) != 0) {
        error_ = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
        return;
    }
    thread_ = std::thread([this] { serve(); });
}

MediaServer::~MediaServer() {
    // Set before the join, so the serve loop ends within one 50 ms poll.
    stopping_ = true;
    if (thread_.joinable()) {
        thread_.join();
    }
    if (listener_ >= 0) {
        ::close(listener_);
    }
}

std::set<std::string> MediaServer::requested() const {
    std::lock_guard lock(mutex_);
    return requested_;
}

void MediaServer::serve() {
    while (!stopping_) {
        pollfd watched{listener_, POLLIN, 0};
        if (::poll(&watched, 1, 50) <= 0) {
            continue;
        }
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0) {
            answer(client);
            ::close(client);
        }
    }
}

void MediaServer::answer(int client) {
    std::string request;
    char buffer[2048];
    // Headers only, capped at 64 KiB; any body is ignored. A client silent for 2 s, or one that
    // closes, gets no answer.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        pollfd watched{client, POLLIN, 0};
        if (::poll(&watched, 1, 2000) <= 0) {
            return;
        }
        const ssize_t received = ::recv(client, buffer, sizeof buffer, 0);
        if (received <= 0) {
            return;
        }
        request.append(buffer, static_cast<std::size_t>(received));
    }
    // "GET /media/<name> HTTP/1.1"
    const auto firstSpace = request.find(' ');
    // For "GET /media/a.png HTTP/1.1" the spaces fall at 3 and 16, giving method "GET" and target
    // substr(4, 12) = "/media/a.png".
    const auto secondSpace = request.find(' ', firstSpace + 1);
    const std::string method = request.substr(0, firstSpace);
    const std::string target = firstSpace == std::string::npos
                                   ? std::string()
                                   : request.substr(firstSpace + 1, secondSpace - firstSpace - 1);
    std::optional<std::filesystem::path> file;
    if (target.starts_with(kMediaPath)) {
        const std::string name = target.substr(kMediaPath.size());
        {
            std::lock_guard lock(mutex_);
            // Recorded before the file is looked up, so names that end in a 404 also appear in
            // requested().
            requested_.insert(name);
        }
        file = media::childPath(folder_, name);
    }
    std::ifstream in;
    if (file) {
        in.open(*file, std::ios::binary);
    }
    // Any method but GET or HEAD, a target outside /media/, or a file that will not open gets an
    // empty 404.
    if ((method != "GET" && method != "HEAD") || !in) {
        sendText(client,
                 "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return;
    }
    const std::vector<char> body((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
    // HEAD gets the same headers, including the real Content-Length, but no body.
    sendText(client,
             "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                 std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n");
    if (method == "GET") {
        sendAll(client, body.data(), body.size());
    }
}

}  // namespace tolvane::e2e
