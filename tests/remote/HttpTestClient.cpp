/*
 * Opens TCP sockets to the server on loopback, sends requests as raw bytes, reads until the server
 * closes, and splits the reply into status, header lines and body. exchangeRaw connects with
 * connectLoopback and passes the socket to exchangeOn, which sends, reads with readUntilClosed,
 * closes the socket and parses with parseReply. ConnectionCrowd owns its idle and slow sockets and
 * closes every one in its destructor. makeRequest builds the well-formed requests these send.
 */
#include "HttpTestClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

namespace tolvane::remote::testing {

// Lowercased copies of both the headers and the name plus ':' make the match case-insensitive.
// Lowercasing keeps the length, so offsets found in the copy also hold in the original headers.
std::optional<std::string> HttpTestReply::header(const std::string& name) const {
    std::string lowerHeaders = headers;
    std::string lowerName = name + ":";
    for (auto* text : {&lowerHeaders, &lowerName}) {
        std::transform(text->begin(), text->end(), text->begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    }
    // The leading CRLF keeps the search from matching inside a value. The first header still
    // matches, because the status line comes before it.
    std::size_t at = lowerHeaders.find("\r\n" + lowerName);
    if (at == std::string::npos) {
        return std::nullopt;
    }
    at += 2 + lowerName.size();
    const std::size_t end = headers.find("\r\n", at);
    // parseReply keeps the last header's CRLF, so end is always found. Example: "\r\nContent-Type:
    // text/html\r\n" gives " text/html", and the next line trims that to "text/html".
    std::string value = headers.substr(at, end - at);
    value.erase(0, value.find_first_not_of(' '));
    return value;
}

int connectLoopback(Loopback loopback, std::uint16_t port) {
    const int domain = loopback == Loopback::ipv6 ? AF_INET6 : AF_INET;
    const int fd = ::socket(domain, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    int result;
    if (loopback == Loopback::ipv4Neighbour) {
        sockaddr_in source{};
        source.sin_family = AF_INET;
        source.sin_addr.s_addr = htonl(INADDR_LOOPBACK + 1);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) {
            ::close(fd);
            return -1;
        }
    }
    if (loopback != Loopback::ipv6) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        result = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    } else {
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(port);
        address.sin6_addr = in6addr_loopback;
        result = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    if (result != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int connectFrom(const std::string& source, std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    sockaddr_in from{};
    from.sin_family = AF_INET;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Evaluation stops at the first failure, and the socket is then closed. inet_pton returns 1
    // only for a valid dotted IPv4 address.
    if (::inet_pton(AF_INET, source.c_str(), &from.sin_addr) != 1 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::optional<HttpTestReply> exchangeRaw(Loopback loopback, std::uint16_t port,
                                         const std::string& request) {
    return exchangeOn(connectLoopback(loopback, port), request);
}

std::string readUntilClosed(int fd, int seconds) {
    std::string received;
    char buffer[4096];
    for (;;) {
        pollfd entry{fd, POLLIN, 0};
        // A time-out or a poll error ends the read. A server that goes silent without closing
        // gives what came within the allowed seconds.
        if (::poll(&entry, 1, seconds * 1000) <= 0) {
            break;
        }
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        // Zero means the server closed the connection; a negative value is a receive error.
        if (n <= 0) {
            break;
        }
        received.append(buffer, static_cast<std::size_t>(n));
    }
    return received;
}

std::optional<HttpTestReply> parseReply(const std::string& received) {
    const std::size_t headerEnd = received.find("\r\n\r\n");
    // Example: "HTTP/1.1 413 ..." gives status 413 from the three characters after the
    // nine-character prefix.
    if (received.rfind("HTTP/1.1 ", 0) != 0 || headerEnd == std::string::npos) {
        return std::nullopt;
    }
    HttpTestReply reply;
    reply.status = std::stoi(received.substr(9, 3));
    // The +2 keeps the CRLF that ends the last header line, which header() needs to find the end
    // of a value.
    reply.headers = received.substr(0, headerEnd + 2);
    reply.body = received.substr(headerEnd + 4);
    return reply;
}

std::optional<HttpTestReply> exchangeOn(int fd, const std::string& request) {
    if (fd < 0) {
        return std::nullopt;
    }
    std::size_t sent = 0;
    while (sent < request.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE.
        const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            break;  // the server may answer (413) before it read everything
        }
        sent += static_cast<std::size_t>(n);
    }
    // The read runs even after a failed send, so an answer sent before the whole request was read
    // is still parsed.
    const std::string received = readUntilClosed(fd);
    ::close(fd);
    return parseReply(received);
}

ConnectionCrowd::~ConnectionCrowd() {
    for (const auto* group : {&idle_, &slow_}) {
        for (const int fd : *group) {
            ::close(fd);
        }
    }
}

bool ConnectionCrowd::open(Loopback loopback, std::uint16_t port, int idle, int slow) {
    // No CRLF ends this header line, so each slow connection's request stays unfinished.
    const std::string start = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
    for (int i = 0; i < idle + slow; ++i) {
        const int fd = connectLoopback(loopback, port);
        if (fd < 0) {
            return false;
        }
        if (i < idle) {
            idle_.push_back(fd);
        } else {
            slow_.push_back(fd);
            ::send(fd, start.data(), start.size(), MSG_NOSIGNAL);
        }
    }
    return true;
}

void ConnectionCrowd::trickle() {
    for (const int fd : slow_) {
        ::send(fd, "a", 1, MSG_NOSIGNAL);  // fails once the server closed it
    }
}

std::size_t ConnectionCrowd::closedByServer() const {
    std::size_t closed = 0;
    for (const auto* group : {&idle_, &slow_}) {
        for (const int fd : *group) {
            closed += remote::testing::closedByServer(fd) ? 1 : 0;
        }
    }
    return closed;
}

bool closedByServer(int fd) {
    pollfd entry{fd, POLLIN | POLLRDHUP, 0};
    // The zero time-out checks without waiting. POLLRDHUP reports a peer that has shut its writing
    // side; a socket that only has data waiting counts as open.
    return ::poll(&entry, 1, 0) > 0 && (entry.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

std::string makeRequest(const std::string& method, const std::string& target,
                        const std::string& extraHeaders, const std::string& body,
                        std::uint16_t port) {
    std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1";
    if (port != 0) {
        request += ":" + std::to_string(port);
    }
    request += "\r\nConnection: close\r\n" + extraHeaders;
    // A POST or PUT with no body gets "Content-Length: 0".
    if (!body.empty() || method == "POST" || method == "PUT") {
        request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    }
    // The empty line ends the header block; the body follows as given.
    return request + "\r\n" + body;
}

}  // namespace tolvane::remote::testing
