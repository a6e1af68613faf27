#include "remote/http/HttpListener.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <new>
#include <string>

#include "base/HexString.h"
#include "remote/http/ClosingAnswer.h"
#include "remote/http/ConnectionSlots.h"
#include "remote/http/PendingAnswer.h"
#include "remote/http/RequestDeadlines.h"
#include "remote/http/RequestFraming.h"
#include "remote/http/RequestLineGate.h"
#include "remote/http/SocketAddressText.h"

namespace tolvane::remote {

namespace {

// "%XX" becomes its byte, NUL included; a "%" not followed by two hex digits stays as it is.
std::string percentDecoded(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = base::hexDigitValue(text[i + 1]);
            const int low = base::hexDigitValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                decoded.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        decoded.push_back(text[i]);
    }
    return decoded;
}

int socketOf(MHD_Connection* connection) {
    const auto* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    return info ? info->connect_fd : -1;
}

// One request while it arrives and while its answer is made.
struct Arriving {
    HttpRequest request;
    // The room its body holds while it arrives; given back when it is handed on or the
    // connection ends, however that happens.
    BodyMemory::Claim room;
    // The status it was refused with before its body was read; 0 while it is not.
    int refusal = 0;
    // The length its head declares, within the cap; 0 for none.
    std::size_t declaredLength = 0;
    std::shared_ptr<PendingAnswer> pending;
};

MHD_Result queueAnswer(MHD_Connection* connection, const HttpAnswer& answer, bool closing = false) {
    MHD_Response* response = MHD_create_response_from_buffer(
        answer.body.size(), const_cast<char*>(answer.body.data()), MHD_RESPMEM_MUST_COPY);
    if (response == nullptr) {
        return MHD_NO;
    }
    if (!answer.contentType.empty()) {
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, answer.contentType.c_str());
    }
    if (closing) {
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
    }
    const MHD_Result queued =
        MHD_queue_response(connection, static_cast<unsigned>(answer.status), response);
    MHD_destroy_response(response);
    return queued;
}

// The headers of a request as the library lists them; `failed` once one could not be kept.
struct CollectedHeaders {
    HttpRequest& request;
    bool failed = false;
};

MHD_Result collectHeader(void* cls, MHD_ValueKind, const char* key, const char* value) {
    auto& collected = *static_cast<CollectedHeaders*>(cls);
    // Nothing is thrown into the library, a C program.
    try {
        collected.request.headers.emplace_back(key ? key : "", value ? value : "");
        return MHD_YES;
    } catch (const std::exception&) {
        collected.failed = true;
        return MHD_NO;
    }
}

// How long a stopping listener gives the answers of requests still waiting to go out.
constexpr auto kAnswersAtStop = std::chrono::seconds(1);

}  // namespace

// The server library's entry points, with the listener as their closure.
struct HttpListener::Callbacks {
    // Nothing is thrown into the library, a C program, which would end the player: a request
    // that cannot have the memory it needs is answered 503 and its connection ended, like a body
    // that finds no room.
    static MHD_Result access(void* cls, MHD_Connection* connection, const char* url,
                             const char* method, const char* version, const char* uploadData,
                             std::size_t* uploadSize, void** context) {
        try {
            return serve(*static_cast<HttpListener*>(cls), connection, url, method, version,
                         uploadData, uploadSize, context);
        } catch (const std::exception&) {
            if (auto* arriving = static_cast<Arriving*>(*context)) {
                std::string().swap(arriving->request.body);
                arriving->room.release();
            }
            sendClosingAnswer(socketOf(connection), 503);
            return MHD_NO;
        }
    }

