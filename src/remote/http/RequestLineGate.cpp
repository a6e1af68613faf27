#include "remote/http/RequestLineGate.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <system_error>

#include "base/ThreadName.h"
#include "remote/http/ClosingAnswer.h"
#include "remote/http/ConnectionSlots.h"
#include "remote/http/RequestDeadlines.h"
#include "remote/http/RequestFraming.h"
#include "remote/http/SocketAddressText.h"

namespace tolvane::remote {

namespace {

// What is looked at of a first line; a method longer than this is none.
constexpr std::size_t kLookBytes = 4096;
// Connections accepted at one turn, so that the held ones are looked at between floods.
constexpr int kAcceptsPerTurn = 64;
// How long accepting pauses when the process has no descriptor left for a connection.
constexpr auto kAcceptPause = std::chrono::milliseconds(100);
// How often held connections are looked over for the idle time-out.
constexpr auto kIdleSweep = std::chrono::milliseconds(250);

enum class FirstLine { incomplete, request, noRequest };

// A request line begins with a method, a token, and a space; the library answers whatever else
// is wrong with one. One empty line ahead of it is allowed for clients that end a body with an
// extra one.
FirstLine judge(std::string_view seen, bool complete) {
    if (seen.substr(0, 2) == "\r\n") {
        seen.remove_prefix(2);
    } else if (seen.substr(0, 1) == "\n") {
        seen.remove_prefix(1);
    }
    for (std::size_t i = 0; i < seen.size(); ++i) {
        if (seen[i] == ' ') {
            return i > 0 ? FirstLine::request : FirstLine::noRequest;
        }
        if (!isTokenCharacter(seen[i])) {
            return FirstLine::noRequest;
        }
    }
    return complete ? FirstLine::noRequest : FirstLine::incomplete;
}

// Shut down here (pushed out, past its deadline) or reset by the client.
bool hungUp(int socket, bool* readSideClosed = nullptr) {
    pollfd entry{socket, POLLIN | POLLRDHUP, 0};
    ::poll(&entry, 1, 0);
    if (readSideClosed) {
        *readSideClosed = (entry.revents & POLLRDHUP) != 0;
    }
    return (entry.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

}  // namespace

std::unique_ptr<RequestLineGate> RequestLineGate::create(
    int listenSocket, ConnectionSlots& connectionSlots, RequestDeadlines& deadlines,
    std::size_t libraryRoom, std::chrono::milliseconds idleTimeout, HandOn handOn) {
    std::unique_ptr<RequestLineGate> gate(new RequestLineGate(
        listenSocket, connectionSlots, deadlines, libraryRoom, idleTimeout, std::move(handOn)));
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
    return gate;
}

bool RequestLineGate::start() {
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

RequestLineGate::RequestLineGate(int listenSocket, ConnectionSlots& connectionSlots,
                                 RequestDeadlines& deadlines, std::size_t libraryRoom,
                                 std::chrono::milliseconds idleTimeout, HandOn handOn)
    : listen_(listenSocket),
      slots_(connectionSlots),
      deadlines_(deadlines),
      libraryRoom_(libraryRoom),
      idleTimeout_(idleTimeout),
      handOn_(std::move(handOn)) {}

void RequestLineGate::stop() {
    if (thread_.joinable()) {
        stopping_ = true;
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
        thread_.join();
    }
    while (!held_.empty()) {
        drop(held_.begin()->first);
    }
}

RequestLineGate::~RequestLineGate() {
    stop();
    for (const int fd : {poller_, wake_}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

std::optional<RequestLineGate::Clock::time_point> RequestLineGate::startedInLibrary(int socket) {
    std::lock_guard lock(libraryMutex_);
    ++inLibrary_;
    const auto entry = handed_.find(socket);
    if (entry == handed_.end()) {
        return std::nullopt;
    }
    const auto accepted = entry->second;
    handed_.erase(entry);
    return accepted;
}

void RequestLineGate::endedInLibrary() {
    {
        std::lock_guard lock(libraryMutex_);
        --inLibrary_;
    }
    if (requestsWaiting_) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
    }
}

void RequestLineGate::run() {
    base::setCurrentThreadName("HTTP.accept");
    nextIdleSweep_ = Clock::now() + kIdleSweep;
    epoll_event events[64];
    while (!stopping_) {
        const int count = ::epoll_wait(poller_, events, 64, waitMilliseconds());
        for (int i = 0; i < count && !stopping_; ++i) {
            const int fd = events[i].data.fd;
            if (fd == wake_) {
                std::uint64_t value = 0;
                [[maybe_unused]] const auto read = ::read(wake_, &value, sizeof value);
                handOnWaiting();
            } else if (fd == listen_) {
                acceptAll();
            } else {
                look(fd);
            }
        }
        if (Clock::now() >= nextIdleSweep_) {
            closeIdle();
            nextIdleSweep_ = Clock::now() + kIdleSweep;
        }
    }
}

int RequestLineGate::waitMilliseconds() {
    const auto now = Clock::now();
    if (acceptPausedUntil_ && now >= *acceptPausedUntil_) {
        acceptPausedUntil_.reset();
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = listen_;
        ::epoll_ctl(poller_, EPOLL_CTL_MOD, listen_, &event);
    }
    auto until = held_.empty() ? Clock::time_point::max() : nextIdleSweep_;
    if (acceptPausedUntil_) {
        until = std::min(until, *acceptPausedUntil_);
    }
    if (until == Clock::time_point::max()) {
        return -1;
    }
    return static_cast<int>(std::max<std::int64_t>(
        0, std::chrono::ceil<std::chrono::milliseconds>(until - now).count()));
}

void RequestLineGate::closeIdle() {
    const auto now = Clock::now();
    for (auto it = held_.begin(); it != held_.end();) {
        const int fd = it->first;
        const bool idle = now - it->second.lastCame >= idleTimeout_;
        ++it;
        if (idle) {
            drop(fd);
        }
    }
}

void RequestLineGate::acceptAll() {
    bool roomFreed = false;
    for (int i = 0; i < kAcceptsPerTurn; ++i) {
        Held held;
        held.length = sizeof held.address;
        const int fd = ::accept4(listen_, reinterpret_cast<sockaddr*>(&held.address), &held.length,
                                 SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // The listening socket stays readable: waiting on it would spin.
                acceptPausedUntil_ = Clock::now() + kAcceptPause;
                epoll_event event{};
                event.data.fd = listen_;
                ::epoll_ctl(poller_, EPOLL_CTL_MOD, listen_, &event);
            }
            break;
        }
        held.accepted = Clock::now();
        held.lastCame = held.accepted;
        {
            std::lock_guard lock(libraryMutex_);
            // The library closed this socket number without taking the connection up.
            roomFreed = handed_.erase(fd) > 0 || roomFreed;
        }
        held_[fd] = held;
        deadlines_.opened(fd, held.accepted);
        // May push out this connection itself: it is then seen hung up like any other.
        slots_.opened(fd, socketAddressText(reinterpret_cast<const sockaddr*>(&held.address)),
                      held.accepted);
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
    if (roomFreed) {
        handOnWaiting();
    }
}

void RequestLineGate::look(int fd) {
    const auto entry = held_.find(fd);
    if (entry == held_.end()) {
        return;
    }
    bool readSideClosed = false;
    if (hungUp(fd, &readSideClosed)) {
        drop(fd);
        return;
    }
    if (entry->second.requestBegun) {
        return;
    }
    char bytes[kLookBytes];
    const ssize_t peeked = ::recv(fd, bytes, sizeof bytes, MSG_PEEK | MSG_DONTWAIT);
    if (peeked < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        return;
    }
    if (peeked <= 0) {
        drop(fd);
        return;
    }
    if (static_cast<std::size_t>(peeked) > entry->second.seen) {
        entry->second.seen = static_cast<std::size_t>(peeked);
        entry->second.lastCame = Clock::now();
    }
    const std::string_view seen(bytes, static_cast<std::size_t>(peeked));
    // A line that can grow no more is judged as it stands.
    switch (judge(seen, readSideClosed || seen.size() == kLookBytes)) {
        case FirstLine::incomplete:
            return;
        case FirstLine::noRequest:
            sendClosingAnswer(fd, 400);
            // Read away what came, so that closing does not reset the connection before the client
            // has the answer.
            while (::recv(fd, bytes, sizeof bytes, MSG_DONTWAIT) > 0) {
            }
            drop(fd);
            return;
        case FirstLine::request:
            entry->second.requestBegun = true;
            waiting_.push_back(fd);
            requestsWaiting_ = true;
            handOnWaiting();
            return;
    }
}

void RequestLineGate::handOnWaiting() {
    while (!waiting_.empty()) {
        const int fd = waiting_.front();
        if (hungUp(fd)) {
            drop(fd);
            continue;
        }
        if (!handOnOne(fd)) {
            return;
        }
        waiting_.pop_front();
    }
    requestsWaiting_ = false;
}

bool RequestLineGate::handOnOne(int fd) {
    {
        std::lock_guard lock(libraryMutex_);
        if (handed_.size() + inLibrary_ >= libraryRoom_) {
            return false;
        }
    }
    const auto entry = held_.find(fd);
    const Held held = entry->second;
    held_.erase(entry);
    ::epoll_ctl(poller_, EPOLL_CTL_DEL, fd, nullptr);
    deadlines_.forget(fd);
    if (slots_.forget(fd)) {
        // Pushed out since it was last looked at: the library would count it afresh.
        ::close(fd);
        return true;
    }
    {
        std::lock_guard lock(libraryMutex_);
        handed_[fd] = held.accepted;
    }
    if (!handOn_(fd, reinterpret_cast<const sockaddr*>(&held.address), held.length)) {
        std::lock_guard lock(libraryMutex_);
        handed_.erase(fd);
    }
    return true;
}

void RequestLineGate::drop(int fd) {
    if (const auto entry = held_.find(fd); entry != held_.end()) {
        if (entry->second.requestBegun) {
            std::erase(waiting_, fd);
        }
        held_.erase(entry);
    }
    ::epoll_ctl(poller_, EPOLL_CTL_DEL, fd, nullptr);
    // Forgotten before it is closed, so nothing shuts down a descriptor reused meanwhile.
    deadlines_.forget(fd);
    slots_.forget(fd);
    ::close(fd);
}

}  // namespace tolvane::remote
