#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "PlayerFixture.h"
#include "ProcessStats.h"
#include "remote/HttpTestClient.h"
#include "wire/compression/BufferCodec.h"

// What hostile crowds of HTTP clients on the LAN cost the player: the status page from a fresh
// address while hundreds of addresses hold idle or slowly trickling connections, while
// heavy compressed bodies decode, and while sixteen addresses each send a whole large body
// (with how long each waits for its status line); with the player's memory against its idle
// memory. Figures
// for the record (`make bench-http`): the machine that runs the tests is shared, so they are
// not judged here.

namespace tolvane::e2e {
namespace {

using namespace std::chrono_literals;
using remote::testing::connectFrom;
using remote::testing::exchangeOn;
using remote::testing::makeRequest;
using Steady = std::chrono::steady_clock;

constexpr auto kProbeLimit = 2s;
// The player's HTTP port in these runs (PlayerFixture::kHttpPort).
constexpr std::uint16_t kPort = 45288;

class HttpCrowdBench : public PlayerFixture {
  protected:
    static_assert(kPort == kHttpPort);

    void SetUp() override {
        if (std::getenv("TOLVANE_HTTP_BENCH") == nullptr) {
            GTEST_SKIP() << "a figure for the record: make bench-http";
        }
        rlimit files{};
        ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
        files.rlim_cur = std::max<rlim_t>(files.rlim_cur, std::min<rlim_t>(files.rlim_max, 16384));
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &files), 0);
        PlayerFixture::SetUp();
        ASSERT_EQ(startPlayer(), "");
        ASSERT_TRUE(scanForBothOutputs()) << "no announcement listed two presenting outputs";
    }

    // The status page from a fresh address: seconds to the answer, kProbeLimit when none came
    // in that time.
    double probe(int round) {
        const int fd = connectFrom("127.3.0." + std::to_string(round % 250 + 1), kHttpPort);
        const auto asked = Steady::now();
        if (fd < 0) {
            return std::chrono::duration<double>(kProbeLimit).count();
        }
        const std::string request = makeRequest("GET", "/");
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        pollfd entry{fd, POLLIN, 0};
        const bool answered =
            ::poll(&entry, 1, static_cast<int>(std::chrono::milliseconds(kProbeLimit).count())) > 0;
        char first[16] = {};
        const bool ok = answered && ::recv(fd, first, sizeof first - 1, 0) > 0 &&
                        std::string(first).rfind("HTTP/1.1 200", 0) == 0;
        ::close(fd);
        return ok ? std::chrono::duration<double>(Steady::now() - asked).count()
                  : std::chrono::duration<double>(kProbeLimit).count();
    }

    void runCrowd(const char* what, int perAddress, bool slow);
    void sixteenBodiesAtOnce(const char* what, const std::string& body,
                             const std::string& contentType);

    static void report(const char* what, std::vector<double> latencies) {
        std::printf("  probes over 50 ms (round: ms):");
        for (std::size_t i = 0; i < latencies.size(); ++i) {
            if (latencies[i] > 0.05) {
                std::printf(" %zu: %.0f", i, latencies[i] * 1000);
            }
        }
        std::printf("\n");
        const auto timedOut = std::count_if(latencies.begin(), latencies.end(), [](double s) {
            return s >= std::chrono::duration<double>(kProbeLimit).count();
        });
        std::sort(latencies.begin(), latencies.end());
        std::printf(
            "%s: %zu probes of the status page from fresh addresses: median %.2f ms, "
            "slowest %.2f ms, %ld without an answer within %lld s\n",
            what, latencies.size(), latencies[latencies.size() / 2] * 1000, latencies.back() * 1000,
            static_cast<long>(timedOut), static_cast<long long>(kProbeLimit.count()));
    }
};

