#include "remote/HttpListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include "remote/BoundedTaskQueue.h"

namespace tolvane::remote {

namespace {

using Clock = std::chrono::steady_clock;

// Waits for `events` on `sock` until `deadline`, in short slices so a stopping listener is
// noticed. False on time-out, on stop and on error.
bool waitFor(int sock, short events, Clock::time_point deadline,
             const std::atomic<::socket_t>& listening) {
    constexpr auto kSlice = std::chrono::milliseconds(100);
    for (;;) {
        if (listening == INVALID_SOCKET) {
            return false;
        }
        const auto now = Clock::now();
        if (now >= deadline) {
            return false;
        }
        const auto wait = std::min<Clock::duration>(deadline - now, kSlice);
        pollfd entry{sock, events, 0};
        const int ready =
            ::poll(&entry, 1,
                   static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count()));
        if (ready > 0) {
            return true;
        }
        if (ready < 0 && errno != EINTR) {
            return false;
        }
    }
}

void addressText(const sockaddr_storage& address, std::string& ip, int& port) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
        port = ntohs(v4.sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
        port = ntohs(v6.sin6_port);
    }
    ip = text;
}

// A connection's stream whose reads end at the current request's deadline as well as at the
// per-read time-out.
class DeadlineStream final : public httplib::Stream {
  public:
    DeadlineStream(int sock, const HttpLimits& limits, const std::atomic<::socket_t>& listening)
        : sock_(sock), limits_(limits), listening_(listening) {}

    void beginRequest() { requestDeadline_ = Clock::now() + limits_.requestTimeout; }

    bool is_readable() const override { return waitFor(sock_, POLLIN, readDeadline(), listening_); }
    bool is_writable() const override {
        return waitFor(sock_, POLLOUT, Clock::now() + limits_.ioTimeout, listening_);
    }
    ssize_t read(char* buffer, size_t size) override {
        if (!is_readable()) {
            return -1;
        }
        ssize_t received;
        do {
            received = ::recv(sock_, buffer, size, 0);
        } while (received < 0 && errno == EINTR);
        return received;
    }
    ssize_t write(const char* data, size_t size) override {
        if (!is_writable()) {
            return -1;
        }
        ssize_t sent;
        do {
            sent = ::send(sock_, data, size, MSG_NOSIGNAL);
        } while (sent < 0 && errno == EINTR);
        return sent;
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (::getpeername(sock_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            addressText(address, ip, port);
        }
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (::getsockname(sock_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            addressText(address, ip, port);
        }
    }
    ::socket_t socket() const override { return sock_; }

  private:
    Clock::time_point readDeadline() const {
        return std::min(Clock::now() + limits_.ioTimeout, requestDeadline_);
    }

    const int sock_;
    const HttpLimits& limits_;
    const std::atomic<::socket_t>& listening_;
    Clock::time_point requestDeadline_ = Clock::time_point::max();
};

}  // namespace

HttpListener::HttpListener(Family family, HttpLimits limits) : family_(family), limits_(limits) {
    set_payload_max_length(limits_.maxBodyBytes);
    new_task_queue = [this] {
        return new BoundedTaskQueue(limits_.workerThreads, limits_.pendingConnections);
    };
}

HttpListener::~HttpListener() {
    stopListening();
}

bool HttpListener::bind(std::uint16_t port) {
    const int domain = family_ == Family::ipv4 ? AF_INET : AF_INET6;
    const int sock = ::socket(domain, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock < 0) {
        return false;
    }
    // Lets a restarted player bind while old connections linger in TIME_WAIT; unlike
    // SO_REUSEPORT it never lets a second listener share the port.
    const int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_storage address{};
    socklen_t length = 0;
    if (family_ == Family::ipv4) {
        auto& v4 = reinterpret_cast<sockaddr_in&>(address);
        v4.sin_family = AF_INET;
        v4.sin_addr.s_addr = htonl(INADDR_ANY);
        v4.sin_port = htons(port);
        length = sizeof v4;
    } else {
        // The IPv4 listener serves IPv4; a dual-stack socket would collide with it.
        ::setsockopt(sock, IPPROTO_IPV6, IPV6_V6ONLY, &yes, sizeof yes);
        auto& v6 = reinterpret_cast<sockaddr_in6&>(address);
        v6.sin6_family = AF_INET6;
        v6.sin6_addr = in6addr_any;
        v6.sin6_port = htons(port);
        length = sizeof v6;
    }
    if (::bind(sock, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(sock, SOMAXCONN) != 0) {
        const int error = errno;
        ::close(sock);
        errno = error;
        return false;
    }
    sockaddr_storage bound{};
    socklen_t boundLength = sizeof bound;
    ::getsockname(sock, reinterpret_cast<sockaddr*>(&bound), &boundLength);
    std::string ip;
    int boundPort = 0;
    addressText(bound, ip, boundPort);
    port_ = static_cast<std::uint16_t>(boundPort);
    svr_sock_ = sock;
    return true;
}

void HttpListener::startServing() {
    if (thread_.joinable() || svr_sock_ == INVALID_SOCKET) {
        return;
    }
    thread_ = std::thread([this] { listen_after_bind(); });
    // stop() only takes effect once the library marks itself running.
    while (!is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void HttpListener::stopListening() {
    if (thread_.joinable()) {
        stop();
        thread_.join();
    }
    const ::socket_t sock = svr_sock_.exchange(INVALID_SOCKET);
    if (sock != INVALID_SOCKET) {
        ::close(sock);
    }
}

bool HttpListener::process_and_close_socket(socket_t sock) {
    const bool served = serveConnection(sock);
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return served;
}

bool HttpListener::serveConnection(socket_t sock) {
    DeadlineStream stream(sock, limits_, svr_sock_);
    bool served = false;
    for (std::size_t left = keep_alive_max_count_; left > 0; --left) {
        if (!waitFor(sock, POLLIN, Clock::now() + limits_.keepAliveTimeout, svr_sock_)) {
            break;
        }
        stream.beginRequest();
        bool closed = false;
        served = process_request(stream, left == 1, closed, nullptr);
        if (!served || closed) {
            break;
        }
    }
    return served;
}

}  // namespace tolvane::remote
