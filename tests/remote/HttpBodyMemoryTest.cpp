#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "HttpServerFixture.h"
#include "remote/http/BodyMemory.h"
#include "remote/http/HttpListener.h"

// The memory that bodies arriving at once may take, shared by every connection and address of
// the player's HTTP port: at its edges on its own, then through the listener with more senders
// than it has room for, from several addresses.

namespace tolvane::remote::testing {
namespace {

using Steady = std::chrono::steady_clock;
constexpr std::size_t kKiB = 1024;
constexpr std::size_t kMiB = 1024 * kKiB;

TEST(BodyMemoryTest, ClaimsFitTheWholeAndTheirAddressesShareUpToTheByte) {
    BodyMemory memory(10, 6);
    // Two bodies from one address, one from each of two others.
    std::vector<BodyMemory::Claim> claims;
    for (const char* address : {"a", "a", "b", "c"}) {
        claims.push_back(memory.claim(address));
    }
    enum class Op { grow, release, replace };
    struct Step {
        const char* what;
        std::size_t claim;
        Op op;
        std::size_t bytes;
        bool granted;
        std::size_t taken;  // by all claims after the step
    };
    const std::vector<Step> steps = {
        {"a's first body", 0, Op::grow, 4, true, 4},
        {"a's second body up to its share", 1, Op::grow, 2, true, 6},
        {"a one past its share, with room in the whole", 1, Op::grow, 1, false, 6},
        {"a's other body one past its share", 0, Op::grow, 1, false, 6},
        {"b up to the whole", 2, Op::grow, 4, true, 10},
        {"c one past the whole", 3, Op::grow, 1, false, 10},
        {"b one past the whole, within its share", 2, Op::grow, 1, false, 10},
        {"a's first body given back", 0, Op::release, 0, true, 6},
        {"c takes the room given back, up to the whole", 3, Op::grow, 4, true, 10},
        {"a's second body one past the whole, within its share", 1, Op::grow, 1, false, 10},
        {"b's claim replaced by an empty one gives its room back", 2, Op::replace, 0, true, 6},
        {"a up to its share again", 1, Op::grow, 4, true, 10},
        {"giving back twice gives nothing more", 0, Op::release, 0, true, 10},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        BodyMemory::Claim& claim = claims[step.claim];
        switch (step.op) {
            case Op::grow:
                EXPECT_EQ(claim.grow(step.bytes), step.granted);
                break;
            case Op::release:
                claim.release();
                break;
            case Op::replace:
                claim = BodyMemory::Claim();
                break;
        }
        EXPECT_EQ(memory.taken(), step.taken);
    }
    // A claim moved elsewhere gives its room back once, when its new holder goes.
    {
        BodyMemory::Claim moved = std::move(claims[3]);
        claims[3].release();
        EXPECT_EQ(memory.taken(), 10u);
    }
    EXPECT_EQ(memory.taken(), 6u);
    claims.clear();
    EXPECT_EQ(memory.taken(), 0u);
}

// Whether the server has read everything sent to it on the IPv4 connection `fd`: its socket's
// receive queue, as the system lists it, is empty.
bool readByServer(int fd) {
    sockaddr_in client{};
    socklen_t length = sizeof client;
    sockaddr_in server{};
    socklen_t serverLength = sizeof server;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&client), &length) != 0 ||
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&server), &serverLength) != 0) {
        return false;
    }
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // the column names
    while (std::getline(table, line)) {
        unsigned localAddress = 0, localPort = 0, remoteAddress = 0, remotePort = 0;
        unsigned long sendQueue = 0, receiveQueue = 0;
        // The addresses as the system holds them (network order), the ports as numbers.
        if (std::sscanf(line.c_str(), " %*u: %8X:%4X %8X:%4X %*X %lX:%lX", &localAddress,
                        &localPort, &remoteAddress, &remotePort, &sendQueue, &receiveQueue) == 6 &&
            localPort == ntohs(server.sin_port) && remoteAddress == client.sin_addr.s_addr &&
            remotePort == ntohs(client.sin_port)) {
            return receiveQueue == 0;
        }
    }
    return false;
}

