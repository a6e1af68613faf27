#pragma once

#include <sys/socket.h>

#include <functional>
#include <map>
#include <memory>
#include <thread>

namespace tolvane::remote {

class ConnectionSlots;
class RequestDeadlines;

// Accepts a listener's connections and holds each until its first request line has come, then
// hands it on, unread, to the server library. A first line that is no request line (no method
// followed by a space: a stray protocol, binary bytes) is answered 400 here and the connection
// closed: the library would close it without a word. While held, a connection takes a slot and
// its request deadline runs, as in the library.
class RequestLineGate {
  public:
    // Takes a connection on; called on the gate's thread.
    using HandOn = std::function<void(int socket, const sockaddr* address, socklen_t length)>;

    // Serves `listenSocket` (which it does not own) on a thread of its own; none when the thread
    // or its poller cannot be had. `connectionSlots` and `deadlines` must outlive the gate.
    static std::unique_ptr<RequestLineGate> start(int listenSocket, ConnectionSlots& connectionSlots,
                                                  RequestDeadlines& deadlines, HandOn handOn);
    // Stops the thread and closes the connections still held.
    ~RequestLineGate();
    RequestLineGate(const RequestLineGate&) = delete;
    RequestLineGate& operator=(const RequestLineGate&) = delete;

  private:
    struct Held {
        sockaddr_storage address{};
        socklen_t length = 0;
    };
    RequestLineGate(int listenSocket, ConnectionSlots& connectionSlots, RequestDeadlines& deadlines,
                    HandOn handOn);
    void run();
    void acceptAll();
    void look(int socket);
    void drop(int socket);

    const int listen_;
    ConnectionSlots& slots_;
    RequestDeadlines& deadlines_;
    const HandOn handOn_;
    int poller_ = -1;
    int wake_ = -1;
    std::map<int, Held> held_;
    std::thread thread_;
};

}  // namespace tolvane::remote
