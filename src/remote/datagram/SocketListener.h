#pragma once

#include <functional>
#include <memory>
#include <thread>

#include "remote/datagram/DatagramSocket.h"
#include "wire/Bytes.h"

namespace tolvane::remote {

// Reads a datagram socket on its own thread and hands every datagram, with its sender, to a
// handler on that thread. The thread sleeps in poll() on the socket and on a wake-up pipe, so
// stopping never waits for traffic.
class SocketListener {
  public:
    using Handler = std::function<void(wire::ByteView datagram, const Recipient& sender)>;

    // Starts the thread at once. None when the wake-up pipe or the thread cannot be made.
    static std::unique_ptr<SocketListener> start(std::shared_ptr<DatagramSocket> socket,
                                                 Handler handler);

    // Stops and joins the thread.
    ~SocketListener();
    SocketListener(const SocketListener&) = delete;
    SocketListener& operator=(const SocketListener&) = delete;

    // Wakes the thread and waits until it has ended; the handler is not called afterwards.
    // Harmless when repeated. Never call it from the handler.
    void stop();

  private:
    SocketListener(std::shared_ptr<DatagramSocket> socket, Handler handler, int wakeRead,
                   int wakeWrite);
    void run();
    // Reads what waits on the socket; false when the socket cannot be read any more.
    bool drain(wire::MutableByteView buffer);

    std::shared_ptr<DatagramSocket> socket_;
    Handler handler_;
    int wakeRead_;
    int wakeWrite_;
    std::thread thread_;
};

}  // namespace tolvane::remote