// Waits until the server has read and taken up everything sent on `fd` (generous: it is all
// sent already).
void waitUntilRead(int fd) {
    const auto start = Steady::now();
    while (!readByServer(fd) && Steady::now() - start < std::chrono::seconds(10)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Read, and handed to the listener a moment later.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

void sendAll(int fd, const std::string& bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
        const ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (n <= 0) {
            return;  // the server refused the body and closed
        }
        at += static_cast<std::size_t>(n);
    }
}

// A POST whose body arrives piece by piece at the test's pace, framed by its length or as one
// chunk.
class Upload {
  public:
    Upload(const std::string& from, std::uint16_t port, std::size_t bodyBytes, bool chunked)
        : fd_(connectFrom(from, port)), chunked_(chunked) {
        std::string head = "POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
        if (chunked) {
            char size[32];
            std::snprintf(size, sizeof size, "%zx", bodyBytes);
            head += "Transfer-Encoding: chunked\r\n\r\n" + std::string(size) + "\r\n";
        } else {
            head += "Content-Length: " + std::to_string(bodyBytes) + "\r\n\r\n";
        }
        sendAll(fd_, head);
    }
    Upload(Loopback loopback, std::uint16_t port, std::size_t bodyBytes)
        : fd_(connectLoopback(loopback, port)), chunked_(false) {
        sendAll(fd_,
                "POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                "Content-Length: " +
                    std::to_string(bodyBytes) + "\r\n\r\n");
    }
    ~Upload() { close(); }
    Upload(const Upload&) = delete;
    Upload& operator=(const Upload&) = delete;

    int fd() const { return fd_; }
    // Sends `bytes` more of the body and waits until the server has taken them up.
    void send(std::size_t bytes) {
        sendAll(fd_, std::string(bytes, 'x'));
        waitUntilRead(fd_);
    }
    // Sends the last `bytes` of the body; the answer.
    std::optional<HttpTestReply> finish(std::size_t bytes) {
        sendAll(fd_, std::string(bytes, 'x') + (chunked_ ? "\r\n0\r\n\r\n" : ""));
        return parseReply(readUntilClosed(fd_));
    }
    // Whether the server answered 503 and closed the connection (it waits for the answer).
    bool refused() {
        const auto reply = parseReply(readUntilClosed(fd_));
        return reply && reply->status == 503 && closedByServer(fd_);
    }
    void close() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

  private:
    int fd_;
    const bool chunked_;
};

// Answers every request with the size of its body; those to "/hold" only when the test lets
// them go.
class HttpBodyMemoryTest : public ::testing::Test {
  protected:
    // Every byte of a body takes room unless a test says otherwise.
    void SetUp() override { serve(0); }

    void serve(std::size_t unclaimedBodyBytes) {
        HttpLimits limits;
        limits.maxBodyBytes = 1 * kMiB;
        limits.bodyMemoryBytes = 2 * kMiB;
        limits.bodyMemoryPerAddressBytes = 1 * kMiB;
        limits.unclaimedBodyBytes = unclaimedBodyBytes;
        limits.idleTimeout = std::chrono::seconds(30);
        limits.requestTimeout = std::chrono::seconds(30);
        limits.connections = 64;
        limits.connectionsPerAddress = 64;
        listener_.reset();
        listener_ = std::make_unique<HttpListener>(
            HttpListener::Family::ipv4, limits, [this](HttpRequest request, HttpResponder respond) {
                HttpAnswer answer{200, std::to_string(request.body.size()), "text/plain"};
                if (request.path == "/hold") {
                    std::lock_guard lock(mutex_);
                    held_.emplace_back(std::move(respond), std::move(answer));
                    return;
                }
                respond(answer);
            });
        ASSERT_TRUE(listener_->bind(0));
        ASSERT_TRUE(listener_->startServing());
    }

    void TearDown() override { listener_.reset(); }

    std::uint16_t port() const { return listener_->port(); }

    std::size_t heldCount() {
        std::lock_guard lock(mutex_);
        return held_.size();
    }

    void answerHeld() {
        std::lock_guard lock(mutex_);
        for (auto& [respond, answer] : held_) {
            respond(answer);
        }
        held_.clear();
    }

    std::unique_ptr<HttpListener> listener_;
    std::mutex mutex_;
    std::vector<std::pair<HttpResponder, HttpAnswer>> held_;
};

TEST_F(HttpBodyMemoryTest, BodiesBeyondTheRoomAreRefusedAsTheyPassItAndTheOthersComplete) {
    // Four bodies of 512 KiB, each held one byte short: two from one address (its share, less
    // two bytes) and one from each of two others (the whole, less four).
    constexpr std::size_t kHeld = 512 * kKiB;
    std::vector<std::unique_ptr<Upload>> held;
    for (const auto& [from, chunked] :
         std::vector<std::pair<const char*, bool>>{{"127.0.10.1", false},
                                                   {"127.0.10.1", true},
                                                   {"127.0.10.2", true},
                                                   {"127.0.10.3", false}}) {
        held.push_back(std::make_unique<Upload>(from, port(), kHeld, chunked));
        held.back()->send(kHeld - 1);
    }
    for (const auto& upload : held) {
        EXPECT_FALSE(closedByServer(upload->fd()));
    }

    // The first address's third body: up to its share it is taken, one byte past it is refused
    // though the whole has room.
    Upload third("127.0.10.1", port(), 8, false);
    third.send(2);
    EXPECT_FALSE(closedByServer(third.fd()));
    third.send(1);
    EXPECT_TRUE(third.refused());

    // A fourth address: up to the whole it is taken (the third body's room is back), one byte
    // past it is refused, and so is every newcomer while the whole is taken.
    Upload fourth("127.0.10.4", port(), 8, true);
    fourth.send(4);
    EXPECT_FALSE(closedByServer(fourth.fd()));
    for (const char* from : {"127.0.10.5", "127.0.10.6", "127.0.10.7"}) {
        const auto reply = exchangeOn(connectFrom(from, port()), makeRequest("POST", "/", {}, "x"));
        ASSERT_TRUE(reply) << from;
        EXPECT_EQ(reply->status, 503) << from;
    }
    fourth.send(1);
    EXPECT_TRUE(fourth.refused());

    // The bodies held all fit to their last byte and are answered as usual.
    for (std::size_t i = 0; i < held.size(); ++i) {
        const auto reply = held[i]->finish(1);
        ASSERT_TRUE(reply) << i;
        EXPECT_EQ(reply->status, 200) << i;
        EXPECT_EQ(reply->body, std::to_string(kHeld)) << i;
    }
}

TEST_F(HttpBodyMemoryTest, ABodyWhoseClientGoesMidwayGivesItsRoomBack) {
    constexpr std::size_t kHeld = 1 * kMiB;
    Upload first("127.0.11.1", port(), kHeld, false);
    first.send(kHeld - 1);
    Upload second("127.0.11.2", port(), kHeld, true);
    second.send(kHeld - 1);
    const std::string small = makeRequest("POST", "/", {}, std::string(16, 'x'));
    const auto full = exchangeOn(connectFrom("127.0.11.3", port()), small);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->status, 503);

    first.close();
    // Once the listener has seen it go (it may take a moment), a newcomer's body is taken.
    std::optional<HttpTestReply> taken;
    const auto start = Steady::now();
    do {
        taken = exchangeOn(connectFrom("127.0.11.3", port()), small);
    } while ((!taken || taken->status == 503) && Steady::now() - start < std::chrono::seconds(10));
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->status, 200);
    EXPECT_EQ(taken->body, "16");

    const auto reply = second.finish(1);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->body, std::to_string(kHeld));
}

