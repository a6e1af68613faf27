#pragma once

#include <memory>
#include <string>
#include <vector>

#include "FakePlaybackOutput.h"
#include "HttpServerFixture.h"
#include "NodeFixture.h"
#include "remote/PlaybackServer.h"
#include "state/PlaybackPersistance.h"

namespace tolvane::remote::testing {

// A playback server on loopback with everything it works with made for the test (NodeFixture's
// main queue, clock, defaults and controller), outputs made by a fake factory, a player-state
// store in the temporary folder, and a count of the cache clean-ups. Remote control starts
// switched off; enableRemoteControl() switches it on through the user default.
class PlaybackServerFixture : public NodeFixture {
  protected:
    PlaybackServerServices serverServices() {
        PlaybackServerServices s;
        s.mainQueue = &queue_;
        s.clock = &clock_;
        s.center = &center_;
        s.userDefaults = &defaults_;
        s.persistance = &store_;
        s.cleanCaches = [this] { ++cacheCleanings_; };
        s.computerName = [] { return std::string("Stage Left"); };
        s.nodeServices = services();
        s.httpOptions.limits = testHttpLimits();
        s.httpOptions.identity = &identity_;
        return s;
    }

    // The fixture's node configuration, with the HTTP port of the system's choice.
    GQuorlinConfig serverConfig() const {
        GQuorlinConfig c = config();
        c.httpPort = 0;
        return c;
    }

    std::unique_ptr<PlaybackServer> makeServer(GQuorlinConfig c) {
        return std::make_unique<PlaybackServer>(
            [this](int tag) {
                ++outputsMade_;
                return std::make_shared<FakePlaybackOutput>(tag);
            },
            std::move(c), serverServices());
    }

    void SetUp() override {
        server_ = makeServer(serverConfig());
        lockedObserver_ = center_.observe(
            std::string(PlaybackServer::lockedStateDidChangeNotification), server_.get(),
            [this](const base::Notification&) { ++lockedStateChanges_; });
    }

    void TearDown() override {
        // Reset commands still queued find the server gone.
        queue_.runPending();
        server_.reset();
        NodeFixture::TearDown();
    }

    // Switches remote control on through the user default and aims the controller at the new
    // node, whose introduction (announcement and scan) it reads.
    void enableRemoteControl() {
        ASSERT_TRUE(defaults_.set(std::string(PlaybackServer::remoteControlEnabledKey), true));
        queue_.runPending();
        ASSERT_TRUE(server_->quorlin()) << server_->remoteControlFailure().value_or("");
        controller_.aimAt(server_->quorlin()->boundPort());
        expectIntroduction();
    }

    std::shared_ptr<FakePlaybackOutput> addOutput(int tag) {
        auto output = std::make_shared<FakePlaybackOutput>(tag);
        server_->registerPlaybackManager(output);
        return output;
    }

    std::uint16_t httpPort() const { return server_->playerServer()->ipv4Port(); }

    state::PlaybackPersistance::Options storeOptions() {
        state::PlaybackPersistance::Options o;
        o.directory = folder_.path() / "PlaybackState";
        o.mainQueue = &queue_;
        o.defaults = &defaults_;
        o.center = &center_;
        return o;
    }

    state::PlaybackPersistance store_{storeOptions()};
    int cacheCleanings_ = 0;
    int outputsMade_ = 0;
    int lockedStateChanges_ = 0;
    base::ScopedObserver lockedObserver_;
    std::unique_ptr<PlaybackServer> server_;
};

}  // namespace tolvane::remote::testing
