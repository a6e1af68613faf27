#include <gmock/gmock.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "HttpServerFixture.h"

// The body cap and the request deadline at their edges, through the player's HTTP port: a body
// exactly at the cap is served and one byte more is refused, however it is framed; the second
// request on a kept-alive connection has the same deadline as the first, and the first one's
// runs from the connection's start however slowly its method comes; a body may go on past the
// deadline as long as it keeps its pace, judged window by window.

namespace tolvane::remote::testing {
namespace {

using Steady = std::chrono::steady_clock;

// A chunked body whose chunks have the given sizes, then the last chunk.
std::string chunks(const std::string& body, const std::vector<std::size_t>& sizes) {
    std::string encoded;
    std::size_t at = 0;
    for (const std::size_t size : sizes) {
        char line[32];
        std::snprintf(line, sizeof line, "%zx\r\n", size);
        encoded += line + body.substr(at, size) + "\r\n";
        at += size;
    }
    return encoded + "0\r\n\r\n";
}

// A scan command of `size` bytes: JSON null and spaces.
std::string scanPayload(std::size_t size) {
    return "null" + std::string(size - 4, ' ');
}

class HttpRequestLimitsTest : public HttpServerFixture {};

TEST_F(HttpRequestLimitsTest, ABodyAtTheCapIsServedAndOneByteMoreIsRefusedHoweverItIsFramed) {
    const std::size_t cap = testLimits().maxBodyBytes;
    const std::string head =
        "POST /Gquorlin/scan HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
        "Content-Type: application/json\r\n";
    const std::string atCap = scanPayload(cap);
    const std::string past = scanPayload(cap + 1);
    const std::size_t quarter = cap / 4;
    struct Case {
        const char* name;
        std::string request;
        int status;
    };
    const std::vector<Case> cases = {
        {"length, at the cap",
         makeRequest("POST", "/Gquorlin/scan", "Content-Type: application/json\r\n", atCap), 200},
        {"length, one past",
         makeRequest("POST", "/Gquorlin/scan", "Content-Type: application/json\r\n", past), 413},
        {"chunked, at the cap in its last chunk",
         head + "Transfer-Encoding: chunked\r\n\r\n" +
             chunks(atCap, {quarter, quarter, quarter, cap - 3 * quarter}),
         200},
        {"chunked, past the cap by its last byte alone",
         head + "Transfer-Encoding: chunked\r\n\r\n" +
             chunks(past, {quarter, quarter, quarter, cap - 3 * quarter, 1}),
         413},
        {"chunked, past the cap in its last chunk",
         head + "Transfer-Encoding: chunked\r\n\r\n" +
             chunks(past, {quarter, quarter, quarter, cap + 1 - 3 * quarter}),
         413},
        {"chunked, past the cap in its only chunk",
         head + "Transfer-Encoding: chunked\r\n\r\n" + chunks(past, {cap + 1}), 413},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto reply = send(c.request);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, c.status) << reply->body;
        EXPECT_EQ(node_->queuedMessageCount(), c.status == 200 ? 1u : 0u);
        node_->takeQueuedMessages();
        queue_.runPending();
    }
}

// One HTTP/1.1 connection that stays open between requests.
class KeptAliveConnection {
  public:
    explicit KeptAliveConnection(std::uint16_t port) : fd_(connectLoopback(Loopback::ipv4, port)) {}
    ~KeptAliveConnection() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    bool isOpen() const { return fd_ >= 0; }

    bool write(const std::string& bytes) {
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(bytes.size());
    }

    // The status of the next answer, read whole by its length; 0 when none came.
    int readAnswer() {
        for (;;) {
            const auto headEnd = received_.find("\r\n\r\n");
            if (headEnd != std::string::npos) {
                const auto length = received_.find("Content-Length: ");
                const std::size_t bodyBytes =
                    length < headEnd ? std::stoul(received_.substr(length + 16)) : 0;
                if (received_.size() >= headEnd + 4 + bodyBytes) {
                    const int status = std::stoi(received_.substr(9, 3));
                    received_.erase(0, headEnd + 4 + bodyBytes);
                    return status;
                }
            }
            if (!readSome(std::chrono::seconds(10))) {
                return 0;
            }
        }
    }

    // True once the server closed the connection, waiting up to `wait` for it.
    bool closedWithin(std::chrono::milliseconds wait) {
        const auto until = Steady::now() + wait;
        while (Steady::now() < until) {
            if (!readSome(std::chrono::milliseconds(50)) && closed_) {
                return true;
            }
        }
        return closed_;
    }