// The first bytes of every body take no room, so a small command comes through while large
// bodies fill it; a body takes room only for what it holds beyond them.
TEST_F(HttpBodyMemoryTest, TheFirstBytesOfABodyTakeNoRoom) {
    constexpr std::size_t kUnclaimed = 64 * kKiB;
    serve(kUnclaimed);
    // Three addresses' bodies of up to 1 MiB: the first two, held a byte short, take 960 KiB of
    // room less a byte each; the third takes all that is left at 192 KiB and two bytes.
    std::vector<std::unique_ptr<Upload>> held;
    for (const char* from : {"127.0.13.1", "127.0.13.2"}) {
        held.push_back(std::make_unique<Upload>(from, port(), 1 * kMiB, false));
        held.back()->send(1 * kMiB - 1);
    }
    Upload third("127.0.13.3", port(), 1 * kMiB, true);
    third.send(kUnclaimed + 128 * kKiB + 2);
    EXPECT_FALSE(closedByServer(third.fd()));

    // With no room left: a body up to the first bytes is taken whole, one byte more is not.
    for (const auto& [size, status] : std::vector<std::pair<std::size_t, int>>{
             {16, 200}, {kUnclaimed, 200}, {kUnclaimed + 1, 503}}) {
        const auto reply = exchangeOn(connectFrom("127.0.13.4", port()),
                                      makeRequest("POST", "/", {}, std::string(size, 'x')));
        ASSERT_TRUE(reply) << size;
        EXPECT_EQ(reply->status, status) << size;
    }
    third.send(1);
    EXPECT_TRUE(third.refused());
    for (const auto& upload : held) {
        const auto reply = upload->finish(1);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 200);
    }
}

