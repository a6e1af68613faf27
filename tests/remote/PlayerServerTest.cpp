/*
 * Drives a live server over loopback sockets on both IPv4 and IPv6, and checks four things. The
 * status page mirrors the last snapshot published on board_. Reset commands reply at once but run
 * only when queue_ is turned. Bodies, request heads, slow requests and idle connections are all
 * held to limits. Requests whose Host or Origin does not name the player are refused before any
 * work is queued. Most tests send a raw request, then inspect the reply along with
 * queue_.pendingCount() and node_->queuedMessageCount(). Loops drain queue_ and node_ after each
 * case so one case cannot leak work into the next. Stand-alone tests call the host-name matcher
 * and the page text helpers directly.
 */
#include <gmock/gmock.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

#include "HttpServerFixture.h"
#include "remote/http/OriginCheck.h"
#include "remote/http/StatusPage.h"

// The HTTP server: the status page from the published snapshot, the reset commands, and the
// limits that keep it standing against hostile clients.

namespace tolvane::remote::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Adds nothing: board_, queue_, resetting_, node_, identity_ and the send helpers all come from
// HttpServerFixture.
class PlayerServerTest : public HttpServerFixture {};

// A std::nullopt display stands for an output with no display data, which the page renders as "?
// Hz" with a blank Rendering cell.
OutputStatus output(std::string name, std::optional<OutputStatus::Display> display) {
    return OutputStatus{std::move(name), std::move(display)};
}

TEST_F(PlayerServerTest, StatusPageShowsThePublishedOutputsInNameOrder) {
    StatusSnapshot snapshot;
    // The name carries <, & and > so the checks below can see it escaped in both the title and the
    // heading.
    snapshot.computerName = "Studio <A&B>";
    // Published out of order on purpose; the page must list Studio, Studio#9, Studio#10, so the
    // numeric suffix is ordered by value and not by text.
    snapshot.outputs = {
        output("Studio#10", OutputStatus::Display{59.94, {1920, 1080}, "OpenGL", 7200, 3}),
        output("Studio", std::nullopt),
        output("Studio#9", OutputStatus::Display{50, {}, std::nullopt}),
    };
    board_.publish(snapshot);

    for (const auto loopback : {Loopback::ipv4, Loopback::ipv6}) {
        const auto reply = send(makeRequest("GET", "/"), loopback);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 200);
        EXPECT_EQ(reply->header("Content-Type"), "text/html");
        // Comparing the whole body with statusPage() for the same inputs ties the substring checks
        // below to exactly what that function produces.
        EXPECT_EQ(reply->body, statusPage(snapshot, identity_));

        const std::string& page = reply->body;
        EXPECT_THAT(page, HasSubstr("<title>Studio &lt;A&amp;B&gt; \u2014 Tolvane Player</title>"));
        EXPECT_THAT(page, HasSubstr("<h1>Studio &lt;A&amp;B&gt;</h1>"));
        EXPECT_THAT(page, HasSubstr("<h2>Studio</h2>\n<table>\n<tr>\n<th>Refresh Rate\n<td>? Hz"
                                    "\n<tr>\n<th>Rendering\n<td> \n</table>"));
        // The expected text is spelled out exactly, including the two spaces before the renderer
        // name, so any change to the layout shows up here.
        EXPECT_THAT(page, HasSubstr("<h2>Studio#10</h2>\n<table>\n<tr>\n<th>Refresh Rate\n"
                                    "<td>59.94 Hz\n<tr>\n<th>Rendering\n<td>1920\u00d71080  "
                                    "(OpenGL)\n<tr>\n<th>Presented Frames\n<td>7200\n<tr>\n"
                                    "<th>Missed Refreshes\n<td>3\n</table>"));
        EXPECT_THAT(page, HasSubstr("<td>50.00 Hz"));
        const auto first = page.find("<h2>Studio</h2>");
        const auto nine = page.find("<h2>Studio#9</h2>");
        const auto ten = page.find("<h2>Studio#10</h2>");
        EXPECT_LT(first, nine);
        EXPECT_LT(nine, ten);
        EXPECT_THAT(page, HasSubstr("<span title=\"7\">0.1.0</span>"));
    }

    // A newer snapshot replaces the old one.
    board_.publish(StatusSnapshot{"Booth", {output("Mac", std::nullopt)}});
    const auto reply = send(makeRequest("GET", "/"));
    ASSERT_TRUE(reply);
    EXPECT_THAT(reply->body, HasSubstr("<h1>Booth</h1>"));
    // Nothing of the earlier snapshot may survive, so publish replaces the snapshot rather than
    // merging into it.
    EXPECT_THAT(reply->body, Not(HasSubstr("Studio")));
}

