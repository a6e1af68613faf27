#pragma once

#include <memory>
#include <string>
#include <vector>

#include "HttpTestClient.h"
#include "NodeFixture.h"
#include "remote/http/PlayerServer.h"
#include "remote/http/StatusSnapshot.h"

namespace tolvane::remote::testing {

// A short idle time-out and a small body cap, so the limits show within a test's time. The
// allowance for a request to arrive is counted from the connection's start, also while the
// server waits for a processor: it is kept generous, or a busy machine cuts off requests whose
// bytes were all sent. The connection limits are above what any test holds from one address,
// except where a test sets its own.
inline HttpLimits testHttpLimits() {
    HttpLimits limits;
    limits.maxBodyBytes = 64 * 1024;
    limits.idleTimeout = std::chrono::seconds(1);
    limits.requestTimeout = std::chrono::seconds(10);
    limits.connectionsPerAddress = 1024;
    limits.connections = 2048;
    limits.serverThreads = 2;
    return limits;
}

// Records the reset commands in the order they run.
class FakeResetting final : public PlayerResetting {
  public:
    void reset() override { calls.push_back("reset"); }
    void cleanCaches() override { calls.push_back("cleanCaches"); }
    std::vector<std::string> calls;
};

// A node on loopback (NodeFixture) with an HTTP server in front of it, on a port of the
// system's choice, with short time-outs and a small body cap.
class HttpServerFixture : public NodeFixture {
  protected:
    static HttpLimits testLimits() { return testHttpLimits(); }

    PlayerServer::Options serverOptions(std::uint16_t port = 0) {
        PlayerServer::Options options;
        options.port = port;
        options.limits = testLimits();
        options.mainQueue = &queue_;
        options.identity = &identity_;
        options.ownNames = {"Booth-PC", "Booth Left"};
        return options;
    }

    void SetUp() override {
        NodeFixture::SetUp();
        server_ = std::make_unique<PlayerServer>(serverOptions(), resetting_, board_);
        const auto failure = server_->start();
        ASSERT_FALSE(failure) << *failure;
        server_->setNode(node_);
    }

    void TearDown() override {
        server_.reset();
        NodeFixture::TearDown();
    }

    std::uint16_t port() const { return server_->ipv4Port(); }

    std::optional<HttpTestReply> send(const std::string& request,
                                      Loopback loopback = Loopback::ipv4) {
        return exchangeRaw(loopback, port(), request);
    }

    FakeResetting resetting_;
    StatusBoard board_;
    std::unique_ptr<PlayerServer> server_;
};

}  // namespace tolvane::remote::testing
