#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "base/Clock.h"
#include "base/ManualMainQueue.h"
#include "base/NotificationCenter.h"
#include "base/UserDefaults.h"
#include "playback/PlaybackEnvironment.h"
#include "remote/PlaybackServer.h"
#include "state/ApplicationIdentity.h"
#include "state/HostPreferences.h"
#include "state/PlaybackPersistance.h"

namespace tolvane::remote::bench {

// A UDP socket on 127.0.0.1 that takes whatever the node sends (introduction, replies) and is
// never read.
class LoopbackSink {
  public:
    // The address is zeroed, so sin_port is 0 and the system picks a free port; getsockname then
    // reads that port back into the same struct.
    LoopbackSink() {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // Short-circuiting means bind runs only on a valid descriptor and getsockname only after a
        // successful bind; any failure throws.
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("cannot open a loopback socket");
        }
        port_ = ntohs(address.sin_port);
    }
    ~LoopbackSink() { ::close(fd_); }
    // Copying is deleted because two copies would close the same descriptor twice.
    LoopbackSink(const LoopbackSink&) = delete;
    LoopbackSink& operator=(const LoopbackSink&) = delete;

    std::uint16_t port() const { return port_; }
    // Sends one datagram to 127.0.0.1:port.
    void sendTo(std::uint16_t port, const std::uint8_t* data, std::size_t size) const {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        ::sendto(fd_, data, size, 0, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }

  private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

// An output that takes every state and does nothing with it, so that only the server's work
// is measured.
class IdleOutput final : public output::PlaybackOutput {
  public:
    explicit IdleOutput(int tag) : tag_(tag) {}
    int tag() const override { return tag_; }
    std::string localName() const override {
        // Tag 0 gives "Mac", tag 1 gives "Mac#2", and tag 2 gives "Mac#3": names count from 1
        // while tags count from 0.
        return tag_ < 1 ? "Mac" : "Mac#" + std::to_string(tag_ + 1);
    }
    std::string nodeName() const override {
        return tag_ < 1 ? "Bench" : "Bench#" + std::to_string(tag_ + 1);
    }
    std::optional<output::OutputDisplayStatus> displayStatus() const override {
        return output::OutputDisplayStatus{59.94, {1920, 1080}, std::string("OpenGL")};
    }
    // The benchmark checks these two fields to confirm that a state reached the output.
    void apply(const state::GScreenState& screenState, bool) override {
        slideNumber = screenState.slideNumber;
        ++applied;
    }
    state::GScreenInfo screenInfo(const output::OutputSequencing&) override { return {}; }
    void showEmptyComposition() override {}

    std::optional<std::int64_t> slideNumber;
    std::size_t applied = 0;

  private:
    int tag_;
};

// A playback server with remote control on, on ports of the system's choice, its main queue
// turned by the benchmark's thread, everything it stores in a temporary folder.
class BenchPlayer {
  public:
    // Members are initialised in declaration order: folder_ and sink_ come first, and clock_ comes
    // before queue_, so each exists before the constructor uses it.
    explicit BenchPlayer(int outputs = 1) : folder_(makeFolder()), queue_(clock_) {
        identity_.displayName = "Tolvane Player";
        identity_.shortVersion = "0.1.0";
        identity_.buildVersion = "1";
        defaults_ = std::make_unique<base::UserDefaults>(
            base::UserDefaults::Options{folder_ / "defaults", &center_, &queue_, false});
        // Remote control is switched on in the defaults before the server is built, so the server
        // starts its node and player server.
        defaults_->set(std::string(PlaybackServer::remoteControlEnabledKey), true);
        environment_ = std::make_unique<playback::PlaybackEnvironment>(
            playback::PlaybackEnvironment::Options{defaults_.get(), &center_});
        preferences_ = std::make_unique<state::HostPreferences>(state::HostPreferences::Options{
            folder_ / "config/host.plist", folder_ / "data/mirror"});
        state::PlaybackPersistance::Options store;
        store.directory = folder_ / "PlaybackState";
        store.mainQueue = &queue_;
        store.defaults = defaults_.get();
        store.center = &center_;
        store_ = std::make_unique<state::PlaybackPersistance>(std::move(store));

        GQuorlinConfig config;
        // Port 0 lets the system choose the local and HTTP ports, so runs do not clash over fixed
        // ports.
        config.localPort = 0;
        config.httpPort = 0;
        // Datagrams that the node sends to servers or as announcements reach the sink, which never
        // reads them, so nothing leaves the machine.
        config.serverPort = sink_.port();
        config.announcementPort = sink_.port();
        config.broadcastAddress = "127.0.0.1";

        PlaybackServerServices services;
        services.mainQueue = &queue_;
        services.clock = &clock_;
        services.center = &center_;
        services.userDefaults = defaults_.get();
        services.persistance = store_.get();
        services.cleanCaches = [] {};
        services.computerName = [] { return std::string("Bench"); };
        services.nodeServices.clock = &clock_;
        services.nodeServices.hostPreferences = preferences_.get();
        services.nodeServices.environment = environment_.get();
        services.nodeServices.identity = &identity_;
        services.nodeServices.computerName = [] { return std::string("Bench"); };
        services.nodeServices.defaultNodeGUID = [] { return std::optional<std::string>("b"); };
        services.httpOptions.identity = &identity_;
        server_ = std::make_unique<PlaybackServer>(
            [](int tag) { return std::make_shared<IdleOutput>(tag); }, config, services);
        // If either piece is absent, the server's failure text goes into the exception; value_or
        // leaves the text empty when no reason was recorded.
        if (!server_->quorlin() || !server_->playerServer()) {
            throw std::runtime_error("remote control did not start: " +
                                     server_->remoteControlFailure().value_or(""));
        }
        // Tags run from 0 to outputs-1. Outputs are kept in outputs_ so that output(i) can inspect
        // what each one applied.
        for (int tag = 0; tag < outputs; ++tag) {
            auto output = std::make_shared<IdleOutput>(tag);
            outputs_.push_back(output);
            server_->registerPlaybackManager(output);
        }
    }

    ~BenchPlayer() {
        // Pending tasks run first. The server is then destroyed before the store, because its
        // services hold a raw pointer to the store.
        queue_.runPending();
        server_.reset();
        store_.reset();
        std::error_code ignored;
        // The error_code overload keeps a failed deletion from throwing out of the destructor.
        std::filesystem::remove_all(folder_, ignored);
    }

    PlaybackServer& server() { return *server_; }
    GQuorlin& node() { return *server_->quorlin(); }
    base::ManualMainQueue& queue() { return queue_; }
    base::FakeClock& clock() { return clock_; }
    // at() throws std::out_of_range when i is not below the number of registered outputs.
    IdleOutput& output(std::size_t i) { return *outputs_.at(i); }
    const LoopbackSink& sink() const { return sink_; }

  private:
    static std::filesystem::path makeFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tolvane-remote-bench-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in the buffer, so pattern then names the folder it created.
        if (!::mkdtemp(pattern.data())) {
            throw std::runtime_error("cannot make a temporary folder");
        }
        return pattern;
    }

    std::filesystem::path folder_;
    LoopbackSink sink_;
    base::FakeClock clock_{1000};
    base::ManualMainQueue queue_;
    base::NotificationCenter center_;
    state::ApplicationIdentity identity_;
    std::unique_ptr<base::UserDefaults> defaults_;
    std::unique_ptr<playback::PlaybackEnvironment> environment_;
    std::unique_ptr<state::HostPreferences> preferences_;
    std::unique_ptr<state::PlaybackPersistance> store_;
    std::vector<std::shared_ptr<IdleOutput>> outputs_;
    std::unique_ptr<PlaybackServer> server_;
};

}  // namespace tolvane::remote::bench
