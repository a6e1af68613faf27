/*
 * Runs an HTTP server for one address family on a socket it binds itself, and passes each whole
 * request to a handler that returns the answer. bind opens the socket, listens on it and records
 * the port actually bound. startServing then hands that socket to libmicrohttpd, which polls on
 * its own threads and calls back into Callbacks. stopListening tears both down, and the destructor
 * runs it too. Across the callbacks, RequestDeadlines learns when each connection opens, when a
 * request has fully arrived, when another is expected and when the connection goes. Bodies are
 * capped at limits_.maxBodyBytes, whether the length is declared or counted as chunks arrive.
 */
#include "remote/HttpListener.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <string>

#include "base/HexString.h"
#include "remote/RequestDeadlines.h"

namespace tolvane::remote {

namespace {

// Formats an IPv4 or IPv6 address as text and, when port is given, stores its port in host order;
// a null address or another family gives an empty string and leaves port unchanged.
std::string addressText(const sockaddr* address, std::uint16_t* port = nullptr) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address == nullptr) {
        return {};
    }
    if (address->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
        if (port) {
            *port = ntohs(v4->sin_port);
        }
    } else if (address->sa_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
        ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
        if (port) {
            *port = ntohs(v6->sin6_port);
        }
    }
    return text;
}

// "%XX" becomes its byte, NUL included; a "%" not followed by two hex digits stays as it is.
std::string percentDecoded(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The bound i + 2 < size keeps both hex digits inside the text. For example, "a%41b" gives
        // "aAb", while "%4" at the end is copied as it stands.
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

// The connection's descriptor, or -1 when the library gives none; it is what names the connection
// to RequestDeadlines.
int socketOf(MHD_Connection* connection) {
    const auto* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    return info ? info->connect_fd : -1;
}

// One request while it arrives.
struct Arriving {
    HttpRequest request;
    bool tooLarge = false;
};

MHD_Result queueAnswer(MHD_Connection* connection, const HttpAnswer& answer) {
    MHD_Response* response = MHD_create_response_from_buffer(
        answer.body.size(), const_cast<char*>(answer.body.data()), MHD_RESPMEM_MUST_COPY);
    if (response == nullptr) {
        return MHD_NO;
    }
    if (!answer.contentType.empty()) {
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, answer.contentType.c_str());
    }
    const MHD_Result queued =
        MHD_queue_response(connection, static_cast<unsigned>(answer.status), response);
    // The queued connection holds its own reference to the response, so this drops only the local
    // one.
    MHD_destroy_response(response);
    return queued;
}

MHD_Result collectHeader(void* cls, MHD_ValueKind, const char* key, const char* value) {
    auto* request = static_cast<HttpRequest*>(cls);
    request->headers.emplace_back(key ? key : "", value ? value : "");
    return MHD_YES;
}

}  // namespace

// The server library's entry points, with the listener as their closure.
struct HttpListener::Callbacks {
    static MHD_Result access(void* cls, MHD_Connection* connection, const char* url,
                             const char* method, const char*, const char* uploadData,
                             std::size_t* uploadSize, void** context) {
        auto& listener = *static_cast<HttpListener*>(cls);
        // The first call for a request brings only its headers, with *context null. The Arriving
        // made here rides in *context through the calls that bring the body and the final one, and
        // completed frees it.
        if (*context == nullptr) {
            auto arriving = std::make_unique<Arriving>();
            HttpRequest& request = arriving->request;
            request.method = method;
            request.path = percentDecoded(url);
            MHD_get_connection_values(connection, MHD_HEADER_KIND, collectHeader, &request);
            const auto* client =
                MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
            request.clientAddress = client ? addressText(client->client_addr) : std::string();
            // A declared length over the cap is refused before any of the body is read.
            if (const auto length = request.header(MHD_HTTP_HEADER_CONTENT_LENGTH)) {
                std::size_t declared = 0;
                // from_chars reads only leading digits. A value too large for size_t counts as too
                // large, while a length that is not a number leaves tooLarge false, and the body
                // is then counted as it arrives.
                const auto [end, error] =
                    std::from_chars(length->data(), length->data() + length->size(), declared);
                arriving->tooLarge =
                    error == std::errc::result_out_of_range ||
                    (error == std::errc() && declared > listener.limits_.maxBodyBytes);
            }
            *context = arriving.release();
            if (static_cast<Arriving*>(*context)->tooLarge) {
                // The deadlines hear that the request has arrived here, as they do before every
                // other answer queued below.
                listener.deadlines_->requestArrived(socketOf(connection));
                return queueAnswer(connection, HttpAnswer::empty(413));
            }
            return MHD_YES;
        }
        auto& arriving = *static_cast<Arriving*>(*context);
        if (*uploadSize > 0) {
            // A chunked body declares no length: it is counted as it arrives. The library takes
            // an answer only once the request is whole, so the rest of a body over the cap is
            // read and dropped (the request deadline bounds how long that may go on).
            std::string& body = arriving.request.body;
            // The check subtracts from the cap instead of adding to body.size(), which cannot
            // overflow because the body never grows past maxBodyBytes. With a cap of 1000, a body
            // of 900 and a chunk of 150, the chunk is over the 100 left, so the request is marked
            // too large.
            if (!arriving.tooLarge && *uploadSize > listener.limits_.maxBodyBytes - body.size()) {
                arriving.tooLarge = true;
                // Swapping with an empty string frees the memory the body already held, which
                // clear() would keep.
                std::string().swap(body);
            }
            if (!arriving.tooLarge) {
                body.append(uploadData, *uploadSize);
            }
            *uploadSize = 0;
            return MHD_YES;
        }
        // A call with no upload data marks the end of the request, and only then does the library
        // take an answer.
        listener.deadlines_->requestArrived(socketOf(connection));
        if (arriving.tooLarge) {
            return queueAnswer(connection, HttpAnswer::empty(413));
        }
        return queueAnswer(connection, listener.handler_ ? listener.handler_(arriving.request)
                                                         : HttpAnswer::empty(404));
    }