  private:
    bool readSome(std::chrono::milliseconds wait) {
        pollfd entry{fd_, POLLIN, 0};
        if (::poll(&entry, 1, static_cast<int>(wait.count())) <= 0) {
            return false;
        }
        char buffer[4096];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n <= 0) {
            closed_ = true;
            return false;
        }
        received_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    int fd_;
    std::string received_;
    bool closed_ = false;
};

// Sends `bytes` one at a time, too often for the idle time-out; whether the server closed the
// connection before all were sent.
bool trickleUntilClosed(KeptAliveConnection& connection, const std::string& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        connection.write(bytes.substr(i, 1));
        if (connection.closedWithin(std::chrono::milliseconds(100))) {
            return true;
        }
    }
    return false;
}

TEST_F(HttpRequestLimitsTest, TheNextRequestOnAKeptAliveConnectionHasTheSameDeadlineAsTheFirst) {
    // Allowances far apart from the pauses below, so that a busy machine does not blur them.
    PlayerServer::Options options = serverOptions();
    options.limits.requestTimeout = std::chrono::milliseconds(2000);
    options.limits.idleTimeout = std::chrono::seconds(4);
    PlayerServer server(options, resetting_, board_);
    ASSERT_FALSE(server.start());
    const std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

    KeptAliveConnection connection(server.ipv4Port());
    ASSERT_TRUE(connection.isOpen());
    // Requests that each come well within the allowance from the previous answer are all
    // served, though together they take longer than one allowance.
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        }
        ASSERT_TRUE(connection.write(request)) << i;
        ASSERT_EQ(connection.readAnswer(), 200) << "request " << i;
    }

    // The next one trickles in a byte at a time, too often for the idle time-out: the deadline
    // alone cuts it off.
    const std::string slow =
        "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + std::string(200, 's');
    const auto started = Steady::now();
    const bool closed = trickleUntilClosed(connection, slow);
    const double seconds = std::chrono::duration<double>(Steady::now() - started).count();
    EXPECT_TRUE(closed) << "still open after " << seconds << " s of trickling";
    EXPECT_GE(seconds, 1.0) << "cut off long before its allowance";
}

TEST_F(HttpRequestLimitsTest, AFirstRequestWhoseMethodTricklesInHasItsDeadlineFromTheConnectionsStart) {
    PlayerServer::Options options = serverOptions();
    options.limits.requestTimeout = std::chrono::milliseconds(3000);
    options.limits.idleTimeout = std::chrono::seconds(10);
    PlayerServer server(options, resetting_, board_);
    ASSERT_FALSE(server.start());
    KeptAliveConnection connection(server.ipv4Port());
    ASSERT_TRUE(connection.isOpen());
    const auto started = Steady::now();
    // The method alone takes most of the allowance; the rest of the request trickles after it.
    for (const char* part : {"G", "E", "T"}) {
        ASSERT_TRUE(connection.write(part));
        ASSERT_FALSE(connection.closedWithin(std::chrono::milliseconds(800)));
    }
    const std::string rest =
        " / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + std::string(200, 's');
    const bool closed = trickleUntilClosed(connection, rest);
    const double seconds = std::chrono::duration<double>(Steady::now() - started).count();
    EXPECT_TRUE(closed) << "still open after " << seconds << " s of trickling";
    // Counted afresh once the method was whole, it would end after 5.4 s.
    EXPECT_LT(seconds, 4.8) << "the allowance was counted from later than the connection's start";
}

// Sends `body` in pieces of `piece` bytes, chunked or not, pausing `pause` after each; the
// status of the answer (0 for none) and whether the server cut the body off before its end.
struct PacedOutcome {
    int status = 0;
    bool cutOff = false;
};
PacedOutcome sendPaced(KeptAliveConnection& connection, const std::string& head,
                       const std::string& body, std::size_t piece, bool chunked,
                       std::chrono::milliseconds pause) {
    PacedOutcome outcome;
    connection.write(head);
    bool closed = false;
    for (std::size_t at = 0; at < body.size() && !closed; at += piece) {
        std::string bytes = body.substr(at, piece);
        if (chunked) {
            char line[32];
            std::snprintf(line, sizeof line, "%zx\r\n", bytes.size());
            bytes = line + bytes + "\r\n";
        }
        connection.write(bytes);
        closed = connection.closedWithin(pause);
        // The answer to the whole body closes the connection too.
        outcome.cutOff = closed && (chunked || at + piece < body.size());
    }
    if (chunked && !closed) {
        connection.write("0\r\n\r\n");
    }
    outcome.status = connection.readAnswer();
    return outcome;
}

