#pragma once

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace tolvane::remote {

class ConnectionSlots;
class RequestDeadlines;

// Accepts a listener's connections and holds each until its first line shows a request (a
// method and a space), then hands it on, unread, to the server library. A first line that is
// no request line (a stray protocol, binary bytes, an empty line after the one a client may
// send ahead) is answered 400 here and the connection closed: the library would close it without
// a word. While held, a connection takes a slot, its request deadline runs and it is closed when
// nothing comes on it for the idle time-out, as in the library; slot and deadline go on from
// where they were once the library has it.
//
// The library is never handed more connections than `libraryRoom` at once: it counts the
// connections handed to it only once its thread takes them up, and one that finds it full
// then is dropped in a way that stops that thread for good. A connection whose request line
// came while the library is full stays here, on its slot and deadline, until one there ends.
class RequestLineGate {
  public:
    using Clock = std::chrono::steady_clock;
    // Gives a connection to the library; false when the library refused it (and closed it).
    // Called on the gate's thread.
    using HandOn = std::function<bool(int socket, const sockaddr* address, socklen_t length)>;

    // A gate for `listenSocket` (which it does not own); none when its poller cannot be had.
    // `connectionSlots` and `deadlines` must outlive the gate.
    static std::unique_ptr<RequestLineGate> create(
        int listenSocket, ConnectionSlots& connectionSlots, RequestDeadlines& deadlines,
        std::size_t libraryRoom, std::chrono::milliseconds idleTimeout, HandOn handOn);
    // Serves the socket on a thread of its own; false when the thread cannot be had.
    bool start();
    // Stops the thread and closes the connections still held; connections handed on are the
    // library's. Harmless repeated.
    void stop();
    ~RequestLineGate();
    RequestLineGate(const RequestLineGate&) = delete;
    RequestLineGate& operator=(const RequestLineGate&) = delete;

    // The library took up a connection handed to it: when the gate accepted it (none for a
    // socket it did not hand on). Called on the library's threads.
    std::optional<Clock::time_point> startedInLibrary(int socket);
    // A connection the library took up has ended. Called on the library's threads.
    void endedInLibrary();

  private:
    struct Held {
        sockaddr_storage address{};
        socklen_t length = 0;
        Clock::time_point accepted;
        Clock::time_point lastCame;  // when bytes last came on it
        std::size_t seen = 0;        // bytes come so far, unread
        bool requestBegun = false;   // waits for room in the library
    };
    RequestLineGate(int listenSocket, ConnectionSlots& connectionSlots, RequestDeadlines& deadlines,
                    std::size_t libraryRoom, std::chrono::milliseconds idleTimeout, HandOn handOn);
    void run();
    int waitMilliseconds();
    void closeIdle();
    void acceptAll();
    void look(int socket);
    void handOnWaiting();
    bool handOnOne(int socket);
    void drop(int socket);

    const int listen_;
    ConnectionSlots& slots_;
    RequestDeadlines& deadlines_;
    const std::size_t libraryRoom_;
    const std::chrono::milliseconds idleTimeout_;
    const HandOn handOn_;
    int poller_ = -1;
    int wake_ = -1;
    std::atomic<bool> stopping_ = false;
    // Whether a connection waits for room in the library: an end there wakes the gate.
    std::atomic<bool> requestsWaiting_ = false;
    // Accepting pauses until then when the process is out of descriptors.
    std::optional<Clock::time_point> acceptPausedUntil_;
    Clock::time_point nextIdleSweep_;
    // Only the gate's thread touches these.
    std::map<int, Held> held_;
    std::deque<int> waiting_;  // requests begun, in the order they began
    std::thread thread_;

    std::mutex libraryMutex_;
    // Handed on, not yet taken up by the library: when each was accepted. A socket number
    // still here when accept gives it again was closed by the library without being taken up.
    std::map<int, Clock::time_point> handed_;
    std::size_t inLibrary_ = 0;  // taken up and not ended
};

}  // namespace tolvane::remote
