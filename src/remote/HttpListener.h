#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tolvane::remote {

// Limits that keep one HTTP listener usable under hostile clients.
struct HttpLimits {
    std::size_t maxBodyBytes = 64u << 20;  // larger bodies get 413
    // Longest wait for any single read or write.
    std::chrono::milliseconds ioTimeout{5000};
    // Longest time one request may take to arrive, from its first byte to its last: a client
    // that trickles a request in byte by byte is cut off here.
    std::chrono::milliseconds requestTimeout{10000};
    // Longest idle wait for the next request on a kept-alive connection.
    std::chrono::milliseconds keepAliveTimeout{2000};
    std::size_t workerThreads = 8;
    // Accepted connections waiting for a worker; beyond this the listener stops accepting
    // until a worker is free, and the kernel's backlog holds the rest.
    std::size_t pendingConnections = 64;
};

// One HTTP/1.1 listener on one address family. Unlike the library's defaults it never shares
// its port (no SO_REUSEPORT), keeps an IPv6 socket to IPv6, bounds its workers and their
// queue, and cuts off requests that take too long to arrive as a whole.
class HttpListener : public httplib::Server {
  public:
    enum class Family { ipv4, ipv6 };

    HttpListener(Family family, HttpLimits limits);
    ~HttpListener() override;

    // Binds and listens on the family's any-address; false when the port cannot be had
    // (errno tells why). 0 lets the system choose (see port()).
    bool bind(std::uint16_t port);
    // Serves on a thread of its own until stopListening().
    void startServing();
    // Stops accepting, ends every connection and waits for the workers. Harmless repeated.
    void stopListening();
    std::uint16_t port() const { return port_; }

  private:
    bool process_and_close_socket(socket_t sock) override;
    bool serveConnection(socket_t sock);

    const Family family_;
    const HttpLimits limits_;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

}  // namespace tolvane::remote
