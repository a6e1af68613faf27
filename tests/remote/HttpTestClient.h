#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tolvane::remote::testing {

// A bare HTTP/1.1 client over loopback (127.0.0.1 or ::1), writing requests byte for byte as
// the test gives them, so malformed and hostile requests can be sent too.
struct HttpTestReply {
    int status = 0;
    std::string headers;  // the header lines, as received
    std::string body;

    std::optional<std::string> header(const std::string& name) const;
};

// ipv4Neighbour: to 127.0.0.1 from 127.0.0.2, a client address other than the usual one.
enum class Loopback { ipv4, ipv6, ipv4Neighbour };

// A connected socket, or -1.
int connectLoopback(Loopback loopback, std::uint16_t port);
// A socket connected to 127.0.0.1 from `source`, another address of 127.0.0.0/8; or -1.
int connectFrom(const std::string& source, std::uint16_t port);

// Connections that one client holds open on a server as an attacker would: idle ones that
// send nothing, and slow ones that begin a request's header and add one byte to it at each
// trickle(). All are closed with the crowd.
class ConnectionCrowd {
  public:
    ConnectionCrowd() = default;
    ~ConnectionCrowd();
    ConnectionCrowd(const ConnectionCrowd&) = delete;
    ConnectionCrowd& operator=(const ConnectionCrowd&) = delete;

    // False when a connection could not be made.
    bool open(Loopback loopback, std::uint16_t port, int idle, int slow);
    void trickle();
    // How many the server has closed.
    std::size_t closedByServer() const;
    std::size_t size() const { return idle_.size() + slow_.size(); }

  private:
    std::vector<int> idle_;
    std::vector<int> slow_;
};

// Sends `request` whole and reads until the server closes; none when nothing parseable came.
std::optional<HttpTestReply> exchangeRaw(Loopback loopback, std::uint16_t port,
                                         const std::string& request);

// The same over a connected socket, which it closes.
std::optional<HttpTestReply> exchangeOn(int socket, const std::string& request);
// Reads what comes until the server closes or `seconds` pass without a byte.
std::string readUntilClosed(int socket, int seconds = 5);
// The answer at the start of `received`; none when it has no whole status line and header.
std::optional<HttpTestReply> parseReply(const std::string& received);
// Whether the server has closed the connected socket `fd` (looked at without waiting).
bool closedByServer(int fd);

// A request with "Host" and "Connection: close" added, and Content-Length when there is a
// body or a POST or PUT (as browsers send them). `extraHeaders` are whole lines ending in "\r\n".
std::string makeRequest(const std::string& method, const std::string& target,
                        const std::string& extraHeaders = {}, const std::string& body = {},
                        std::uint16_t port = 0);

}  // namespace tolvane::remote::testing
