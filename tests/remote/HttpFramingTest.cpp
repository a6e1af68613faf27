#include <gmock/gmock.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

#include "HttpServerFixture.h"

// How requests are framed on the wire: where a body ends must be plain, a first line that is
// no request line is answered, and a body over the cap is refused as soon as it passes it.

namespace tolvane::remote::testing {
namespace {

class HttpFramingTest : public HttpServerFixture {};

// What came back on one connection, and whether the server closed it.
struct Outcome {
    std::optional<HttpTestReply> reply;
    std::string received;
};

Outcome sendOn(std::uint16_t port, const std::string& request) {
    const int fd = connectLoopback(Loopback::ipv4, port);
    Outcome outcome;
    if (fd < 0) {
        return outcome;
    }
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    outcome.received = readUntilClosed(fd);
    ::close(fd);
    outcome.reply = parseReply(outcome.received);
    return outcome;
}

// A chunk header and the chunk.
std::string chunk(const std::string& data) {
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", data.size());
    return size + data + "\r\n";
}

// A whole chunked body of one chunk.
std::string chunked(const std::string& data) {
    return chunk(data) + "0\r\n\r\n";
}

TEST_F(HttpFramingTest,
       HeadsReadableMoreThanOneWayAndUnreadableRequestLinesAreRefusedAndTheConnectionClosed) {
    const std::string json = "Content-Type: application/json\r\n";
    const std::string start = "POST /Gquorlin/scan HTTP/1.1\r\nHost: 127.0.0.1\r\n" + json;
    // Each request is followed by a second one on the same connection: after a refusal the
    // connection is closed, so the second is never answered.
    const std::string next = makeRequest("GET", "/");
    struct Case {
        std::string name;
        std::string request;
        std::vector<int> statuses;  // of the answers on the connection, in order
    };
    const std::vector<Case> cases = {
        {"two different lengths",
         start + "Content-Length: 4\r\nContent-Length: 5\r\n\r\nnull " + next,
         {400}},
        {"a length and a transfer coding",
         start + "Content-Length: 4\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nnull\r\n0\r\n\r\n" +
             next,
         {400}},
        {"the same length twice",
         start + "Content-Length: 4\r\nContent-Length: 4\r\n\r\nnull" + next,
         {200, 200}},
        {"one length", start + "Content-Length: 4\r\n\r\nnull" + next, {200, 200}},
        {"no request line", "HELLO\r\n\r\n", {400}},
        {"binary bytes", std::string("\x16\x03\x01\x02\x00\x01\x00\r\n\r\n", 11), {400}},
        {"a line that starts with a space", " / HTTP/1.1\r\n\r\n", {400}},
        {"an empty line first", "\r\n\r\n", {400}},
        {"one empty line ahead of a request", "\r\n" + next, {200}},
        {"a line too long", std::string(5000, 'A') + "\r\n\r\n", {400}},
        {"a request line longer than a connection holds",
         "GET /" + std::string(testLimits().connectionMemoryBytes, 'a') + " HTTP/1.1\r\n\r\n",
         {414}},
        {"a method with a control byte", "GE\x01T / HTTP/1.1\r\n\r\n", {400}},
        // Heads another reader may frame otherwise: a request hides in each body.
        {"a space before the colon of a transfer coding beside a length",
         start + "Content-Length: 4\r\nTransfer-Encoding : chunked\r\n\r\n" + chunked(next),
         {400}},
        {"a space before the colon of a length beside a transfer coding",
         start + "Content-Length : 2\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked(next),
         {400}},
        {"a tab before the colon", start + "Content-Length\t: 4\r\n\r\nnull" + next, {400}},
        {"a bare CR in a value",
         start + "X-Note: a\rContent-Length: 44\r\nContent-Length: 4\r\n\r\nnull" + next,
         {400}},
        // Transfer codings: unless chunked is the last, where the body ends is not known (400);
        // a coding before it is one the server does not decode (501).
        {"chunked then identity",
         start + "Transfer-Encoding: chunked, identity\r\n\r\n" + chunked(next),
         {400}},
        {"chunked then identity on two lines",
         start + "Transfer-Encoding: chunked\r\nTransfer-Encoding: identity\r\n\r\n" +
             chunked(next),
         {400}},
        {"identity", start + "Transfer-Encoding: identity\r\n\r\nnull" + next, {400}},
        {"a coding that only ends in chunked",
         start + "Transfer-Encoding: xchunked\r\n\r\n" + chunked(next),
         {400}},
        {"no coding at all", start + "Transfer-Encoding: ,\r\n\r\n" + chunked(next), {400}},
        {"gzip then chunked",
         start + "Transfer-Encoding: gzip, chunked\r\n\r\n" + chunked(next),
         {501}},
        {"gzip then chunked on two lines",
         start + "Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked(next),
         {501}},
        {"chunked on two lines",
         start + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked(next),
         {501}},
        {"chunked",
         start + "Transfer-Encoding: chunked\r\n\r\n" + chunked("null") + next,
         {200, 200}},
        {"chunked in capitals",
         start + "Transfer-Encoding: Chunked\r\n\r\n" + chunked("null") + next,
         {200, 200}},
        {"chunked in the older protocol",
         "POST /Gquorlin/scan HTTP/1.0\r\nHost: 127.0.0.1\r\n" + json +
             "Transfer-Encoding: chunked\r\n\r\n" + chunked(next),
         {400}},
        {"chunked beside a length in the older protocol",
         "POST /Gquorlin/scan HTTP/1.0\r\nHost: 127.0.0.1\r\n" + json +
             "Connection: keep-alive\r\nContent-Length: 4\r\nTransfer-Encoding: "
             "chunked\r\n\r\nnull" +
             next,
         {400}},
        {"a length in the older protocol",
         "POST /Gquorlin/scan HTTP/1.0\r\nHost: 127.0.0.1\r\n" + json +
             "Connection: keep-alive\r\nContent-Length: 4\r\n\r\nnull" + next,
         {200, 200}},
        {"no Host", "GET / HTTP/1.1\r\nConnection: close\r\n\r\n" + next, {400}},
        {"no Host in the older protocol", "GET / HTTP/1.0\r\n\r\n" + next, {200}},
        {"two Hosts, the player's own first",
         "POST /api/emptycache HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: attacker.example\r\n"
         "Content-Length: 0\r\n\r\n" +
             next,
         {400}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = sendOn(port(), c.request);
        ASSERT_TRUE(outcome.reply) << outcome.received;
        std::vector<int> statuses;
        for (std::size_t at = 0; (at = outcome.received.find("HTTP/1.1 ", at)) != std::string::npos;
             ++at) {
            statuses.push_back(std::stoi(outcome.received.substr(at + 9, 3)));
        }
        EXPECT_EQ(statuses, c.statuses) << outcome.received;
        if (!statuses.empty() && (statuses.back() == 400 || statuses.back() == 501)) {
            EXPECT_EQ(outcome.reply->header("Connection"), "close");
        }
        node_->takeQueuedMessages();
        queue_.runPending();
    }
    EXPECT_THAT(resetting_.calls, ::testing::IsEmpty()) << "a refused reset ran";
}

TEST_F(HttpFramingTest, AChunkedBodyIsRefusedAsSoonAsItPassesTheCap) {
    const std::size_t cap = testLimits().maxBodyBytes;
    const std::string head =
        "POST /Gquorlin/scan HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
        "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
    // At the cap: JSON may end in blanks.
    const std::string atCap = "null" + std::string(cap - 4, ' ');
    {
        const Outcome outcome = sendOn(port(), head + chunk(atCap) + "0\r\n\r\n");
        ASSERT_TRUE(outcome.reply) << outcome.received;
        EXPECT_EQ(outcome.reply->status, 200);
        EXPECT_EQ(node_->takeQueuedMessages().size(), 1u);
    }
    // One byte past it, and the body goes on: the answer comes without the rest being sent.
    for (const std::size_t firstChunk : {cap + 1, cap / 2}) {
        SCOPED_TRACE(firstChunk);
        const int fd = connectLoopback(Loopback::ipv4, port());
        ASSERT_GE(fd, 0);
        std::string request = head + chunk(std::string(firstChunk, ' '));
        if (firstChunk < cap) {
            request += chunk(std::string(cap - firstChunk + 1, ' '));
        }
        ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(request.size()));
        const std::string received = readUntilClosed(fd);
        ::close(fd);
        const auto reply = parseReply(received);
        ASSERT_TRUE(reply) << "no answer: " << received;
        EXPECT_EQ(reply->status, 413);
        EXPECT_EQ(reply->header("Connection"), "close");
    }
    EXPECT_EQ(node_->queuedMessageCount(), 0u);
    const auto page = send(makeRequest("GET", "/"));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
}

}  // namespace
}  // namespace tolvane::remote::testing
