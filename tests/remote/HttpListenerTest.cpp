#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "HttpTestClient.h"
#include "remote/http/ConnectionSlots.h"
#include "remote/http/HttpListener.h"
#include "remote/http/RequestDeadlines.h"
#include "remote/http/RequestLineGate.h"

// One listener under crowds: how its connection slots are shared when they run out, answers
// that are made later, away from its threads, and the gate in front of its server library
// keeping that library within its room.

namespace tolvane::remote::testing {
namespace {

using Steady = std::chrono::steady_clock;

// Answers "/" at once and keeps the responders of "/hold" until the test answers them.
class HttpListenerTest : public ::testing::Test {
  protected:
    static HttpLimits limits(unsigned connections, unsigned perAddress) {
        HttpLimits limits;
        limits.maxBodyBytes = 64 * 1024;
        limits.idleTimeout = std::chrono::seconds(30);
        limits.requestTimeout = std::chrono::seconds(30);
        limits.connections = connections;
        limits.connectionsPerAddress = perAddress;
        limits.serverThreads = 2;
        return limits;
    }

    void start(unsigned connections, unsigned perAddress = 0) {
        listener_ = std::make_unique<HttpListener>(
            HttpListener::Family::ipv4, limits(connections, perAddress ? perAddress : connections),
            [this](HttpRequest request, HttpResponder respond) {
                if (request.path == "/hold") {
                    std::lock_guard lock(mutex_);
                    held_.push_back(std::move(respond));
                    return;
                }
                respond(HttpAnswer{200, "page", "text/plain"});
            });
        ASSERT_TRUE(listener_->bind(0));
        ASSERT_TRUE(listener_->startServing());
    }

    void TearDown() override {
        for (const int fd : open_) {
            ::close(fd);
        }
        listener_.reset();
    }

    int openIdle(const std::string& address) {
        const int fd = connectFrom(address, listener_->port());
        EXPECT_GE(fd, 0) << address;
        open_.push_back(fd);
        // Apart in time, so that which waited longest is plain.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return fd;
    }

    std::size_t heldCount() {
        std::lock_guard lock(mutex_);
        return held_.size();
    }