    static MHD_Result serve(HttpListener& listener, MHD_Connection* connection, const char* url,
                            const char* method, const char* version, const char* uploadData,
                            std::size_t* uploadSize, void** context) {
        if (*context == nullptr) {
            auto arriving = std::make_unique<Arriving>();
            HttpRequest& request = arriving->request;
            request.method = method;
            request.path = percentDecoded(url);
            CollectedHeaders collected{request};
            MHD_get_connection_values(connection, MHD_HEADER_KIND, collectHeader, &collected);
            if (collected.failed) {
                throw std::bad_alloc();
            }
            const auto* client =
                MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
            request.clientAddress = client ? socketAddressText(client->client_addr) : std::string();
            arriving->room = listener.bodies_->claim(request.clientAddress);
            // A declared length over the cap is refused before any of the body is read.
            if (const auto length = request.header(MHD_HTTP_HEADER_CONTENT_LENGTH)) {
                std::size_t declared = 0;
                const auto [end, error] =
                    std::from_chars(length->data(), length->data() + length->size(), declared);
                if (error == std::errc::result_out_of_range ||
                    (error == std::errc() && declared > listener.limits_.maxBodyBytes)) {
                    arriving->refusal = 413;
                } else if (error == std::errc()) {
                    arriving->declaredLength = declared;
                }
            }
            if (const int refusal = headRefusal(request, version ? version : ""); refusal != 0) {
                arriving->refusal = refusal;
            }
            const int refusal = arriving->refusal;
            *context = arriving.release();
            if (refusal != 0) {
                listener.deadlines_->requestArrived(socketOf(connection));
                // After a head that may be read another way, where its body ends is not known:
                // the connection ends here.
                return queueAnswer(connection, HttpAnswer::empty(refusal), refusal != 413);
            }
            listener.deadlines_->headArrived(socketOf(connection));
            return MHD_YES;
        }
        auto& arriving = *static_cast<Arriving*>(*context);
        if (arriving.refusal != 0) {
            if (*uploadSize > 0) {
                *uploadSize = 0;
                return MHD_YES;
            }
            return queueAnswer(connection, HttpAnswer::empty(arriving.refusal));
        }
        if (*uploadSize > 0) {
            // A chunked body declares no length: it is counted as it arrives, and refused as soon
            // as it passes the cap. Any body takes its room among the bodies arriving at once as
            // its bytes come, not ahead for a declared length, which may be a lie. The library
            // takes an answer only once a request is whole, so the answer is written here and
            // the connection ended, rather than the rest read.
            std::string& body = arriving.request.body;
            const bool overCap = *uploadSize > listener.limits_.maxBodyBytes - body.size();
            const std::size_t arrived = body.size() + *uploadSize;
            const std::size_t unclaimed = listener.limits_.unclaimedBodyBytes;
            const std::size_t needed = arrived > unclaimed ? arrived - unclaimed : 0;
            if (overCap || (needed > arriving.room.bytes() &&
                            !arriving.room.grow(needed - arriving.room.bytes()))) {
                std::string().swap(body);
                arriving.room.release();
                sendClosingAnswer(socketOf(connection), overCap ? 413 : 503);
                return MHD_NO;
            }
            if (body.empty()) {
                // Address space only, its pages taken as the bytes come, each claimed in the
                // room before it is written: a body that grew by doubling would be copied again
                // and again on the server's threads, and each larger block mapped and the
                // smaller one unmapped, which holds up every thread of the process that touches
                // new memory meanwhile (the status page among them). Where even the address
                // space cannot be had, the body is answered as one that finds no room.
                body.reserve(arriving.declaredLength);
            }
            body.append(uploadData, *uploadSize);
            listener.deadlines_->bodyCame(socketOf(connection), *uploadSize);
            *uploadSize = 0;
            return MHD_YES;
        }
        if (arriving.pending) {
            // Woken with the answer made elsewhere.
            std::lock_guard lock(arriving.pending->mutex);
            return queueAnswer(connection,
                               arriving.pending->given.value_or(HttpAnswer::empty(503)));
        }
        const int socket = socketOf(connection);
        listener.slots_->requestArrived(socket);
        if (!listener.handler_) {
            listener.deadlines_->requestArrived(socket);
            return queueAnswer(connection, HttpAnswer::empty(404));
        }
        auto pending = std::make_shared<PendingAnswer>();
        arriving.pending = pending;
        listener.deadlines_->requestArrived(socket, pending);
        listener.handler_(std::move(arriving.request), HttpResponder(pending));
        // The body is the handler's now, held under a bound of its own or already gone.
        arriving.room.release();
        {
            std::lock_guard lock(listener.waitingMutex_);
            if (listener.stopping_) {
                pending->answer(HttpAnswer::empty(503));
            } else {
                // Listed before it is parked: a parked connection must not be left unlisted.
                listener.waiting_.insert(pending);
                if (pending->parkUntilAnswered(connection)) {
                    return MHD_YES;
                }
                listener.waiting_.erase(pending);
            }
        }
        std::lock_guard lock(pending->mutex);
        return queueAnswer(connection, *pending->given);
    }

