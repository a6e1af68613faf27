#include "remote/RequestLineGate.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <string_view>
#include <system_error>

#include "base/ThreadName.h"
#include "remote/ClosingAnswer.h"
#include "remote/ConnectionSlots.h"
#include "remote/RequestDeadlines.h"

namespace tolvane::remote {

namespace {

// A first line longer than this is handed on unread: the library answers it for its length.
constexpr std::size_t kLookBytes = 4096;
// Connections accepted at one turn, so that the held ones are looked at between floods.
constexpr int kAcceptsPerTurn = 64;

std::string addressText(const sockaddr_storage& address) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(address).sin_addr, text,
                    sizeof text);
    } else if (address.ss_family == AF_INET6) {
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(address).sin6_addr, text,
                    sizeof text);
    }
    return text;
}

// A request line begins with a method and a space; the library answers whatever else is wrong
// with one.
bool beginsARequest(std::string_view line) {
    const auto space = line.find(' ');
    return space != std::string_view::npos && space > 0;
}

}  // namespace

std::unique_ptr<RequestLineGate> RequestLineGate::start(int listenSocket, ConnectionSlots& connectionSlots,
                                                        RequestDeadlines& deadlines,
                                                        HandOn handOn) {
    std::unique_ptr<RequestLineGate> gate(
        new RequestLineGate(listenSocket, connectionSlots, deadlines, std::move(handOn)));
    gate->poller_ = ::epoll_create1(EPOLL_CLOEXEC);
    gate->wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (gate->poller_ < 0 || gate->wake_ < 0) {
        return nullptr;
    }
    for (const int fd : {listenSocket, gate->wake_}) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = fd;
        if (::epoll_ctl(gate->poller_, EPOLL_CTL_ADD, fd, &event) != 0) {
            return nullptr;
        }
    }
    try {
        gate->thread_ = std::thread([raw = gate.get()] { raw->run(); });
    } catch (const std::system_error&) {
        return nullptr;
    }
    return gate;
}

RequestLineGate::RequestLineGate(int listenSocket, ConnectionSlots& connectionSlots,
                                 RequestDeadlines& deadlines, HandOn handOn)
    : listen_(listenSocket), slots_(connectionSlots), deadlines_(deadlines), handOn_(std::move(handOn)) {}

RequestLineGate::~RequestLineGate() {
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
        thread_.join();
    }
    while (!held_.empty()) {
        drop(held_.begin()->first);
    }
    for (const int fd : {poller_, wake_}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

void RequestLineGate::run() {
    base::setCurrentThreadName("HTTP.accept");
    epoll_event events[64];
    for (;;) {
        const int count = ::epoll_wait(poller_, events, 64, -1);
        for (int i = 0; i < count; ++i) {
            const int fd = events[i].data.fd;
            if (fd == wake_) {
                return;
            }
            if (fd == listen_) {
                acceptAll();
            } else {
                look(fd);
            }
        }
    }
}

void RequestLineGate::acceptAll() {
    for (int i = 0; i < kAcceptsPerTurn; ++i) {
        Held held;
        held.length = sizeof held.address;
        const int fd = ::accept4(listen_, reinterpret_cast<sockaddr*>(&held.address),
                                 &held.length, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            return;
        }
        held_[fd] = held;
        deadlines_.opened(fd);
        // May push out this connection itself: it is then seen closed like any other.
        slots_.opened(fd, addressText(held.address));
        epoll_event event{};
        event.events = EPOLLIN | EPOLLRDHUP | EPOLLET;
        event.data.fd = fd;
        if (::epoll_ctl(poller_, EPOLL_CTL_ADD, fd, &event) != 0) {
            drop(fd);
            continue;
        }
        // Data may have come before the poller was told.
        look(fd);
    }
}

void RequestLineGate::look(int fd) {
    const auto entry = held_.find(fd);
    if (entry == held_.end()) {
        return;
    }
    char bytes[kLookBytes];
    const ssize_t peeked = ::recv(fd, bytes, sizeof bytes, MSG_PEEK | MSG_DONTWAIT);
    if (peeked < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        return;
    }
    if (peeked <= 0) {
        drop(fd);  // gone, or shut down here (pushed out, past its deadline)
        return;
    }
    const std::string_view seen(bytes, static_cast<std::size_t>(peeked));
    const auto end = seen.find('\n');
    if (end == std::string_view::npos && seen.size() < kLookBytes) {
        return;  // the rest of the line is still to come
    }
    if (end != std::string_view::npos && !beginsARequest(seen.substr(0, end))) {
        sendClosingAnswer(fd, 400);
        // Read away what came, so that closing does not reset the connection before the client
        // has the answer.
        [[maybe_unused]] const auto read = ::recv(fd, bytes, sizeof bytes, MSG_DONTWAIT);
        drop(fd);
        return;
    }
    const Held held = entry->second;
    held_.erase(entry);
    ::epoll_ctl(poller_, EPOLL_CTL_DEL, fd, nullptr);
    // The library tracks it afresh once it has it.
    deadlines_.forget(fd);
    slots_.forget(fd);
    handOn_(fd, reinterpret_cast<const sockaddr*>(&held.address), held.length);
}

void RequestLineGate::drop(int fd) {
    held_.erase(fd);
    ::epoll_ctl(poller_, EPOLL_CTL_DEL, fd, nullptr);
    // Forgotten before it is closed, so nothing shuts down a descriptor reused meanwhile.
    deadlines_.forget(fd);
    slots_.forget(fd);
    ::close(fd);
}

}  // namespace tolvane::remote