// HEAD gets 200 with an empty body, while a POST with a body to the page path is refused with 400
// and no body.
TEST_F(PlayerServerTest, StatusPageMethods) {
    const auto head = send(makeRequest("HEAD", "/"));
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    EXPECT_EQ(head->body, "");
    const auto post = send(makeRequest("POST", "/", "", "x"));
    ASSERT_TRUE(post);
    EXPECT_EQ(post->status, 400);
    EXPECT_EQ(post->body, "");
}

TEST_F(PlayerServerTest, ResetCommandsAnswerAtOnceAndRunOnTheMainQueue) {
    // Each target is sent over a different family, so both families reach the command handling.
    for (const auto& [target, loopback] :
         {std::pair{"/api/reset", Loopback::ipv4}, std::pair{"/api/emptycache", Loopback::ipv6}}) {
        SCOPED_TRACE(target);
        // Cleared each round so ElementsAre sees only this round's calls.
        resetting_.calls.clear();
        const auto reply = send(makeRequest("POST", target), loopback);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 200);
        EXPECT_EQ(reply->body, R"({"success":true})");
        EXPECT_EQ(reply->header("Content-Type"), "application/json");
        // The reply has already arrived, yet nothing has run: the command was only posted to the
        // queue.
        EXPECT_TRUE(resetting_.calls.empty()) << "ran before the main queue turned";
        // Turns the queue on the test thread; both targets lead to reset followed by cleanCaches.
        queue_.runPending();
        EXPECT_THAT(resetting_.calls, ElementsAre("reset", "cleanCaches"));
    }

    for (const char* method : {"GET", "PUT", "DELETE"}) {
        const auto reply = send(makeRequest(method, "/api/reset"));
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 400);
        EXPECT_EQ(reply->body, "");
    }
    EXPECT_EQ(queue_.pendingCount(), 0u);
}

TEST_F(PlayerServerTest, BodyOverTheCapIsRefused) {
    // One byte past maxBodyBytes is enough for 413, and node_ stays empty, so the cap is applied
    // before the command reaches the node.
    const std::string body(testLimits().maxBodyBytes + 1, 'x');
    const auto reply =
        send(makeRequest("POST", "/Gquorlin/scan", "Content-Type: application/json\r\n", body));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 413);
    EXPECT_EQ(node_->queuedMessageCount(), 0u);
}

TEST_F(PlayerServerTest, PostFromAnotherSiteIsRefused) {
    // The accepted origin carries the port; the same address without it gets 403, so the port is
    // part of the match.
    const std::string self = "http://127.0.0.1:" + std::to_string(port());
    struct Case {
        std::string origin;
        int status;
    };
    for (const Case& c : {Case{"http://attacker.example", 403}, Case{"null", 403},
                          Case{"http://127.0.0.1", 403}, Case{self, 200}}) {
        SCOPED_TRACE(c.origin);
        const auto reply =
            send(makeRequest("POST", "/api/reset", "Origin: " + c.origin + "\r\n", "", port()));
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, c.status);
        if (c.status == 403) {
            EXPECT_EQ(reply->body, "");
            EXPECT_EQ(queue_.pendingCount(), 0u);
        }
        // Runs the reset queued by the accepted case so the next case's pendingCount check starts
        // from zero.
        queue_.runPending();
    }
    // Reading the page from another site's script is harmless.
    const auto page = send(makeRequest("GET", "/", "Origin: http://attacker.example\r\n"));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
}

// A body sent in chunks, each of at most `chunkSize` bytes, then the last chunk.
std::string chunked(const std::string& body, std::size_t chunkSize) {
    std::string encoded;
    // For "null" with chunkSize 2 this yields "2\r\nnu\r\n2\r\nll\r\n0\r\n\r\n"; an empty body
    // yields only the final zero chunk.
    for (std::size_t at = 0; at < body.size(); at += chunkSize) {
        const std::string chunk = body.substr(at, chunkSize);
        char size[32];
        // Chunk sizes are written in lowercase hex, so a 4096-byte chunk is announced as "1000".
        std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
        encoded += size + chunk + "\r\n";
    }
    return encoded + "0\r\n\r\n";
}

