#include <gmock/gmock.h>
#include <sys/resource.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <future>
#include <thread>

#include "BigShowRequest.h"
#include "DatagramWitnesses.h"
#include "ForgedFlood.h"
#include "PlayerFixture.h"
#include "ProcessStats.h"
#include "base/coding/Json.h"
#include "remote/HttpTestClient.h"
#include "remote/RecordBomb.h"
#include "wire/LargeShow.h"

// The player's web page and reset commands, as someone at the venue uses them from a browser.

namespace tolvane::e2e {
namespace {

using namespace std::chrono_literals;
using remote::testing::exchangeRaw;
using remote::testing::Loopback;
using remote::testing::makeRequest;
using ::testing::HasSubstr;

class HttpTest : public PlayerFixture {
  protected:
    // Starts the player and gives both outputs a controller's state, which the player keeps
    // for the resume.
    void startWithStoredStates() {
        ASSERT_EQ(startPlayer(), "");
        const auto info = scanForBothOutputs();
        ASSERT_TRUE(info) << "no announcement listed two presenting outputs";
        ASSERT_TRUE(muteBothOutputs(*info)) << "the outputs did not take the controller's state";
        ASSERT_TRUE(waitUntil([&] { return storedPlayerStateCount() == 2; }))
            << storedPlayerStateCount() << " stored player states, not one per output";
    }
};

// The section of the page about the output shown as `name`; empty when there is none.
std::string outputSection(const std::string& page, const std::string& name) {
    const auto start = page.find("<h2>" + name + "</h2>");
    if (start == std::string::npos) {
        return {};
    }
    return page.substr(start, page.find("</table>", start) - start);
}

TEST_F(HttpTest, TheStatusPageListsBothOutputs) {
    ASSERT_EQ(startPlayer(), "");
    const auto info = scanForBothOutputs();
    ASSERT_TRUE(info) << "no announcement listed two presenting outputs";

    // The page shows what the player last published, which may trail the announcement by a
    // moment; a visitor reloads.
    const auto showsBothScreens = [&](Loopback loopback) {
        const auto reply = exchangeRaw(loopback, kHttpPort, makeRequest("GET", "/"));
        if (!reply) {
            return false;
        }
        bool both = reply->status == 200;
        for (const auto& [output, screen] : info->screens) {
            // Its monitor's size and a measured refresh rate.
            const std::string section = outputSection(reply->body, screen.name.value_or("?"));
            both = both && section.find("<td>1920\u00d71080") != std::string::npos &&
                   section.find(" Hz") != std::string::npos &&
                   section.find("<td>0.00 Hz") == std::string::npos &&
                   section.find("<td>? Hz") == std::string::npos;
        }
        return both;
    };
    ASSERT_TRUE(waitUntil([&] { return showsBothScreens(Loopback::ipv4); }))
        << "the page never showed both outputs with their monitors' size and refresh rate";
    EXPECT_TRUE(showsBothScreens(Loopback::ipv6));

    const auto reply = exchangeRaw(Loopback::ipv4, kHttpPort, makeRequest("GET", "/"));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->header("Content-Type"), "text/html");
    EXPECT_THAT(reply->body, HasSubstr("<h1>" + info->name + "</h1>"));
}

TEST_F(HttpTest, ResetAnswersSuccessAndForgetsTheStoredShows) {
    ASSERT_NO_FATAL_FAILURE(startWithStoredStates());

    const auto reply = exchangeRaw(Loopback::ipv4, kHttpPort, makeRequest("POST", "/api/reset"));
    ASSERT_TRUE(reply) << "no answer on the HTTP port";
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->header("Content-Type"), "application/json");
    const auto answer = base::coding::parseJson(reply->body);
    ASSERT_TRUE(answer) << reply->body;
    const auto expected = base::coding::parseJson(R"({"success": true})");
    EXPECT_EQ(*answer, *expected) << reply->body;

    EXPECT_TRUE(waitUntil([&] { return storedPlayerStateCount() == 0; }))
        << "the stored player states outlived the reset";
    EXPECT_TRUE(scanForBothOutputs()) << "the outputs did not come back from the reset";
}