    static void completed(void* cls, MHD_Connection* connection, void** context,
                          MHD_RequestTerminationCode code) {
        auto& listener = *static_cast<HttpListener*>(cls);
        if (auto* arriving = static_cast<Arriving*>(*context); arriving && arriving->pending) {
            arriving->pending->connectionEnded();
            std::lock_guard lock(listener.waitingMutex_);
            listener.waiting_.erase(arriving->pending);
            listener.waitingEnded_.notify_all();
        }
        delete static_cast<Arriving*>(*context);
        *context = nullptr;
        const int socket = socketOf(connection);
        if (code == MHD_REQUEST_TERMINATED_COMPLETED_OK) {
            listener.deadlines_->expectRequest(socket);
            listener.slots_->expectRequest(socket);
        }
    }

    static void connection(void* cls, MHD_Connection* connection, void**,
                           MHD_ConnectionNotificationCode code) {
        auto& listener = *static_cast<HttpListener*>(cls);
        const int socket = socketOf(connection);
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            try {
                started(listener, connection, socket);
            } catch (const std::exception&) {
                // Untimed, it could be held for ever: the library sees the client go.
                ::shutdown(socket, SHUT_RDWR);
            }
            return;
        }
        listener.deadlines_->forget(socket);
        listener.slots_->forget(socket);
        listener.gate_->endedInLibrary();
    }

    static void started(HttpListener& listener, MHD_Connection* connection, int socket) {
        const auto* client =
            MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
        // Every connection comes from the gate, which has held it since it was accepted.
        const auto accepted =
            listener.gate_->startedInLibrary(socket).value_or(RequestDeadlines::Clock::now());
        listener.deadlines_->opened(socket, accepted);
        listener.slots_->opened(socket, client ? socketAddressText(client->client_addr) : "",
                                accepted);
    }

    // Paths are decoded by the listener itself: the library's decoding ends a path at an
    // encoded NUL.
    static std::size_t keepEscaped(void*, MHD_Connection*, char* text) { return std::strlen(text); }
};

HttpListener::HttpListener(Family family, HttpLimits limits, Handler handler,
                           std::shared_ptr<BodyMemory> bodies)
    : family_(family),
      limits_(limits),
      handler_(std::move(handler)),
      bodies_(bodies ? std::move(bodies)
                     : std::make_shared<BodyMemory>(limits.bodyMemoryBytes,
                                                    limits.bodyMemoryPerAddressBytes)) {}

HttpListener::~HttpListener() {
    stopListening();
}