TEST_F(PlayerServerTest, EveryFormOfBodyIsHeldToTheCap) {
    // Completes a request line after the method and target; Connection: close lets each exchange
    // end with the server closing.
    const std::string head = "HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    const std::string json = "Content-Type: application/json\r\n";
    // 1 << 20 is 1,048,576 bytes; the 413 cases require it to exceed testLimits().maxBodyBytes.
    const std::string overCap(1 << 20, 'x');
    struct Case {
        std::string name;
        std::string request;
        int status;
        std::string body;
        std::size_t queued;
    };
    // queued is the node_ message count expected after each request. The megabyte sent as 256
    // chunks of 4096 is refused even though every chunk is small, so the cap applies to the
    // decoded total.
    const std::vector<Case> cases = {
        {"chunked, within the cap",
         "POST /Gquorlin/scan " + head + json + "Transfer-Encoding: chunked\r\n\r\n" +
             chunked("null", 2),
         200, "", 1},
        {"chunked, a megabyte",
         "POST /Gquorlin/scan " + head + json + "Transfer-Encoding: chunked\r\n\r\n" +
             chunked(overCap, 4096),
         413, "", 0},
        {"with a length, a megabyte", makeRequest("POST", "/Gquorlin/scan", json, overCap), 413, "",
         0},
        // Without a length there is no body: answered at once, not after a wait for one.
        {"no length, reset", "POST /api/reset " + head + "\r\n", 200, R"({"success":true})", 0},
        {"no length, command", "POST /Gquorlin/scan " + head + json + "\r\n", 400,
         R"({"error":"Unable to read command scan payload data."})", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto reply = send(c.request);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, c.status);
        EXPECT_EQ(reply->body, c.body);
        EXPECT_EQ(node_->queuedMessageCount(), c.queued);
        // Empties node_ and the queue so the next case's counts start from zero.
        node_->takeQueuedMessages();
        queue_.runPending();
    }
    // Still serving.
    const auto page = send(makeRequest("GET", "/"));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
}

TEST_F(PlayerServerTest, OversizedRequestHeadsAreRefused) {
    std::string manyHeaders;
    // 20000 lines of the form "X-i: a\r\n" add up to 228,890 bytes of small headers, testing the
    // count and total size rather than any single line.
    for (int i = 0; i < 20000; ++i) {
        manyHeaders += "X-" + std::to_string(i) + ": a\r\n";
    }
    struct Case {
        std::string name;
        std::string request;
    };
    for (const Case& c : {
             Case{"a megabyte header", makeRequest("POST", "/api/reset",
                                                   "X-Big: " + std::string(1 << 20, 'h') + "\r\n")},
             Case{"a megabyte path", makeRequest("POST", "/api/" + std::string(1 << 20, 'p'))},
             Case{"twenty thousand headers", makeRequest("POST", "/api/reset", manyHeaders)},
         }) {
        SCOPED_TRACE(c.name);
        const auto reply = send(c.request);
        ASSERT_TRUE(reply);
        // Any 4xx status is accepted; the exact refusal code is left open.
        EXPECT_GE(reply->status, 400);
        EXPECT_LT(reply->status, 500);
        EXPECT_EQ(queue_.pendingCount(), 0u);
    }
    const auto page = send(makeRequest("GET", "/"));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
}