    // Waits until `count` requests are held (generous: they are all sent already).
    bool waitForHeld(std::size_t count) {
        const auto start = Steady::now();
        while (heldCount() < count) {
            if (Steady::now() - start > std::chrono::seconds(10)) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    std::optional<HttpTestReply> page(const std::string& from) {
        return exchangeOn(connectFrom(from, listener_->port()), makeRequest("GET", "/"));
    }

    std::unique_ptr<HttpListener> listener_;
    std::mutex mutex_;
    std::vector<HttpResponder> held_;
    std::vector<int> open_;
};

// Settles the server's handling of the connections just made.
void settle() {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

TEST_F(HttpListenerTest, AFullListenerPushesOutTheLongestWaitingConnectionOfTheBusiestAddress) {
    start(8);
    std::vector<int> a;
    std::vector<int> b;
    for (int i = 0; i < 5; ++i) {
        a.push_back(openIdle("127.0.0.11"));
    }
    for (int i = 0; i < 3; ++i) {
        b.push_back(openIdle("127.0.0.12"));
    }
    // At the limit: nobody is pushed out.
    settle();
    for (const int fd : open_) {
        EXPECT_FALSE(closedByServer(fd));
    }

    // Just past it: the newcomer is served, and the first connection of the address holding
    // the most slots makes room.
    const auto reply = page("127.0.0.13");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    settle();
    EXPECT_TRUE(closedByServer(a[0]));
    for (std::size_t i = 1; i < a.size(); ++i) {
        EXPECT_FALSE(closedByServer(a[i])) << i;
    }
    for (const int fd : b) {
        EXPECT_FALSE(closedByServer(fd));
    }

    // Both addresses hold four now: the one that waited longest of all goes.
    b.push_back(openIdle("127.0.0.12"));
    settle();
    EXPECT_FALSE(closedByServer(a[1]));
    const auto second = page("127.0.0.14");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->status, 200);
    settle();
    EXPECT_TRUE(closedByServer(a[1]));
    for (const int fd : b) {
        EXPECT_FALSE(closedByServer(fd));
    }
}

TEST_F(HttpListenerTest, AnAddressHoldsNoMoreThanItsShare) {
    start(16, 4);
    std::vector<int> held;
    for (int i = 0; i < 4; ++i) {
        held.push_back(openIdle("127.0.0.21"));
    }
    settle();
    for (const int fd : held) {
        EXPECT_FALSE(closedByServer(fd));
    }
    const int beyond = openIdle("127.0.0.21");
    settle();
    EXPECT_TRUE(closedByServer(beyond));
    for (const int fd : held) {
        EXPECT_FALSE(closedByServer(fd));
    }
    const auto reply = page("127.0.0.22");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
}

TEST_F(HttpListenerTest, NewcomersAreServedWhileManyAddressesCrowdEverySlot) {
    start(8);
    // Ten addresses, five connections each: far more contenders than slots and threads, some
    // of them sending half a request.
    for (int address = 0; address < 10; ++address) {
        for (int i = 0; i < 5; ++i) {
            const int fd = openIdle("127.0.1." + std::to_string(address + 1));
            if (i % 2) {
                ::send(fd, "GET / HTTP/1.1\r\nX-Slow: ", 24, MSG_NOSIGNAL);
            }
        }
    }
    settle();
    for (int probe = 0; probe < 10; ++probe) {
        const auto reply = page("127.0.2." + std::to_string(probe + 1));
        ASSERT_TRUE(reply) << "probe " << probe;
        EXPECT_EQ(reply->status, 200);
    }
}

TEST_F(HttpListenerTest, NewcomersAreServedWhileACrowdFromManyAddressesReconnectsAsItIsPushedOut) {
    start(8);
    // Twenty addresses, two connections each, every one beginning a request and opened again as
    // soon as it is closed: the slots change hands all the time, and the connections pushed out
    // must be let go of, or no room is left for anybody.
    struct Member {
        std::string address;
        int fd = -1;
    };
    std::vector<Member> crowd;
    for (int address = 0; address < 20; ++address) {
        for (int i = 0; i < 2; ++i) {
            crowd.push_back({"127.0.6." + std::to_string(address + 1)});
        }
    }
    const std::string begun = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
    for (int round = 0; round < 30; ++round) {
        for (Member& member : crowd) {
            if (member.fd >= 0 && !closedByServer(member.fd)) {
                ::send(member.fd, "a", 1, MSG_NOSIGNAL);
                continue;
            }
            if (member.fd >= 0) {
                ::close(member.fd);
            }
            member.fd = connectFrom(member.address, listener_->port());
            ::send(member.fd, begun.data(), begun.size(), MSG_NOSIGNAL);
        }
        const auto reply = page("127.0.7." + std::to_string(round + 1));
        ASSERT_TRUE(reply) << "round " << round;
        EXPECT_EQ(reply->status, 200);
    }
    for (const Member& member : crowd) {
        ::close(member.fd);
    }
}

TEST_F(HttpListenerTest, AConnectionOnWhichNothingComesBeforeItsFirstLineIsClosedAtTheIdleTimeOut) {
    HttpLimits idle = limits(8, 8);
    idle.idleTimeout = std::chrono::seconds(2);
    listener_ = std::make_unique<HttpListener>(HttpListener::Family::ipv4, idle);
    ASSERT_TRUE(listener_->bind(0));
    ASSERT_TRUE(listener_->startServing());
    const int silent = openIdle("127.0.9.1");
    // One whose method comes a byte at a time, more often than the time-out, stays open.
    const int moving = openIdle("127.0.9.2");
    for (int i = 0; i < 12; ++i) {
        ::send(moving, "G", 1, MSG_NOSIGNAL);
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    EXPECT_FALSE(closedByServer(moving));
    // Long before its request deadline.
    pollfd entry{silent, POLLIN | POLLRDHUP, 0};
    ASSERT_EQ(::poll(&entry, 1, 10'000), 1);
    EXPECT_TRUE(closedByServer(silent));
}

TEST_F(HttpListenerTest, LaterAnswersHoldNeitherThreadsNorSlotsOfWaitingConnections) {
    start(8);
    // More requests waiting for their answers than the listener has threads.
    std::vector<std::future<std::optional<HttpTestReply>>> waiting;
    for (int i = 0; i < 6; ++i) {
        waiting.push_back(std::async(std::launch::async, [this, i] {
            return exchangeOn(connectFrom("127.0.3." + std::to_string(i + 1), listener_->port()),
                              makeRequest("GET", "/hold"));
        }));
    }
    ASSERT_TRUE(waitForHeld(6));
    // The threads serve others meanwhile; two slots are left and the newcomers take turns.
    for (int i = 0; i < 4; ++i) {
        const auto reply = page("127.0.4.1");
        ASSERT_TRUE(reply) << i;
        EXPECT_EQ(reply->status, 200);
    }
    // Connections that only wait push none of the waiting requests out.
    for (int i = 0; i < 4; ++i) {
        openIdle("127.0.4.2");
    }
    settle();
    // Answered from another thread, each on its own connection.
    std::thread([this] {
        std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i < held_.size(); ++i) {
            held_[i](HttpAnswer{200, "later", "text/plain"});
        }
    }).join();
    for (std::size_t i = 0; i < waiting.size(); ++i) {
        const auto reply = waiting[i].get();
        ASSERT_TRUE(reply) << i;
        EXPECT_EQ(reply->status, 200);
        EXPECT_EQ(reply->body, "later");
    }
}

TEST_F(HttpListenerTest, WhenEverySlotCarriesARequestBeingAnsweredANewcomerIsTurnedAway) {
    start(4);
    std::vector<std::future<std::optional<HttpTestReply>>> waiting;
    for (int i = 0; i < 4; ++i) {
        waiting.push_back(std::async(std::launch::async, [this, i] {
            return exchangeOn(connectFrom("127.0.5." + std::to_string(i + 1), listener_->port()),
                              makeRequest("GET", "/hold"));
        }));
    }
    ASSERT_TRUE(waitForHeld(4));
    EXPECT_FALSE(page("127.0.5.9"));
    // Stopping answers those still waiting.
    listener_->stopListening();
    for (auto& reply : waiting) {
        const auto answer = reply.get();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 503);
    }
    // An answer after the stop goes nowhere.
    std::lock_guard lock(mutex_);
    held_.front()(HttpAnswer::empty(200));
}

// Waits until `done` holds (generous: what it waits for is already sent).
template <typename Condition>
bool eventually(Condition done) {
    const auto start = Steady::now();
    while (!done()) {
        if (Steady::now() - start > std::chrono::seconds(10)) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A listening socket on 127.0.0.1 as the listener makes one, and its port.
std::pair<int, std::uint16_t> listenOnLoopback() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(fd, 64) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return {-1, 0};
    }
    return {fd, ntohs(address.sin_port)};
}

TEST(HttpRequestLineGateTest, ARequestThatFindsTheLibraryFullWaitsUntilAConnectionEndsThere) {
    const auto [listening, port] = listenOnLoopback();
    ASSERT_GE(listening, 0);
    ConnectionSlots connectionSlots(16, 16);
    RequestDeadlines deadlines(std::chrono::seconds(30));
    std::mutex mutex;
    std::vector<int> handed;
    const auto handedCount = [&] {
        std::lock_guard lock(mutex);
        return handed.size();
    };
    // Stands in for the server library, which has room for two connections.
    auto gate =
        RequestLineGate::create(listening, connectionSlots, deadlines, 2, std::chrono::seconds(30),
                                [&](int socket, const sockaddr*, socklen_t) {
                                    std::lock_guard lock(mutex);
                                    handed.push_back(socket);
                                    return true;
                                });
    ASSERT_NE(gate, nullptr);
    ASSERT_TRUE(gate->start());
    std::vector<int> clients;
    const std::string request = makeRequest("GET", "/");
    for (int i = 0; i < 3; ++i) {
        clients.push_back(connectFrom("127.0.8." + std::to_string(i + 1), port));
        ASSERT_GE(clients.back(), 0);
        ::send(clients.back(), request.data(), request.size(), MSG_NOSIGNAL);
        // One at a time, so that the order they are handed on in is plain.
        if (i < 2) {
            ASSERT_TRUE(eventually([&] { return handedCount() == std::size_t(i) + 1; })) << i;
        }
    }
    // At the library's room: the third waits, its slot kept.
    settle();
    EXPECT_EQ(handedCount(), 2u);
    EXPECT_EQ(connectionSlots.taken(), 1u);
    EXPECT_FALSE(closedByServer(clients[2]));
    // Taken up by the library: still counted.
    const int first = handed[0];
    EXPECT_TRUE(gate->startedInLibrary(first).has_value());
    settle();
    EXPECT_EQ(handedCount(), 2u);
    // Ended there: room for the one waiting.
    gate->endedInLibrary();
    ASSERT_TRUE(eventually([&] { return handedCount() == 3u; }));
    EXPECT_EQ(connectionSlots.taken(), 0u);
    // A socket the gate did not hand on.
    EXPECT_FALSE(gate->startedInLibrary(-1).has_value());
    gate->stop();
    for (const int fd : handed) {
        ::close(fd);
    }
    for (const int fd : clients) {
        ::close(fd);
    }
    ::close(listening);
}

}  // namespace
}  // namespace tolvane::remote::testing