bool HttpListener::bind(std::uint16_t port) {
    const int domain = family_ == Family::ipv4 ? AF_INET : AF_INET6;
    // Non-blocking: the gate accepts until none is left.
    const int sock = ::socket(domain, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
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
    socketAddressText(reinterpret_cast<const sockaddr*>(&bound), &port_);
    socket_ = sock;
    return true;
}

bool HttpListener::startServing() {
    if (daemon_ != nullptr || socket_ < 0) {
        return daemon_ != nullptr;
    }
    deadlines_ = std::make_unique<RequestDeadlines>(limits_.requestTimeout, limits_.slowestBody,
                                                    limits_.answerTimeout);
    slots_ = std::make_unique<ConnectionSlots>(limits_.connections, limits_.connectionsPerAddress);
    {
        std::lock_guard lock(waitingMutex_);
        stopping_ = false;
    }
    const auto idleSeconds =
        static_cast<unsigned>(std::max<long long>(1, limits_.idleTimeout.count()));
    // The slots are shared out by ConnectionSlots, among the connections the gate holds and
    // those the library has; the library is handed no more than twice as many, which leaves
    // room for the connections pushed out and not yet closed. The library itself must never
    // reach its limit: it checks it again when its thread takes up a connection handed to it,
    // and one refused there leaves that thread waiting for ever on a lock it holds itself (seen
    // with 0.9.75), so no connection is served or closed again. Its limit is shared out among
    // its threads, so each thread's share is kept above the whole.
    const std::size_t libraryRoom = 2 * std::size_t{limits_.connections};
    const unsigned threads = std::max(1u, limits_.serverThreads);
    const auto libraryConnections = static_cast<unsigned>(threads * (libraryRoom + 1));
    gate_ = RequestLineGate::create(socket_, *slots_, *deadlines_, libraryRoom,
                                    std::chrono::milliseconds(std::chrono::seconds(idleSeconds)),
                                    [this](int socket, const sockaddr* address, socklen_t length) {
                                        // Closes the socket when it fails.
                                        return MHD_add_connection(daemon_, socket, address,
                                                                  length) == MHD_YES;
                                    });
    if (gate_ != nullptr) {
        // Connections come through the gate, not the library's own accept; the gate also keeps
        // each address to its share.
        daemon_ =
            MHD_start_daemon(MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL |
                                 MHD_ALLOW_SUSPEND_RESUME | MHD_USE_NO_LISTEN_SOCKET,
                             0, nullptr, nullptr,                                                //
                             &Callbacks::access, this,                                           //
                             MHD_OPTION_CONNECTION_LIMIT, libraryConnections,                    //
                             MHD_OPTION_CONNECTION_TIMEOUT, idleSeconds,                         //
                             MHD_OPTION_CONNECTION_MEMORY_LIMIT, limits_.connectionMemoryBytes,  //
                             MHD_OPTION_THREAD_POOL_SIZE, threads,                               //
                             MHD_OPTION_NOTIFY_COMPLETED, &Callbacks::completed, this,           //
                             MHD_OPTION_NOTIFY_CONNECTION, &Callbacks::connection, this,         //
                             MHD_OPTION_UNESCAPE_CALLBACK, &Callbacks::keepEscaped, this,        //
                             MHD_OPTION_END);
    }
    if (daemon_ == nullptr || !gate_->start()) {
        stopListening();
        return false;
    }
    return true;
}

void HttpListener::stopListening() {
    if (gate_ != nullptr) {
        gate_->stop();
    }
    if (daemon_ != nullptr) {
        // The library cannot stop while a connection waits for its answer; those answers go out
        // before the connections are closed (within a bound: a client may not read them).
        std::set<std::shared_ptr<PendingAnswer>> waiting;
        {
            std::lock_guard lock(waitingMutex_);
            stopping_ = true;
            waiting = waiting_;
        }
        for (const auto& pending : waiting) {
            pending->answer(HttpAnswer::empty(503));
        }
        {
            std::unique_lock lock(waitingMutex_);
            waitingEnded_.wait_for(lock, kAnswersAtStop, [this] { return waiting_.empty(); });
            waiting_.clear();
        }
        MHD_stop_daemon(daemon_);
        daemon_ = nullptr;
    }
    // The library tells the gate of the connections it ends until it has stopped.
    gate_.reset();
    deadlines_.reset();
    slots_.reset();
    if (socket_ >= 0) {
        ::close(socket_);
        socket_ = -1;
    }
}

}  // namespace tolvane::remote
