#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>

#include "remote/http/BodyMemory.h"
#include "remote/http/HttpAnswer.h"
#include "remote/http/HttpRequest.h"
#include "remote/http/HttpResponder.h"
#include "remote/http/RequestDeadlines.h"

struct MHD_Daemon;

namespace tolvane::remote {

class ConnectionSlots;
class RequestLineGate;
struct PendingAnswer;

// Limits that keep one HTTP listener usable under hostile clients.
struct HttpLimits {
    // Larger bodies get 413, whether they come with a length or chunked.
    std::size_t maxBodyBytes = 64u << 20;
    // Memory of all bodies arriving at once, and of those from one client address: a body that
    // finds no room left is answered 503 and its connection closed. With the share at least
    // maxBodyBytes and the whole at least the share, one largest body always fits.
    std::size_t bodyMemoryBytes = 2 * maxBodyBytes;
    std::size_t bodyMemoryPerAddressBytes = maxBodyBytes;
    // The first bytes of each body take none of that room: connections are few, so what they
    // hold together is bounded already (16 MiB a listener at these limits), and a controller's
    // command still comes through while large bodies fill the room.
    std::size_t unclaimedBodyBytes = 64u << 10;
    // Memory of one connection: the request line and headers must fit in it (larger ones get
    // 431), what is left buffers the body and the answer's headers.
    std::size_t connectionMemoryBytes = 64u << 10;
    // A connection on which nothing moves for this long is closed.
    std::chrono::seconds idleTimeout{5};
    // Longest time one request may take to arrive, counted from the connection's start or the
    // previous answer: a client that trickles a request in byte by byte is cut off here (without
    // an answer while its head is not whole).
    std::chrono::milliseconds requestTimeout{10000};
    // A body still coming at the deadline goes on as long as it keeps this pace (a large show
    // on venue Wi-Fi); one slower is answered 408 and its connection closed.
    BodyPace slowestBody;
    // Longest a request that came whole waits for its answer (a body for its decode behind
    // others): it is answered 503 then, and has no effect, unless its handler has taken the
    // answer on (a decode under way is answered when it ends).
    std::chrono::milliseconds answerTimeout{5000};
    // Connections one client address may hold at once; further ones are closed at accept.
    unsigned connectionsPerAddress = 32;
    // Connections of all clients together; when they are all taken, a newcomer takes the slot
    // of one that only waits for a request (see ConnectionSlots).
    unsigned connections = 256;
    // Threads that serve all connections of the listener, each waiting on many at once.
    unsigned serverThreads = 2;
};

// One HTTP/1.1 listener on one address family, event-driven: a few threads serve every
// connection, so idle or slow clients hold a connection slot, not a thread. One more thread
// accepts them and holds each until its first request line has come. It never shares
// its port (no SO_REUSEPORT) and keeps an IPv6 socket to IPv6.
class HttpListener {
  public:
    enum class Family { ipv4, ipv6 };
    using Handler = std::function<void(HttpRequest request, HttpResponder respond)>;

    // `handler` is given every request that arrived whole within the limits, on the
    // listener's threads, possibly several at once; it answers through `respond`, at once or
    // later from another thread (the connection then waits without holding a thread).
    // `bodies` bounds the bodies arriving at once; listeners that serve one program share one
    // so that the bound holds for all of them (none: one of the listener's own, from `limits`).
    HttpListener(Family family, HttpLimits limits, Handler handler = {},
                 std::shared_ptr<BodyMemory> bodies = nullptr);
    ~HttpListener();
    HttpListener(const HttpListener&) = delete;
    HttpListener& operator=(const HttpListener&) = delete;

    // Binds and listens on the family's any-address; false when the port cannot be had
    // (errno tells why). 0 lets the system choose (see port()).
    bool bind(std::uint16_t port);
    // Serves until stopListening(); false when the server could not start (nothing listens
    // then).
    bool startServing();
    // Stops accepting, answers 503 to every request still waiting for its answer, ends every
    // connection and waits for the threads. Harmless repeated.
    void stopListening();
    std::uint16_t port() const { return port_; }

    struct Callbacks;

  private:
    const Family family_;
    const HttpLimits limits_;
    const Handler handler_;
    const std::shared_ptr<BodyMemory> bodies_;
    int socket_ = -1;
    std::uint16_t port_ = 0;
    std::unique_ptr<RequestDeadlines> deadlines_;
    std::unique_ptr<ConnectionSlots> slots_;
    MHD_Daemon* daemon_ = nullptr;
    std::unique_ptr<RequestLineGate> gate_;

    // Requests whose answer is being made elsewhere, answered 503 when the listener stops.
    std::mutex waitingMutex_;
    std::set<std::shared_ptr<PendingAnswer>> waiting_;
    std::condition_variable waitingEnded_;
    bool stopping_ = false;
};

}  // namespace tolvane::remote