TEST_F(HttpTest, APageFromARenamedAddressCannotResetThePlayer) {
    ASSERT_NO_FATAL_FAILURE(startWithStoredStates());

    // A browser on a page of rebound.example, whose address the attacker turned to the player
    // after the page loaded: Host and Origin agree, and both are the attacker's name.
    const std::string site = "rebound.example:" + std::to_string(kHttpPort);
    for (const char* target : {"/api/reset", "/api/emptycache"}) {
        const auto reply = exchangeRaw(
            Loopback::ipv4, kHttpPort,
            std::string("POST ") + target + " HTTP/1.1\r\nHost: " + site + "\r\nOrigin: http://" +
                site + "\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
        ASSERT_TRUE(reply) << "no answer on the HTTP port";
        EXPECT_EQ(reply->status, 403) << target;
    }
    // Anything the refused requests had queued would have run before the player handles a
    // scan sent after them.
    discardReceived();
    ASSERT_TRUE(scanForBothOutputs());
    EXPECT_EQ(storedPlayerStateCount(), 2u) << "the stored states went";

    // The same command naming the player by its address is obeyed.
    const auto reply = exchangeRaw(Loopback::ipv4, kHttpPort, makeRequest("POST", "/api/reset"));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_TRUE(waitUntil([&] { return storedPlayerStateCount() == 0; }));
}

TEST_F(HttpTest, TheStatusPageStaysAvailableWhileOneAddressHoldsThousandsOfConnections) {
    constexpr int kIdle = 2000;
    constexpr int kSlow = 500;
    constexpr int kRounds = 20;
    // The player inherits the limit; it needs no more than its connection limits.
    rlimit files{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
    const rlim_t needed = kIdle + kSlow + 1024;
    if (files.rlim_cur < needed) {
        ASSERT_GE(files.rlim_max, needed) << "the descriptor limit is too low for this test";
        files.rlim_cur = needed;
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &files), 0);
    }
    ASSERT_EQ(startPlayer(), "");
    ASSERT_TRUE(scanForBothOutputs()) << "no announcement listed two presenting outputs";
    ASSERT_TRUE(waitUntil([&] {
        const auto reply = exchangeRaw(Loopback::ipv4Neighbour, kHttpPort, makeRequest("GET", "/"));
        return reply && reply->status == 200;
    }));
    const auto threadsBefore = threadCount(player_.pid());
    const auto residentBefore = residentKiB(player_.pid());
    ASSERT_TRUE(threadsBefore && residentBefore);

    auto attack = std::make_unique<remote::testing::ConnectionCrowd>();
    ASSERT_TRUE(attack->open(Loopback::ipv4, kHttpPort, kIdle, kSlow));

    std::vector<double> latencies;
    long threadsDuring = 0;
    long residentDuring = 0;
    for (int round = 0; round < kRounds; ++round) {
        attack->trickle();
        const auto asked = std::chrono::steady_clock::now();
        const auto reply = exchangeRaw(Loopback::ipv4Neighbour, kHttpPort, makeRequest("GET", "/"));
        latencies.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count());
        ASSERT_TRUE(reply) << "round " << round << ": no answer while the attack held";
        EXPECT_EQ(reply->status, 200);
        threadsDuring = std::max(threadsDuring, threadCount(player_.pid()).value_or(0));
        residentDuring = std::max(residentDuring, residentKiB(player_.pid()).value_or(0));
    }
    const auto held = static_cast<long>(attack->size() - attack->closedByServer());
    attack.reset();

    std::sort(latencies.begin(), latencies.end());
    std::printf(
        "player with %d idle and %d slow connections from one address (%ld still held): status "
        "page from another address in %.2f ms (median), %.2f ms (slowest of %d); threads %ld "
        "before, %ld during; resident %.1f MiB before, %.1f MiB during\n",
        kIdle, kSlow, held, latencies[latencies.size() / 2] * 1000.0, latencies.back() * 1000.0,
        kRounds, *threadsBefore, threadsDuring, static_cast<double>(*residentBefore) / 1024,
        static_cast<double>(residentDuring) / 1024);
    RecordProperty("medianMicroseconds", static_cast<int>(latencies[latencies.size() / 2] * 1e6));
    RecordProperty("slowestMicroseconds", static_cast<int>(latencies.back() * 1e6));
    // (The player's own threads come and go with its work (a decoder, a sound stream, a
    // memory release), a few at a time; the HTTP server adds none, where a thread per
    // connection would add thousands. The player grew by 17 to 38 MiB under this attack, most
    // of it in the shared-memory images it draws through and in thread arenas, where the
    // server alone, measured in-process by the remote tests, stays flat; the bound catches
    // growth with the number of connections.)
    EXPECT_LE(threadsDuring, *threadsBefore + 8);
    if (kSanitizerBuild) {
        GTEST_SKIP() << "resident memory is checked in an optimised build";
    }
    EXPECT_LE(residentDuring, *residentBefore + 64 * 1024);
}