// Connections held from many addresses, opened again as the player closes them; slow ones
// send one more byte of their header at each trickle().
class Crowd {
  public:
    Crowd(int addresses, int perAddress, bool slow) : slow_(slow) {
        for (int a = 0; a < addresses; ++a) {
            for (int i = 0; i < perAddress; ++i) {
                members_.push_back(
                    {"127.2." + std::to_string(a / 250) + "." + std::to_string(a % 250 + 1), -1});
            }
        }
    }
    ~Crowd() {
        for (auto& member : members_) {
            if (member.fd >= 0) {
                ::close(member.fd);
            }
        }
    }
    // Opens every connection that is not open; the number opened.
    int fill() {
        int opened = 0;
        for (auto& member : members_) {
            if (member.fd >= 0) {
                pollfd entry{member.fd, POLLIN | POLLRDHUP, 0};
                if (::poll(&entry, 1, 0) == 0) {
                    continue;
                }
                ::close(member.fd);
            }
            member.fd = connectFrom(member.address, kPort);
            if (member.fd >= 0 && slow_) {
                const std::string start = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
                ::send(member.fd, start.data(), start.size(), MSG_NOSIGNAL);
            }
            opened += member.fd >= 0;
        }
        return opened;
    }
    void trickle() {
        for (auto& member : members_) {
            if (member.fd >= 0) {
                ::send(member.fd, "a", 1, MSG_NOSIGNAL);
            }
        }
    }

  private:
    struct Member {
        std::string address;
        int fd;
    };
    const bool slow_;
    std::vector<Member> members_;
};

// 20 s with the crowd's connections opened once and held, then 20 s with every connection the
// player closes opened again at once (at each probe).
void HttpCrowdBench::runCrowd(const char* what, int perAddress, bool slow) {
    Crowd crowd(200, perAddress, slow);
    for (const bool reopening : {false, true}) {
        std::vector<double> latencies;
        int opened = crowd.fill();
        const auto start = Steady::now();
        for (int round = 0; Steady::now() - start < 20s; ++round) {
            if (reopening) {
                opened += crowd.fill();
            }
            if (slow) {
                crowd.trickle();
            }
            latencies.push_back(probe(round));
            std::this_thread::sleep_for(250ms);
        }
        const std::string label =
            std::string(what) + (reopening ? ", reopened as closed" : ", held");
        std::printf("(%s: %d connections opened in all)\n", label.c_str(), opened);
        report(label.c_str(), latencies);
    }
}

TEST_F(HttpCrowdBench, IdleConnectionsFromTwoHundredAddresses) {
    runCrowd("2,000 idle connections from 200 addresses", 10, false);
}

TEST_F(HttpCrowdBench, SlowConnectionsFromTwoHundredAddresses) {
    runCrowd("600 slow connections from 200 addresses", 3, true);
}

// A set-state body of `items` small records, LZMA-compressed: small to send, costly to read.
std::string heavyBody(int items) {
    std::string list = "[";
    for (int i = 0; i < items; ++i) {
        list += i ? R"(,{"ids":{},"state":{}})" : R"({"ids":{},"state":{}})";
    }
    list += "]";
    const wire::Bytes document(list.begin(), list.end());
    wire::Bytes packed(document.size() + 1024);
    packed.resize(wire::encodeBuffer(packed, document, wire::Algorithm::lzma));
    return std::string(packed.begin(), packed.end());
}

TEST_F(HttpCrowdBench, FourHeavyBodiesDecodingAtOnce) {
    const int items = std::getenv("TOLVANE_HTTP_BENCH_ITEMS")
                          ? std::atoi(std::getenv("TOLVANE_HTTP_BENCH_ITEMS"))
                          : 1'000'000;
    const std::string body = heavyBody(items);
    std::this_thread::sleep_for(2s);
    const auto idle = residentKiB(player_.pid());
    ASSERT_TRUE(idle);
    std::vector<std::future<std::pair<int, double>>> posts;
    const auto start = Steady::now();
    for (int i = 0; i < 4; ++i) {
        posts.push_back(std::async(std::launch::async, [&body, i] {
            const auto asked = Steady::now();
            const int fd = connectFrom("127.4.0." + std::to_string(i + 1), kHttpPort);
            const std::string request =
                makeRequest("POST", "/Gquorlin/set-state",
                            "Content-Type: application/x-json+lzma\r\n", body, kHttpPort);
            ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
            // Longer than the 10 s within which every body is to be answered.
            const auto reply =
                remote::testing::parseReply(remote::testing::readUntilClosed(fd, 15));
            ::close(fd);
            return std::make_pair(reply ? reply->status : 0,
                                  std::chrono::duration<double>(Steady::now() - asked).count());
        }));
    }
    std::vector<double> latencies;
    long peak = *idle;
    for (int round = 0; Steady::now() - start < 15s; ++round) {
        latencies.push_back(probe(round));
        peak = std::max(peak, residentKiB(player_.pid()).value_or(0));
        std::this_thread::sleep_for(100ms);
    }
    std::printf("four %zu-byte LZMA bodies of %d records each, from four addresses:", body.size(),
                items);
    for (auto& post : posts) {
        const auto [status, seconds] = post.get();
        std::printf(" %d in %.2f s;", status, seconds);
    }
    std::printf("\n");
    const std::string log = playerLog();
    if (const auto at = log.find("Error processing"); at != std::string::npos) {
        std::printf("the player's reason: %s\n", log.substr(at, log.find('\n', at) - at).c_str());
    }
    report("heavy bodies", latencies);
    std::this_thread::sleep_for(10s);
    const auto after = residentKiB(player_.pid());
    ASSERT_TRUE(after) << "the player ended";
    std::printf(
        "resident %.1f MiB idle, %.1f MiB at the peak (%.2fx), %.1f MiB 10 s after the "
        "probes (%.2fx)\n",
        static_cast<double>(*idle) / 1024, static_cast<double>(peak) / 1024,
        static_cast<double>(peak) / static_cast<double>(*idle), static_cast<double>(*after) / 1024,
        static_cast<double>(*after) / static_cast<double>(*idle));
}