    static void completed(void* cls, MHD_Connection* connection, void** context,
                          MHD_RequestTerminationCode code) {
        delete static_cast<Arriving*>(*context);
        *context = nullptr;
        // Only a request completed in full leaves the connection waiting for another request;
        // closing connections are dropped in the connection callback.
        if (code == MHD_REQUEST_TERMINATED_COMPLETED_OK) {
            static_cast<HttpListener*>(cls)->deadlines_->expectRequest(socketOf(connection));
        }
    }

    static void connection(void* cls, MHD_Connection* connection, void**,
                           MHD_ConnectionNotificationCode code) {
        auto& deadlines = *static_cast<HttpListener*>(cls)->deadlines_;
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            deadlines.opened(socketOf(connection));
        } else {
            deadlines.forget(socketOf(connection));
        }
    }

    // Paths are decoded by the listener itself: the library's decoding ends a path at an
    // encoded NUL.
    static std::size_t keepEscaped(void*, MHD_Connection*, char* text) { return std::strlen(text); }
};

HttpListener::HttpListener(Family family, HttpLimits limits, Handler handler)
    : family_(family), limits_(limits), handler_(std::move(handler)) {}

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
        // errno is saved across close, so the caller sees why bind or listen failed rather than
        // any error from close.
        const int error = errno;
        ::close(sock);
        errno = error;
        return false;
    }
    sockaddr_storage bound{};
    socklen_t boundLength = sizeof bound;
    ::getsockname(sock, reinterpret_cast<sockaddr*>(&bound), &boundLength);
    // With port 0 the system picks the port; getsockname reads back the one actually in use into
    // port_.
    addressText(reinterpret_cast<const sockaddr*>(&bound), &port_);
    socket_ = sock;
    return true;
}

bool HttpListener::startServing() {
    if (daemon_ != nullptr || socket_ < 0) {
        return daemon_ != nullptr;
    }
    deadlines_ = std::make_unique<RequestDeadlines>(limits_.requestTimeout);
    // The library takes whole seconds, and at least 1 is passed because it reads 0 as no timeout.
    const auto idleSeconds =
        static_cast<unsigned>(std::max<long long>(1, limits_.idleTimeout.count()));
    daemon_ =
        MHD_start_daemon(MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL, 0, nullptr, nullptr,
                         &Callbacks::access, this,                                           //
                         MHD_OPTION_LISTEN_SOCKET, static_cast<MHD_socket>(socket_),         //
                         MHD_OPTION_CONNECTION_LIMIT, limits_.connections,                   //
                         MHD_OPTION_PER_IP_CONNECTION_LIMIT, limits_.connectionsPerAddress,  //
                         MHD_OPTION_CONNECTION_TIMEOUT, idleSeconds,                         //
                         MHD_OPTION_CONNECTION_MEMORY_LIMIT, limits_.connectionMemoryBytes,  //
                         MHD_OPTION_THREAD_POOL_SIZE, std::max(1u, limits_.serverThreads),   //
                         MHD_OPTION_NOTIFY_COMPLETED, &Callbacks::completed, this,           //
                         MHD_OPTION_NOTIFY_CONNECTION, &Callbacks::connection, this,         //
                         MHD_OPTION_UNESCAPE_CALLBACK, &Callbacks::keepEscaped, this,        //
                         MHD_OPTION_END);
    if (daemon_ == nullptr) {
        deadlines_.reset();
        return false;
    }
    return true;
}

void HttpListener::stopListening() {
    if (daemon_ != nullptr) {
        // Closes the listening socket too.
        MHD_stop_daemon(daemon_);
        daemon_ = nullptr;
        // The daemon owned the listening socket and closed it, so socket_ is only marked closed
        // here, not closed a second time.
        socket_ = -1;
        deadlines_.reset();
    }
    if (socket_ >= 0) {
        ::close(socket_);
        socket_ = -1;
    }
}

}  // namespace tolvane::remote