TEST_F(HttpBodyMemoryTest, ABodyHandedOnHoldsNoRoomWhileItsAnswerIsMade) {
    // Two whole bodies that together take the whole wait for their answers.
    const std::string body(1 * kMiB, 'x');
    std::vector<std::future<std::optional<HttpTestReply>>> waiting;
    for (const char* from : {"127.0.12.1", "127.0.12.2"}) {
        waiting.push_back(std::async(std::launch::async, [this, from, &body] {
            return exchangeOn(connectFrom(from, port()), makeRequest("POST", "/hold", {}, body));
        }));
    }
    const auto start = Steady::now();
    while (heldCount() < 2 && Steady::now() - start < std::chrono::seconds(10)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(heldCount(), 2u);
    // The room is back: a third as large is taken meanwhile.
    const auto third =
        exchangeOn(connectFrom("127.0.12.3", port()), makeRequest("POST", "/", {}, body));
    ASSERT_TRUE(third);
    EXPECT_EQ(third->status, 200);
    answerHeld();
    for (auto& reply : waiting) {
        const auto answer = reply.get();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200);
        EXPECT_EQ(answer->body, std::to_string(body.size()));
    }
}

TEST(HttpBodyMemoryLimitTest, ABodyWhoseMemoryCannotBeHadIsAnswered503AndTheListenerGoesOn) {
    // With no cap and no room to stop it, a declared length no string can hold reaches the
    // allocation: its failure is answered like a body that finds no room, and nothing is
    // thrown into the server library.
    HttpLimits limits;
    limits.maxBodyBytes = std::numeric_limits<std::size_t>::max();
    limits.bodyMemoryBytes = limits.maxBodyBytes;
    limits.bodyMemoryPerAddressBytes = limits.maxBodyBytes;
    limits.unclaimedBodyBytes = 0;
    HttpListener listener(HttpListener::Family::ipv4, limits,
                          [](HttpRequest request, HttpResponder respond) {
                              respond({200, std::to_string(request.body.size()), "text/plain"});
                          });
    ASSERT_TRUE(listener.bind(0));
    ASSERT_TRUE(listener.startServing());
    const int fd = connectFrom("127.0.14.1", listener.port());
    ASSERT_GE(fd, 0);
    sendAll(fd, "POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                    std::to_string(std::string().max_size() + 1) + "\r\n\r\n" +
                    std::string(4096, 'x'));
    const auto refused = parseReply(readUntilClosed(fd, 60));
    ::close(fd);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 503);
    const auto next = exchangeOn(connectFrom("127.0.14.1", listener.port()),
                                 makeRequest("POST", "/", {}, std::string(16, 'x')));
    ASSERT_TRUE(next);
    EXPECT_EQ(next->status, 200);
    EXPECT_EQ(next->body, "16");
}

class PlayerBodyMemoryTest : public HttpServerFixture {};

TEST_F(PlayerBodyMemoryTest, ThePlayersListenersOnBothFamiliesShareOneRoom) {
    PlayerServer::Options options = serverOptions();
    options.limits.bodyMemoryBytes = 2 * options.limits.maxBodyBytes;
    options.limits.bodyMemoryPerAddressBytes = options.limits.maxBodyBytes;
    options.limits.unclaimedBodyBytes = 0;
    options.limits.idleTimeout = std::chrono::seconds(30);
    options.limits.requestTimeout = std::chrono::seconds(30);
    PlayerServer server(options, resetting_, board_);
    ASSERT_FALSE(server.start());
    // IPv4 clients hold the whole, less two bytes.
    const std::size_t body = options.limits.maxBodyBytes;
    Upload first("127.0.0.1", server.ipv4Port(), body, false);
    first.send(body - 1);
    Upload second("127.0.0.2", server.ipv4Port(), body, false);
    second.send(body - 1);
    // An IPv6 one, alone on its listener, finds no more than what is left.
    Upload over(Loopback::ipv6, server.ipv6Port(), 8);
    sendAll(over.fd(), "xxx");
    EXPECT_TRUE(over.refused());
}

}  // namespace
}  // namespace tolvane::remote::testing