TEST_F(PlayerServerTest, OnlyRequestsNamingThePlayerMayMakeItAct) {
    const std::string port = ":" + std::to_string(this->port());
    struct Case {
        std::string host;
        std::string origin;  // empty: none
        int status;
    };
    // Every case is sent to each of the four acting endpoints in turn.
    const std::vector<Case> cases = {
        // A page loaded from a name the attacker then pointed at the player.
        {"attacker.example" + port, "http://attacker.example" + port, 403},
        {"attacker.example", "", 403},
        {"127.0.0.1.attacker.example" + port, "", 403},
        {"booth-pc.attacker.example" + port, "", 403},
        {"localhost.attacker.example", "", 403},
        {"", "", 403},
        // The player's own names.
        {"127.0.0.1" + port, "http://127.0.0.1" + port, 200},
        {"10.0.0.7" + port, "", 200},
        {"[::1]" + port, "", 200},
        {"localhost" + port, "http://localhost" + port, 200},
        {"Booth-PC", "", 200},
        {"booth-pc.local" + port, "http://booth-pc.local" + port, 200},
    };
    const std::string stateUpdate = R"({"Mac":{"slideNumber":3}})";
    for (const Case& c : cases) {
        for (const auto& [target, body] : {std::pair<std::string, std::string>{"/api/reset", ""},
                                           {"/api/emptycache", ""},
                                           {"/Gquorlin/state-update", stateUpdate},
                                           {"/Gquorlin/set-state", "[]"}}) {
            SCOPED_TRACE(target + " with Host " + c.host + " and Origin " + c.origin);
            std::string headers = "Host: " + c.host +
                                  "\r\nConnection: close\r\n"
                                  "Content-Type: application/json\r\n"
                                  "Content-Length: " +
                                  std::to_string(body.size()) + "\r\n";
            if (!c.origin.empty()) {
                headers += "Origin: " + c.origin + "\r\n";
            }
            const auto reply = send("POST " + target + " HTTP/1.1\r\n" + headers + "\r\n" + body);
            ASSERT_TRUE(reply);
            if (c.status == 403) {
                EXPECT_EQ(reply->status, 403);
                EXPECT_EQ(reply->body, "");
                EXPECT_EQ(queue_.pendingCount(), 0u) << "a reset was queued";
                EXPECT_EQ(node_->queuedMessageCount(), 0u) << "a message was queued";
            } else {
                // Accepted cases only have to get past the Host check; what each endpoint then
                // does with its body is not checked here.
                EXPECT_NE(reply->status, 403);
            }
            // Drains whatever the accepted case queued so the next refused case can assert zero.
            queue_.runPending();
            node_->takeQueuedMessages();
        }
    }
    // Whoever may read the page.
    const auto page = send("GET / HTTP/1.1\r\nHost: attacker.example\r\nConnection: close\r\n\r\n");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
}

TEST(HostNames, WhatNamesThePlayer) {
    // The empty entry does not make an empty Host match, as the "" case below shows.
    const std::vector<std::string> own = {"Booth-PC", "Booth Left", ""};
    struct Case {
        std::string host;
        bool names;
    };
    for (const Case& c : std::vector<Case>{
             {"127.0.0.1", true},
             {"192.168.1.20:44188", true},
             {"[::1]", true},
             {"[fe80::1]:44188", true},
             {"LocalHost:80", true},
             {"booth-pc", true},
             {"BOOTH-PC.LOCAL", true},
             {"Booth Left", true},
             {"booth left.local:44188", true},
             {"::1", false},
             {"[::1", false},
             {"[::1]x", false},
             {"[::1]:", false},
             {"[not-an-address]", false},
             {"127.0.0.1:", false},
             {"127.0.0.1:port", false},
             {"127.0.0.1:123456", false},
             {"127.1", false},
             {":44188", false},
             {"", false},
             {".local", false},
             {"local", false},
             {"booth-pc.local.attacker.example", false},
             {"attacker.example", false},
             {"booth-pcx", false},
             {"xlocalhost", false},
         }) {
        // The host is streamed so a failure names the case that broke.
        EXPECT_EQ(namesThisPlayer(c.host, own), c.names) << c.host;
    }
}

TEST_F(PlayerServerTest, RequestTricklingInIsCutOffAtTheTimeOut) {
    // An allowance far below the time the whole request takes to trickle in.
    PlayerServer::Options options = serverOptions();
    // Sets the allowance for the request as a whole; each single read must still finish within the
    // separate read time-out.
    options.limits.requestTimeout = std::chrono::milliseconds(1500);
    PlayerServer server(options, resetting_, board_);
    // start() returns no value on success and a failure message otherwise, as the port-conflict
    // test shows.
    ASSERT_FALSE(server.start());
    server.setNode(node_);
    const int fd = connectLoopback(Loopback::ipv4, server.ipv4Port());
    ASSERT_GE(fd, 0);
    // One byte every 20 ms: each read comes well within the read time-out, but the request as
    // a whole would take far longer than the request time-out.
    const std::string request = makeRequest("POST", "/api/reset") + std::string(200, ' ');
    bool closed = false;
    for (std::size_t i = 0; i < request.size() && !closed; ++i) {
        // MSG_NOSIGNAL turns a write to a closed socket into a failed send instead of a SIGPIPE,
        // and that failure counts as the server having closed.
        if (::send(fd, &request[i], 1, MSG_NOSIGNAL) != 1) {
            closed = true;
            break;
        }
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, 20) > 0) {
            char byte;
            // recv returning 0 or less means the peer closed or failed; a byte actually read keeps
            // the loop going.
            closed = ::recv(fd, &byte, 1, 0) <= 0;
        }
    }
    ::close(fd);
    EXPECT_TRUE(closed) << "the whole request trickled through";
    EXPECT_EQ(queue_.pendingCount(), 0u);

    // The worker it held is free again.
    const auto page = exchangeRaw(Loopback::ipv4, server.ipv4Port(), makeRequest("GET", "/"));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
}