TEST_F(HttpRequestLimitsTest,
       ABodyThatKeepsItsPaceOutlastsTheDeadlineAndOneThatFallsBehindGets408) {
    PlayerServer::Options options = serverOptions();
    options.limits.requestTimeout = std::chrono::milliseconds(400);
    options.limits.idleTimeout = std::chrono::seconds(5);
    // The paced bodies below bring ten times this; the slow ones a sixth of it.
    options.limits.slowestBody = {4096, std::chrono::milliseconds(1000)};
    PlayerServer server(options, resetting_, board_);
    ASSERT_FALSE(server.start());
    server.setNode(node_);
    const std::string body = scanPayload(48 * 1024);
    for (const bool chunked : {false, true}) {
        const std::string head =
            "POST /Gquorlin/scan HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
            "Content-Type: application/json\r\n" +
            (chunked ? std::string("Transfer-Encoding: chunked\r\n")
                     : "Content-Length: " + std::to_string(body.size()) + "\r\n") +
            "\r\n";
        SCOPED_TRACE(chunked ? "chunked" : "with a length");
        {
            // 2 KiB every 50 ms: the whole body takes three deadlines.
            KeptAliveConnection connection(server.ipv4Port());
            ASSERT_TRUE(connection.isOpen());
            const PacedOutcome paced =
                sendPaced(connection, head, body, 2048, chunked, std::chrono::milliseconds(50));
            EXPECT_FALSE(paced.cutOff);
            EXPECT_EQ(paced.status, 200);
            EXPECT_EQ(node_->takeQueuedMessages().size(), 1u);
        }
        {
            // 64 bytes every 100 ms, often enough for the idle time-out.
            KeptAliveConnection connection(server.ipv4Port());
            ASSERT_TRUE(connection.isOpen());
            const auto started = Steady::now();
            const PacedOutcome slow =
                sendPaced(connection, head, body, 64, chunked, std::chrono::milliseconds(100));
            const double seconds = std::chrono::duration<double>(Steady::now() - started).count();
            EXPECT_TRUE(slow.cutOff) << "the whole body trickled through in " << seconds << " s";
            EXPECT_EQ(slow.status, 408);
            EXPECT_EQ(node_->queuedMessageCount(), 0u);
        }
    }
}

TEST_F(HttpRequestLimitsTest, ABodySentFastAndThenStalledGets408AWindowAfterItStalled) {
    // The pace is judged on each window's bytes alone: what came fast earlier buys no time.
    // Judged on the whole body so far, the bytes below would keep this one for minutes.
    PlayerServer::Options options = serverOptions();
    options.limits.requestTimeout = std::chrono::milliseconds(400);
    options.limits.idleTimeout = std::chrono::seconds(300);
    options.limits.maxBodyBytes = 2u << 20;
    options.limits.slowestBody = {4096, std::chrono::milliseconds(1000)};
    PlayerServer server(options, resetting_, board_);
    ASSERT_FALSE(server.start());
    server.setNode(node_);
    const int fd = connectFrom("127.0.15.1", server.ipv4Port());
    ASSERT_GE(fd, 0);
    const auto sendAll = [fd](const std::string& bytes) {
        return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(bytes.size());
    };
    ASSERT_TRUE(sendAll(
        "POST /Gquorlin/scan HTTP/1.1\r\nHost: 127.0.0.1\r\n"
        "Content-Type: application/json\r\nContent-Length: " +
        std::to_string(options.limits.maxBodyBytes) + "\r\n\r\n" + std::string(256u << 10, ' ')));
    // 32 KiB every 100 ms, eight times the pace, on past the deadline and its next window.
    const auto started = Steady::now();
    while (Steady::now() - started < std::chrono::milliseconds(1800)) {
        ASSERT_TRUE(sendAll(std::string(32u << 10, ' '))) << "cut off while keeping the pace";
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Then nothing more: cut off a window or two later; a minute is far beyond that.
    const auto reply = parseReply(readUntilClosed(fd, 60));
    ::close(fd);
    ASSERT_TRUE(reply) << "not cut off within a minute of stalling";
    EXPECT_EQ(reply->status, 408);
    EXPECT_EQ(node_->queuedMessageCount(), 0u);
}

}  // namespace
}  // namespace tolvane::remote::testing
