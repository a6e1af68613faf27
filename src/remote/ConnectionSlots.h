#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>

namespace tolvane::remote {

// The connection slots of one listener, shared fairly when they run out. A new connection that
// finds every slot taken takes the slot of a connection that is only waiting for a request,
// from the address that holds the most slots, the one that has waited longest there. So
// clients that open connections and send nothing on them (from as many addresses as they
// like) cannot keep anybody else out: each newcomer pushes one of them out, and the crowd
// that pushes hardest loses most. Only when every slot carries a request being answered is a
// newcomer turned away. A connection is pushed out by shutting its socket down, which the
// server sees as the client going away. Every member may be called from any thread.
class ConnectionSlots {
  public:
    using Clock = std::chrono::steady_clock;

    // (Not named "slots": Qt defines that word away.)
    explicit ConnectionSlots(std::size_t capacity) : capacity_(capacity) {}

    // A new connection from `address` that waits for its first request; when no slot is
    // free, one waiting connection is pushed out (possibly the new one itself).
    void opened(int socket, const std::string& address);
    // The request on `socket` arrived whole: its slot is not taken while it is answered.
    void requestArrived(int socket);
    // The answer went out; the connection waits for its next request from now on.
    void expectRequest(int socket);
    // The connection is gone; called before its socket is closed.
    void forget(int socket);

    // Connections that hold a slot (those pushed out are not counted once they are).
    std::size_t taken() const;

  private:
    struct Connection {
        std::string address;
        Clock::time_point waitingSince;
        bool waiting = true;  // for a request: the slot may be taken from it
        bool pushedOut = false;
    };
    void pushOutOne(int newcomer);

    const std::size_t capacity_;
    mutable std::mutex mutex_;
    std::map<int, Connection> connections_;
    std::map<std::string, std::size_t> perAddress_;
    std::size_t taken_ = 0;
};

}  // namespace tolvane::remote