// What a client that sends its request piece by piece got.
struct PacedSend {
    std::string received;
    bool cutOff = false;  // the player closed the connection before the request was all sent
    double seconds = 0;   // from the first byte to the end of the connection
};

// Sends `request` from `from` to `port` in pieces of `piece` bytes, one each `pause`, until it is
// all sent or the player closes the connection; then reads what comes until the player closes it.
PacedSend sendPaced(const std::string& from, std::uint16_t port, const std::string& request,
                    std::size_t piece, std::chrono::milliseconds pause) {
    PacedSend outcome;
    const int fd = remote::testing::connectFrom(from, port);
    if (fd < 0) {
        return outcome;
    }
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t at = 0; at < request.size(); at += piece) {
        const std::string part = request.substr(at, piece);
        ::send(fd, part.data(), part.size(), MSG_NOSIGNAL);
        if (remote::testing::closedByServer(fd)) {
            outcome.cutOff = at + piece < request.size();
            break;
        }
        std::this_thread::sleep_for(pause);
    }
    outcome.received = remote::testing::readUntilClosed(fd, 20);
    outcome.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ::close(fd);
    return outcome;
}

TEST_F(HttpTest, ALargeShowOnASlowLinkIsTakenWhileTricklingClientsAreCutOff) {
    ASSERT_EQ(startPlayer(), "");
    ASSERT_TRUE(scanForBothOutputs()) << "no announcement listed two presenting outputs";
    // 2.9 MB at about 250 KB/s: longer than the player gives a request's head.
    const std::string show = "null" + std::string(2'900'000 - 4, ' ');
    const std::string command =
        makeRequest("POST", "/Gquorlin/scan", "Content-Type: application/json\r\n", show);
    auto slowLink = std::async(std::launch::async, [&] {
        return sendPaced("127.7.0.1", kHttpPort, command, 25'000, 100ms);
    });
    // The same body at 1 KiB/s, and a head at a byte a second.
    auto tricklingBody = std::async(
        std::launch::async, [&] { return sendPaced("127.7.0.2", kHttpPort, command, 100, 100ms); });
    auto tricklingHead = std::async(std::launch::async, [&] {
        return sendPaced("127.7.0.3", kHttpPort,
                         "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + std::string(100, 's'), 1,
                         1000ms);
    });

    const PacedSend taken = slowLink.get();
    const auto takenReply = remote::testing::parseReply(taken.received);
    ASSERT_TRUE(takenReply) << "no answer after " << taken.seconds << " s";
    EXPECT_EQ(takenReply->status, 200);
    EXPECT_FALSE(taken.cutOff);

    const PacedSend body = tricklingBody.get();
    EXPECT_TRUE(body.cutOff) << "the trickled body was taken whole";
    const auto bodyReply = remote::testing::parseReply(body.received);
    ASSERT_TRUE(bodyReply) << "cut off without an answer after " << body.seconds << " s";
    EXPECT_EQ(bodyReply->status, 408);

    const PacedSend head = tricklingHead.get();
    EXPECT_TRUE(head.cutOff) << "the trickled head was taken whole";
    std::printf(
        "a 2.9 MB command at about 250 KB/s answered after %.1f s; a body at 1 KiB/s cut "
        "off after %.1f s, a head at a byte a second after %.1f s\n",
        taken.seconds, body.seconds, head.seconds);
}

TEST_F(HttpTest, ALargeShowIsTakenAndAppliedWhileTwoHundredAddressesSendCostlyStates) {
    // The HTTP route is there for shows too large for a datagram; strangers' datagrams that
    // fill their share of the decode queue leave it the room such a show needs.
    constexpr int kSlides = 70000;
    ASSERT_EQ(startPlayer(), "");
    const auto info = scanForBothOutputs();
    ASSERT_TRUE(info) << "no announcement listed two presenting outputs";
    ASSERT_TRUE(muteBothOutputs(*info)) << "the outputs did not take the controller's state";
    const std::string body = stateUpdateBody(wire::testing::blankLayerShow(kSlides));
    ForgedFlood flood(2, 200, 40000, remote::testing::emptyLayersBomb(), kControlPort);
    // Long enough for the strangers' datagrams to fill their share.
    std::this_thread::sleep_for(3s);
    const auto reply = postStateUpdate(kHttpPort, body);
    ASSERT_TRUE(reply) << "no answer";
    EXPECT_EQ(reply->status, 200) << reply->body;
    EXPECT_TRUE(scanForAnnouncement(
        [](const state::GNodeInfo& announced) { return showsSlide(announced, "Mac", kSlides); },
        180s))
        << "the show never came up";
    flood.stop();
    EXPECT_TRUE(player_.isRunning()) << "the player ended";
}

TEST_F(HttpTest, ScansAndAServedControllersStatesGoThroughWhileALargeShowWaitsForAnother) {
    // Two shows, each larger than all the room datagrams have to wait in, POSTed at once from
    // the controller's address: while the second waits for the first to be read, a newcomer's
    // scans are answered and a served controller's states are shown, none of them dropped.
    constexpr int kSlides = 120000;
    ASSERT_EQ(startPlayer(), "");
    const auto info = scanForBothOutputs();
    ASSERT_TRUE(info) << "no announcement listed two presenting outputs";
    std::string other;
    for (const auto& [output, screen] : info->screens) {
        other = output == "Mac" ? other : output;
    }
    SlidesSeen seen;
    ServedControllerStates served("127.0.0.4", kControlPort, info->guid, other, seen);
    ASSERT_TRUE(served.ready()) << "the second controller's first state was not shown";
    remote::testing::TestController newcomer("127.0.0.3");
    newcomer.aimAt(kControlPort);
    const std::string first = stateUpdateBody(wire::testing::blankLayerShow(kSlides));
    const std::string second = stateUpdateBody(wire::testing::blankLayerShow(kSlides - 1));
    ASSERT_GT(second.size(), std::size_t{16} << 20);

    auto firstReply =
        std::async(std::launch::async, [&] { return postStateUpdate(kHttpPort, first); });
    std::this_thread::sleep_for(300ms);
    auto secondReply =
        std::async(std::launch::async, [&] { return postStateUpdate(kHttpPort, second); });
    // At least one round, and its scan answered while the second show still waited: a round
    // that begins once both shows are in shows nothing of the wait.
    int round = 0;
    bool answeredWhileWaiting = false;
    do {
        ++round;
        ASSERT_TRUE(scanOnce(newcomer, tolvane::testing::kLoadedMachineWait))
            << "scan " << round << " was not answered";
        answeredWhileWaiting = answeredWhileWaiting ||
                               secondReply.wait_for(0ms) != std::future_status::ready;
        ASSERT_TRUE(served.setAndWait(round, tolvane::testing::kLoadedMachineWait))
            << "state " << round << " was not shown";
    } while (secondReply.wait_for(100ms) != std::future_status::ready);
    EXPECT_TRUE(answeredWhileWaiting) << "no scan was answered while the second show waited";
    const auto firstAnswer = firstReply.get();
    const auto secondAnswer = secondReply.get();
    ASSERT_TRUE(firstAnswer && secondAnswer) << "a show got no answer";
    EXPECT_EQ(firstAnswer->status, 200);
    EXPECT_EQ(secondAnswer->status, 200);
    EXPECT_TRUE(scanForAnnouncement(
        [](const state::GNodeInfo& announced) { return showsSlide(announced, "Mac", kSlides - 1); },
        180s))
        << "the second show never came up";
    EXPECT_TRUE(player_.isRunning()) << "the player ended";
}

}  // namespace
}  // namespace tolvane::e2e