TEST_F(PlayerServerTest, IdleConnectionsLeaveNoBlockedWorkersBehind) {
    // Far more silent connections than workers and queue places together.
    std::vector<int> idle;
    // 200 connections alternate between families and are closed without sending a byte; both
    // families must still answer afterwards.
    for (int i = 0; i < 200; ++i) {
        const int fd = connectLoopback(i % 2 ? Loopback::ipv6 : Loopback::ipv4, port());
        ASSERT_GE(fd, 0);
        idle.push_back(fd);
    }
    for (const int fd : idle) {
        ::close(fd);
    }
    for (const auto loopback : {Loopback::ipv4, Loopback::ipv6}) {
        const auto reply = send(makeRequest("GET", "/"), loopback);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 200);
    }
}

TEST_F(PlayerServerTest, SecondServerOnTheSamePortFailsAndTheFirstKeepsServing) {
    // Binds the port the fixture's server already holds, so start must fail with the message
    // below.
    PlayerServer second(serverOptions(port()), resetting_, board_);
    const auto failure = second.start();
    ASSERT_TRUE(failure);
    EXPECT_EQ(*failure, "Failed opening port " + std::to_string(port()) +
                            " (TCP, IPv4). Another application may be using this port.");
    // After the failed start the second server is not running, and the fixture's server keeps
    // serving on both families.
    EXPECT_FALSE(second.isRunning());

    for (const auto loopback : {Loopback::ipv4, Loopback::ipv6}) {
        const auto reply = send(makeRequest("GET", "/"), loopback);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 200);
    }
}

TEST_F(PlayerServerTest, IPv6PortTakenStopsTheIPv4Listener) {
    // Hold the IPv6 side of a free port only.
    PlayerServer probe(serverOptions(), resetting_, board_);
    ASSERT_FALSE(probe.start());
    const std::uint16_t taken = probe.ipv4Port();
    probe.stop();
    HttpListener holder(HttpListener::Family::ipv6, testLimits());
    ASSERT_TRUE(holder.bind(taken));

    PlayerServer second(serverOptions(taken), resetting_, board_);
    const auto failure = second.start();
    ASSERT_TRUE(failure);
    EXPECT_EQ(*failure, "Failed opening ipv6 port " + std::to_string(taken) +
                            " (TCP, IPv6). Another application may be using this port.");
    // connectLoopback returns -1, so the IPv4 listener was closed when the IPv6 bind failed
    // instead of being left open on its own.
    EXPECT_EQ(connectLoopback(Loopback::ipv4, taken), -1) << "the IPv4 listener kept running";
}

TEST(StatusPageText, EscapingAndNameOrder) {
    // & is escaped like any other character, so text that is already escaped is escaped again
    // ("&amp;" becomes "&amp;amp;").
    EXPECT_EQ(escapeHTML("a&<b>\"c'"), "a&amp;&lt;b&gt;&quot;c&apos;");
    EXPECT_EQ(escapeHTML("&amp;"), "&amp;amp;");
    EXPECT_TRUE(finderLess("Studio", "Studio#2"));
    EXPECT_TRUE(finderLess("Studio#9", "Studio#10"));
    EXPECT_FALSE(finderLess("Studio#10", "Studio#9"));
    // Case is ignored when ordering ("Mac" and "mac" are neither less than the other), and digit
    // runs compare by value, so "a007" sorts before "a8" because 7 < 8.
    EXPECT_TRUE(finderLess("mac", "Mac#2"));
    EXPECT_FALSE(finderLess("Mac", "mac"));
    EXPECT_FALSE(finderLess("mac", "Mac"));
    EXPECT_TRUE(finderLess("a007", "a8"));

    state::ApplicationIdentity identity = fixtureIdentity();
    // With no title the page falls back to the bare application title, and the body is inserted as
    // given, just before the footer.
    const std::string untitled = htmlPage(std::nullopt, "<p>", identity);
    EXPECT_THAT(untitled, HasSubstr("<title>Tolvane Player</title>"));
    EXPECT_THAT(untitled, HasSubstr("<h1>Tolvane Player</h1>\n<p>\n<div class=\"footer\">"));
}

}  // namespace
}  // namespace tolvane::remote::testing