// 60 MB bodies (within the 64 MiB cap), one from each of `senders` addresses, each cut off by
// its client after 50 MB: what the player held for them while they arrived, and 10 s after.
void bodiesCutMidway(const PlayerProcess& player, int senders) {
    constexpr std::size_t kDeclared = 60'000'000;
    constexpr std::size_t kSent = 50'000'000;
    std::this_thread::sleep_for(2s);
    const auto idle = residentKiB(player.pid());
    ASSERT_TRUE(idle);
    const std::string chunk(1 << 20, ' ');
    std::vector<int> sockets;
    for (int i = 0; i < senders; ++i) {
        const int fd = connectFrom("127.5.0." + std::to_string(i + 1), kPort);
        ASSERT_GE(fd, 0);
        const std::string head =
            "POST /Gquorlin/set-state HTTP/1.1\r\nHost: 127.0.0.1\r\n"
            "Content-Type: application/json\r\nContent-Length: " +
            std::to_string(kDeclared) + "\r\n\r\n";
        ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
        sockets.push_back(fd);
    }
    long peak = *idle;
    for (std::size_t sent = 0; sent < kSent; sent += chunk.size()) {
        for (const int fd : sockets) {
            for (std::size_t at = 0; at < chunk.size();) {
                const auto n = ::send(fd, chunk.data() + at, chunk.size() - at, MSG_NOSIGNAL);
                if (n <= 0) {
                    break;
                }
                at += static_cast<std::size_t>(n);
            }
        }
        peak = std::max(peak, residentKiB(player.pid()).value_or(0));
    }
    std::this_thread::sleep_for(500ms);
    peak = std::max(peak, residentKiB(player.pid()).value_or(0));
    // How many bodies the player refused on the way (it answers those 503 at once).
    int refused = 0;
    for (const int fd : sockets) {
        char first[16] = {};
        refused += ::recv(fd, first, sizeof first - 1, MSG_DONTWAIT) > 0 &&
                   std::string(first).rfind("HTTP/1.1 503", 0) == 0;
        ::close(fd);
    }
    std::this_thread::sleep_for(10s);
    const auto after = residentKiB(player.pid());
    ASSERT_TRUE(after) << "the player ended";
    std::printf(
        "%d bodies cut after %zu of %zu bytes (%d refused on the way): resident %.1f MiB "
        "idle, %.1f MiB at the peak (%.2fx), %.1f MiB 10 s after the cut (%.2fx)\n",
        senders, kSent, kDeclared, refused, static_cast<double>(*idle) / 1024,
        static_cast<double>(peak) / 1024, static_cast<double>(peak) / static_cast<double>(*idle),
        static_cast<double>(*after) / 1024,
        static_cast<double>(*after) / static_cast<double>(*idle));
}

TEST_F(HttpCrowdBench, FourBodiesCutMidway) {
    bodiesCutMidway(player_, 4);
}

