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
// newcomer turned away. No address holds more than its share of the slots, `perAddress`.
// A connection is pushed out by shutting its socket down, which the
// server sees as the client going away. Every member may be called from any thread.
class ConnectionSlots {
  public:
    using Clock = std::chrono::steady_clock;

    // (Not named "slots": Qt defines that word away.)
    ConnectionSlots(std::size_t capacity, std::size_t perAddress)
        : capacity_(capacity), perAddress_(perAddress) {}

    // A new connection from `address`, opened at `since`, that waits for its first request;
    // when no slot is free, one waiting connection is pushed out (possibly the new one itself).
    // One beyond its address's share is shut down at once. A socket already held is left as it
    // is.
    void opened(int socket, const std::string& address, Clock::time_point since = Clock::now());
    // The request on `socket` arrived whole: its slot is not taken while it is answered.
    void requestArrived(int socket);
    // The answer went out; the connection waits for its next request from now on.
    void expectRequest(int socket);
    // The connection is gone; called before its socket is closed. Whether it had been pushed
    // out.
    bool forget(int socket);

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
    void pushOut(std::map<int, Connection>::iterator victim);

    const std::size_t capacity_;
    const std::size_t perAddress_;
    mutable std::mutex mutex_;
    std::map<int, Connection> connections_;
    std::map<std::string, std::size_t> addressCounts_;
    std::size_t taken_ = 0;
};

}  // namespace tolvane::remote
