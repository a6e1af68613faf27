#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Clock.h"
#include "base/MainQueue.h"
#include "base/NotificationCenter.h"
#include "output/manager/PlaybackOutput.h"
#include "output/manager/PlaybackServing.h"
#include "remote/AnnouncementTimer.h"
#include "remote/GQuorlin.h"
#include "remote/GQuorlinServerDelegate.h"
#include "remote/http/PlayerServer.h"
#include "remote/http/StatusSnapshot.h"
#include "state/GScreenState.h"

namespace tolvane::base {
class UserDefaults;
}
namespace tolvane::state {
class PlaybackPersistance;
}

namespace tolvane::remote {

// The controller that last drove an output.
using QuorlinLink = output::ControllerLink;

// What the server works with; every null or empty member means the process-wide one.
struct PlaybackServerServices {
    base::MainQueue* mainQueue = nullptr;  // nullptr: MainQueue::shared()
    // The main thread's queue for the periodic reports (announcements, the status page), which
    // change nothing the outputs show; nullptr: the main queue above.
    base::MainQueue* reportQueue = nullptr;
    const base::Clock* clock = nullptr;                 // sequencing times; nullptr: monotonic
    base::NotificationCenter* center = nullptr;         // nullptr: the default centre
    base::UserDefaults* userDefaults = nullptr;         // nullptr: UserDefaults::standard()
    state::PlaybackPersistance* persistance = nullptr;  // nullptr: PlaybackPersistance::shared()
    std::function<void()> cleanCaches;                  // empty: every media cache, notifying
    std::function<std::string()> computerName;          // empty: readComputerName()
    GQuorlinServices nodeServices;                      // its main queue: the one above
    // Its port comes from the node configuration; without own names, the computer name and
    // the host name.
    PlayerServer::Options httpOptions;
};

// The player's remote-control server: it holds the outputs by local name, switches the node
// and the HTTP server on and off with "remoteControlEnabled", and stands between the node and
// the outputs. Every received screen state passes a per-output sequencing check, is merged
// with the other states of its batch and is applied once per output. It drives what goes back
// to the controllers (through its AnnouncementTimer) and publishes what the status page shows.
// While it lives it is the process's PlaybackServing. Main thread only.
class PlaybackServer final : public output::PlaybackServing,
                             public GQuorlinServerDelegate,
                             public PlayerResetting {
  public:
    static constexpr std::string_view remoteControlEnabledKey = "remoteControlEnabled";
    static constexpr double kMeasuringInterval = 0.05;
    static constexpr int kMeasuringAttempts = 100;
    // Posted with the server as object when a controller link or the subscriber count changes.
    static constexpr std::string_view lockedStateDidChangeNotification =
        output::kLockedStateDidChange;
    // Posted with the server as object after remote control was switched on or off.
    static constexpr std::string_view remoteControlDidChangeNotification =
        output::kRemoteControlDidChange;

    // Makes the output with the given tag, with an empty show.
    using OutputFactory = std::function<std::shared_ptr<output::PlaybackOutput>(int tag)>;

    // Switches remote control on at once when the user default says so.
    PlaybackServer(OutputFactory makeOutput, GQuorlinConfig nodeConfig,
                   PlaybackServerServices services = {});
    ~PlaybackServer() override;
    PlaybackServer(const PlaybackServer&) = delete;
    PlaybackServer& operator=(const PlaybackServer&) = delete;

    // On: an HTTP server and a node, unless a node exists already; a part that cannot open its
    // port is left out (see remoteControlFailure()). Off: both go.
    void setRemoteControlEnabled(bool enabled);
    // Re-reads "remoteControlEnabled"; runs on every change of the user defaults, so a node
    // that could not be made is tried again at the next change.
    void updateForUserDefaults();
    // Why the last switching on left out the HTTP server or the node, a line for each; none
    // when both run. Each switching posts kRemoteControlDidChange; each failure also goes to
    // the error log.
    const std::optional<std::string>& remoteControlFailure() const override { return failure_; }

    // A new output: with lowestFreeTag, the smallest tag no registered output carries,
    // otherwise `tag`. It is not registered.
    std::shared_ptr<output::PlaybackOutput> makePlaybackManager(int tag, bool lowestFreeTag);
    // Enters the output under its local name (replacing one of the same name) or takes it out.
    void registerPlaybackManager(std::shared_ptr<output::PlaybackOutput> output) override;
    void removePlaybackManager(const std::string& localName) override;
    std::shared_ptr<output::PlaybackOutput> playbackManager(const std::string& localName) const;

    // GQuorlinServerDelegate
    void openCoalescedPlaybackState() override;
    // Also the resume's way in, with fromRemote false: applied at once, not stored again.
    void receiveState(const state::GScreenState& state, const std::string& player,
                      bool fromRemote) override;
    void receiveOwnedState(state::GScreenState&& state, const std::string& player,
                           bool fromRemote) override;
    std::uint64_t acceptedRemoteStates() const override { return acceptedRemoteStates_; }
    void applyCoalescedStates() override;
    void subscriberCountDidChange(int count) override;
    std::vector<std::string> playbackManagerNames() const override;
    std::optional<state::GScreenInfo> screenInfo(const std::string& player) override;

    // PlaybackServing
    void playbackStateDidChange() override;
    int lowestFreeTag() const override;
    bool hasNode() const override { return quorlin_ != nullptr; }
    bool hasSubscribers() const override { return hasQuorlinSubscribers_; }
    output::ControllerLinks controllerLinks() const override;

    // PlayerResetting: forgets the controller links and the sequencing, gives every output an
    // empty show and removes every stored player state.
    void reset() override;
    void cleanCaches() override;

    // Read by the views, the window titles and the screen reports.
    const std::shared_ptr<GQuorlin>& quorlin() const { return quorlin_; }
    const PlayerServer* playerServer() const { return playerServer_.get(); }
    bool hasQuorlinSubscribers() const { return hasQuorlinSubscribers_; }
    const std::map<std::string, QuorlinLink>& quorlinLink() const { return quorlinLink_; }
    std::optional<std::int64_t> seqrealm() const { return seqrealm_; }
    std::optional<double> seqclock(const std::string& player) const;
    std::optional<double> lastValidSequencing(const std::string& player) const;
    bool isBatchOpen() const { return coalescedPlaybackState_.has_value(); }
    const AnnouncementTimer& announcementTimer() const { return announcementTimer_; }
    const StatusBoard& statusBoard() const { return statusBoard_; }

  private:
    // `State` is a const reference for a state the caller keeps and the record for one it gives
    // up.
    template <class State>
    void receive(State&& state, const std::string& player, bool fromRemote);
    bool acceptSequencing(const state::GScreenState& state, const std::string& player);
    void updateLink(const state::GScreenState& state, const std::string& player);
    void switchRemoteControl(bool enabled);
    void noteFailure(std::string failure);
    void setQuorlin(std::shared_ptr<GQuorlin> node);
    void forgetControllers();
    void postLockedStateDidChange();
    void publishStatus();
    // A view measures its refresh rate over its first refreshes, after its output registered:
    // until every view has its rate and size, the page is published again every
    // kMeasuringInterval, for at most kMeasuringAttempts times (the periodic tick goes on).
    bool displaysMeasured() const;
    void publishUntilDisplaysMeasured(int attemptsLeft);

    OutputFactory makeOutput_;
    const GQuorlinConfig nodeConfig_;
    base::MainQueue& mainQueue_;
    base::MainQueue& reportQueue_;
    const base::Clock& clock_;
    base::NotificationCenter& center_;
    base::UserDefaults& userDefaults_;
    state::PlaybackPersistance& persistance_;
    std::function<void()> cleanCaches_;
    GQuorlinServices nodeServices_;
    PlayerServer::Options httpOptions_;
    const std::string computerName_;

    std::map<std::string, std::shared_ptr<output::PlaybackOutput>> playbackManagers_;
    std::optional<std::map<std::string, state::GScreenState>> coalescedPlaybackState_;
    std::map<std::string, QuorlinLink> quorlinLink_;
    std::map<std::string, double> lastValidSequencing_;
    std::map<std::string, double> seqclock_;
    std::optional<std::int64_t> seqrealm_;
    std::uint64_t acceptedRemoteStates_ = 0;
    bool hasQuorlinSubscribers_ = false;
    std::optional<std::string> failure_;
    bool followingDisplays_ = false;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // expires with the server

    StatusBoard statusBoard_;
    // Before the node and the HTTP server: both are gone before the board they read.
    AnnouncementTimer announcementTimer_;
    std::unique_ptr<PlayerServer> playerServer_;
    std::shared_ptr<GQuorlin> quorlin_;
    base::ScopedObserver userDefaultsObserver_;
};

}  // namespace tolvane::remote