TEST_F(HttpCrowdBench, SixteenBodiesCutMidway) {
    bodiesCutMidway(player_, 16);
}

// How long a client of the crowds of bodies waits for its status line.
constexpr auto kAnswerLimit = 30s;

// Sixteen whole bodies at once, one from each of sixteen addresses, while the status page is
// asked for every 100 ms from a fresh address: how long the page took, and how long each
// client waited for its status line after its last byte (a refusal midway counts from the byte
// it stopped at).
void HttpCrowdBench::sixteenBodiesAtOnce(const char* what, const std::string& body,
                                         const std::string& contentType) {
    constexpr int kSenders = 16;
    // One request for all, made before the clock starts: sixteen copies made while the page is
    // asked for would hold up this process, not the player.
    const std::string request = makeRequest("POST", "/Gquorlin/set-state",
                                            "Content-Type: " + contentType + "\r\n", body, kPort);
    std::vector<std::future<std::pair<int, double>>> posts;
    for (int i = 0; i < kSenders; ++i) {
        posts.push_back(std::async(std::launch::async, [&request, i] {
            const int fd = connectFrom("127.6.0." + std::to_string(i + 1), kPort);
            for (std::size_t at = 0; fd >= 0 && at < request.size();) {
                const auto n = ::send(fd, request.data() + at, request.size() - at, MSG_NOSIGNAL);
                if (n <= 0) {
                    break;
                }
                at += static_cast<std::size_t>(n);
            }
            const auto lastByte = Steady::now();
            std::string received;
            while (fd >= 0 && received.find("\r\n") == std::string::npos) {
                pollfd entry{fd, POLLIN, 0};
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    kAnswerLimit - (Steady::now() - lastByte));
                char bytes[256];
                if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) <= 0) {
                    break;
                }
                const auto n = ::recv(fd, bytes, sizeof bytes, 0);
                if (n <= 0) {
                    break;
                }
                received.append(bytes, static_cast<std::size_t>(n));
            }
            const double waited = std::chrono::duration<double>(Steady::now() - lastByte).count();
            if (fd >= 0) {
                ::close(fd);
            }
            const bool answered = received.rfind("HTTP/1.1 ", 0) == 0 && received.size() >= 12;
            return std::make_pair(answered ? std::stoi(received.substr(9, 3)) : 0, waited);
        }));
    }
    std::vector<double> latencies;
    for (int round = 0;; ++round) {
        latencies.push_back(probe(round));
        const bool done = std::all_of(posts.begin(), posts.end(), [](auto& post) {
            return post.wait_for(0s) == std::future_status::ready;
        });
        if (done) {
            break;
        }
        std::this_thread::sleep_for(100ms);
    }
    std::printf("%s, %zu bytes each, from %d addresses: status after the last byte:", what,
                body.size(), kSenders);
    double longest = 0;
    int unanswered = 0;
    for (auto& post : posts) {
        const auto [status, seconds] = post.get();
        std::printf(" %d in %.2f s;", status, seconds);
        longest = std::max(longest, seconds);
        unanswered += status == 0;
    }
    std::printf("\n%s: longest wait for a status line %.2f s, %d without one within %lld s\n", what,
                longest, unanswered, static_cast<long long>(kAnswerLimit.count()));
    const auto over = std::count_if(latencies.begin(), latencies.end(),
                                    [](double seconds) { return seconds > 0.1; });
    std::printf("%s: %ld probes over 100 ms\n", what, static_cast<long>(over));
    report(what, latencies);
}

TEST_F(HttpCrowdBench, SixteenPlainBodiesAtOnce) {
    // A show's records, padded with blanks to just under the 64 MiB cap.
    std::string body = "[";
    for (int i = 0; i < 100'000; ++i) {
        body += i ? R"(,{"ids":{},"state":{}})" : R"({"ids":{},"state":{}})";
    }
    body += "]";
    body.resize(59u << 20, ' ');
    sixteenBodiesAtOnce("sixteen plain bodies", body, "application/json");
}

TEST_F(HttpCrowdBench, SixteenCompressedBodiesAtOnce) {
    sixteenBodiesAtOnce("sixteen LZMA bodies", heavyBody(1'000'000), "application/x-json+lzma");
}

}  // namespace
}  // namespace tolvane::e2e
