/*
 * Holds the player's outputs by local name and stands between the network node and them. Switching
 * remote control on builds a PlayerServer and a GQuorlin node, each left out when its port fails,
 * and makes this object the node's delegate. Received states pass acceptSequencing, which keeps
 * per-player clocks within one shared realm. They are then applied at once, or gathered between
 * openCoalescedPlaybackState and applyCoalescedStates and applied once per output. Changes to the
 * outputs end in publishStatus, which rebuilds the status page's snapshot from every output.
 */
#include "remote/PlaybackServer.h"

#include <cstdio>
#include <set>
#include <utility>

#include "base/Log.h"
#include "base/UserDefaults.h"
#include "media/container/MediaContainer.h"
#include "state/ComputerName.h"
#include "state/PlaybackPersistance.h"

namespace tolvane::remote {

namespace {

// A realm other than the held one is taken from a new controller only once the last accepted
// state of the output is this old: two controllers cannot fight over an output.
constexpr double kRealmChangeQuietTime = 10.0;

// The fixed text plus at most five port digits fits inside the 160-byte buffer.
std::string nodePortFailure(std::uint16_t port) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "Failed opening port %d (UDP, IPv4). Another application may be using this "
                  "port.",
                  static_cast<int>(port));
    return text;
}

}  // namespace

// Each null or empty service falls back to the process-wide one, except the report queue, which
// falls back to the main queue chosen here. The computer name is read once, here.
PlaybackServer::PlaybackServer(OutputFactory makeOutput, GQuorlinConfig nodeConfig,
                               PlaybackServerServices services)
    : makeOutput_(std::move(makeOutput)),
      nodeConfig_(std::move(nodeConfig)),
      mainQueue_(services.mainQueue ? *services.mainQueue : base::MainQueue::shared()),
      reportQueue_(services.reportQueue ? *services.reportQueue : mainQueue_),
      clock_(services.clock ? *services.clock : base::MonotonicClock::shared()),
      center_(services.center ? *services.center : base::NotificationCenter::defaultCenter()),
      userDefaults_(services.userDefaults ? *services.userDefaults
                                          : base::UserDefaults::standard()),
      persistance_(services.persistance ? *services.persistance
                                        : state::PlaybackPersistance::shared()),
      cleanCaches_(services.cleanCaches ? std::move(services.cleanCaches)
                                        : [] { media::MediaContainer::cleanCaches(true, true); }),
      nodeServices_(std::move(services.nodeServices)),
      httpOptions_(services.httpOptions),
      computerName_(services.computerName ? services.computerName() : state::readComputerName()),
      announcementTimer_(reportQueue_) {
    // The node and the HTTP server share this server's main queue unless the caller gave them
    // their own.
    if (!nodeServices_.mainQueue) {
        nodeServices_.mainQueue = &mainQueue_;
    }
    if (!httpOptions_.mainQueue) {
        httpOptions_.mainQueue = &mainQueue_;
    }
    // The HTTP port always comes from the node configuration, whatever port httpOptions carried.
    httpOptions_.port = nodeConfig_.httpPort;
    if (httpOptions_.ownNames.empty()) {
        httpOptions_.ownNames = {computerName_, state::readHostName()};
    }
    // Without an identity of its own, the HTTP server uses the node's.
    if (!httpOptions_.identity) {
        httpOptions_.identity = nodeServices_.identity;
    }
    // The page's measured refresh rates move without any change of state.
    announcementTimer_.setTickObserver([this] { publishStatus(); });
    // Becomes the current PlaybackServing before the first publish; the destructor clears it only
    // while it is still this server.
    output::PlaybackServing::setCurrent(this);
    publishStatus();

    // Switches on now if the default says so, and then follows every later user-defaults change,
    // delivered on the main queue.
    setRemoteControlEnabled(userDefaults_.boolForKey(remoteControlEnabledKey));
    userDefaultsObserver_ = center_.observe(
        std::string(base::UserDefaults::didChangeNotification), &userDefaults_, &mainQueue_,
        [this](const base::Notification&) { updateForUserDefaults(); });
}

// The observer is cancelled first and the HTTP server goes next. The node then loses its delegate,
// and the timer its node, before the node is released, so neither calls back into a half-destroyed
// server.
PlaybackServer::~PlaybackServer() {
    userDefaultsObserver_.cancel();
    playerServer_.reset();
    if (quorlin_) {
        quorlin_->setServerDelegate(nullptr);
        announcementTimer_.setNode(nullptr);
        quorlin_.reset();
    }
    if (output::PlaybackServing::current() == this) {
        output::PlaybackServing::setCurrent(nullptr);
    }
}

// Remote control on and off

void PlaybackServer::updateForUserDefaults() {
    setRemoteControlEnabled(userDefaults_.boolForKey(remoteControlEnabledKey));
}

void PlaybackServer::setRemoteControlEnabled(bool enabled) {
    switchRemoteControl(enabled);
    center_.post(remoteControlDidChangeNotification, this);
}

void PlaybackServer::noteFailure(std::string failure) {
    base::logError(base::Topic::playerServer, failure);
    // Failures of one switching-on add up, one per line: both ports failing gives two lines.
    failure_ = failure_ ? *failure_ + "\n" + failure : std::move(failure);
}

// Off drops both parts and any failure text. On does nothing while a node exists, so a running
// node is never rebuilt; otherwise both parts are built again.
void PlaybackServer::switchRemoteControl(bool enabled) {
    if (!enabled) {
        playerServer_.reset();
        setQuorlin(nullptr);
        failure_.reset();
        return;
    }
    if (quorlin_) {
        return;
    }
    failure_.reset();
    // A server left from an earlier attempt gives up its port to the new one.
    playerServer_.reset();
    auto server = std::make_unique<PlayerServer>(httpOptions_, *this, statusBoard_);
    // start() gives back a failure text when it fails; that server is then dropped, leaving
    // playerServer_ null.
    if (auto failure = server->start()) {
        noteFailure(std::move(*failure));
        server.reset();
    }
    playerServer_ = std::move(server);

    auto node = GQuorlin::make(nodeConfig_, nodeServices_);
    if (!node) {
        noteFailure(nodePortFailure(nodeConfig_.localPort));
    }
    // Even a null node goes through setQuorlin, so the HTTP server and the timer are told there is
    // no node.
    setQuorlin(std::move(node));
}

// The old node is detached before the new one is attached as delegate. The HTTP server and the
// announcement timer then follow the new node.
void PlaybackServer::setQuorlin(std::shared_ptr<GQuorlin> node) {
    std::shared_ptr<GQuorlin> old = std::move(quorlin_);
    if (old) {
        old->setServerDelegate(nullptr);
    }
    quorlin_ = std::move(node);
    if (quorlin_) {
        quorlin_->setServerDelegate(this);
    }
    if (playerServer_) {
        playerServer_->setNode(quorlin_);
    }
    // Introduces a new node, and restarts the one-second timer either way.
    announcementTimer_.setNode(quorlin_.get());
    // The old node's subscribers went with it: its controllers no longer drive any output.
    if (old && hasQuorlinSubscribers_) {
        // A count of 0 clears the subscriber flag, forgets links and sequencing, and posts the
        // locked-state notification.
        subscriberCountDidChange(0);
    }
}

// Outputs

std::shared_ptr<output::PlaybackOutput> PlaybackServer::makePlaybackManager(int tag,
                                                                            bool lowestFreeTag) {
    return makeOutput_(lowestFreeTag ? this->lowestFreeTag() : tag);
}

// Collects the tags in use and counts up from 0. Tags {0, 1, 3} give 2, and no outputs give 0.
int PlaybackServer::lowestFreeTag() const {
    std::set<int> taken;
    for (const auto& [name, output] : playbackManagers_) {
        taken.insert(output->tag());
    }
    int tag = 0;
    while (taken.contains(tag)) {
        ++tag;
    }
    return tag;
}

output::ControllerLinks PlaybackServer::controllerLinks() const {
    return output::ControllerLinks(quorlinLink_.begin(), quorlinLink_.end());
}

void PlaybackServer::registerPlaybackManager(std::shared_ptr<output::PlaybackOutput> output) {
    // A null output is ignored.
    if (!output) {
        return;
    }
    playbackManagers_[output->localName()] = std::move(output);
    publishStatus();
    // A measuring run already under way is not started again, so registrations close together
    // share one run of attempts.
    if (!followingDisplays_) {
        publishUntilDisplaysMeasured(kMeasuringAttempts);
    }
}

void PlaybackServer::removePlaybackManager(const std::string& localName) {
    // Publishes only when an output was actually removed.
    if (playbackManagers_.erase(localName) > 0) {
        publishStatus();
    }
}

std::shared_ptr<output::PlaybackOutput> PlaybackServer::playbackManager(
    const std::string& localName) const {
    const auto found = playbackManagers_.find(localName);
    return found == playbackManagers_.end() ? nullptr : found->second;
}

std::vector<std::string> PlaybackServer::playbackManagerNames() const {
    std::vector<std::string> names;
    names.reserve(playbackManagers_.size());
    for (const auto& [name, output] : playbackManagers_) {
        names.push_back(name);
    }
    return names;
}

std::optional<state::GScreenInfo> PlaybackServer::screenInfo(const std::string& player) {
    const auto output = playbackManager(player);
    if (!output) {
        return std::nullopt;
    }
    // The player's last accepted clock and the shared realm; either may be empty after
    // forgetControllers.
    return output->screenInfo({seqclock(player), seqrealm_});
}

// Received states

void PlaybackServer::openCoalescedPlaybackState() {
    // Opening a batch while one is open discards the states gathered so far.
    coalescedPlaybackState_.emplace();
}

void PlaybackServer::receiveState(const state::GScreenState& state, const std::string& player,
                                  bool fromRemote) {
    receive(state, player, fromRemote);
}

void PlaybackServer::receiveOwnedState(state::GScreenState&& state, const std::string& player,
                                       bool fromRemote) {
    receive(std::move(state), player, fromRemote);
}

template <class State>
void PlaybackServer::receive(State&& state, const std::string& player, bool fromRemote) {
    const auto output = playbackManager(player);
    // States for unknown players, and states that fail sequencing, are dropped before counting:
    // acceptedRemoteStates_ counts only accepted states from the network.
    if (!output || !acceptSequencing(state, player)) {
        return;
    }
    acceptedRemoteStates_ += fromRemote ? 1 : 0;
    if (coalescedPlaybackState_) {
        // The link first: merging may take the state over.
        updateLink(state, player);
        // A player's first state in the batch is merged into the default state, so coalescing
        // always has a target.
        auto [entry, added] =
            coalescedPlaybackState_->try_emplace(player, state::GScreenState::makeDefault());
        entry->second.coalesce(std::forward<State>(state));
    } else {
        // Only states from the network go into the store; a resumed one came from there.
        output->apply(state, fromRemote);
        publishStatus();
        updateLink(state, player);
    }
}

// The batch is moved out and closed before any output applies. A state arriving during an apply
// then goes straight to its output, not into the batch being walked. Every batched state is
// applied with fromRemote true.
void PlaybackServer::applyCoalescedStates() {
    if (!coalescedPlaybackState_) {
        return;
    }
    auto batch = std::move(*coalescedPlaybackState_);
    coalescedPlaybackState_.reset();
    bool applied = false;
    for (auto& [player, state] : batch) {
        // An output may go while another applies its state.
        if (const auto output = playbackManager(player)) {
            output->applyOwned(std::move(state), true);
            applied = true;
        }
    }
    if (applied) {
        publishStatus();
    }
}

// Checks only when the state has both a realm and a clock and a realm is held. With the same
// realm, the clock must exceed the player's held clock, or 0 if none is held: held 5 accepts 6 and
// rejects 5. With another realm, the state passes only if the player has no accepted state, or its
// last one is at least kRealmChangeQuietTime old: last at 100 s rejects it at 109 s and accepts it
// at 110 s.
bool PlaybackServer::acceptSequencing(const state::GScreenState& state, const std::string& player) {
    const double now = clock_.now();
    const auto& realm = state.seqrealm;
    const auto& clock = state.seqclock;
    bool accepted = true;
    if (realm && clock && seqrealm_) {
        if (*realm == *seqrealm_) {
            const auto held = seqclock_.find(player);
            accepted = held != seqclock_.end() ? *clock > held->second : *clock > 0;
        } else {
            const auto last = lastValidSequencing_.find(player);
            accepted =
                last == lastValidSequencing_.end() || !(last->second + kRealmChangeQuietTime > now);
        }
    }
    if (!accepted) {
        return false;
    }
    // The realm is shared by all players. An accepted state without a realm clears it, so the next
    // state of any realm skips the check.
    seqrealm_ = realm;
    if (clock) {
        seqclock_[player] = *clock;
    } else {
        seqclock_.erase(player);
    }
    // Acceptance time, read by the quiet-time rule for realm changes.
    lastValidSequencing_[player] = now;
    return true;
}

void PlaybackServer::updateLink(const state::GScreenState& state, const std::string& player) {
    // A state lacking satbase or satname keeps the old link. An unchanged link posts nothing.
    if (!state.satbase || !state.satname) {
        return;
    }
    QuorlinLink link{*state.satbase, *state.satname};
    const auto held = quorlinLink_.find(player);
    if (held != quorlinLink_.end() && held->second == link) {
        return;
    }
    quorlinLink_[player] = std::move(link);
    postLockedStateDidChange();
}

std::optional<double> PlaybackServer::seqclock(const std::string& player) const {
    const auto found = seqclock_.find(player);
    return found == seqclock_.end() ? std::nullopt : std::optional(found->second);
}

std::optional<double> PlaybackServer::lastValidSequencing(const std::string& player) const {
    const auto found = lastValidSequencing_.find(player);
    return found == lastValidSequencing_.end() ? std::nullopt : std::optional(found->second);
}

// Controllers

void PlaybackServer::subscriberCountDidChange(int count) {
    // Any count of zero or below forgets the controllers. The notification is posted on every
    // call, even when the count is unchanged.
    hasQuorlinSubscribers_ = count > 0;
    if (count <= 0) {
        forgetControllers();
    }
    postLockedStateDidChange();
}

// Keeps lastValidSequencing_. With no realm held, the next state of any realm is accepted.
void PlaybackServer::forgetControllers() {
    quorlinLink_.clear();
    seqrealm_.reset();
    seqclock_.clear();
}

void PlaybackServer::postLockedStateDidChange() {
    center_.post(lockedStateDidChangeNotification, this);
}

void PlaybackServer::playbackStateDidChange() {
    // Refreshes both what goes to the controllers and the status page.
    announcementTimer_.playbackStateDidChange();
    publishStatus();
}

// Reset

void PlaybackServer::reset() {
    // The locked-state notification goes out only when a link existed, since otherwise forgetting
    // changes nothing it reports.
    const bool linked = !quorlinLink_.empty();
    forgetControllers();
    if (linked) {
        postLockedStateDidChange();
    }
    // Copied: an output may leave the table while it resets.
    std::vector<std::shared_ptr<output::PlaybackOutput>> outputs;
    for (const auto& [name, output] : playbackManagers_) {
        outputs.push_back(output);
    }
    for (const auto& output : outputs) {
        output->showEmptyComposition();
    }
    persistance_.removeAll();
    publishStatus();
}

void PlaybackServer::cleanCaches() {
    cleanCaches_();
}

// Status page

bool PlaybackServer::displaysMeasured() const {
    // True when there are no outputs. An output with a display fails while its rate is not
    // positive (NaN included) or its rendering size is empty.
    for (const auto& [name, output] : playbackManagers_) {
        // An output without a view has nothing to measure: its page shows "?".
        const auto display = output->displayStatus();
        if (display && (!(display->measuredRefreshRate > 0) || display->renderingSize.empty())) {
            return false;
        }
    }
    return true;
}

// Each round publishes and asks again with one attempt fewer. With 100 attempts 0.05 s apart, the
// page is followed for at most about 5 seconds.
void PlaybackServer::publishUntilDisplaysMeasured(int attemptsLeft) {
    followingDisplays_ = !displaysMeasured() && attemptsLeft > 0;
    if (!followingDisplays_) {
        return;
    }
    reportQueue_.postAfter(kMeasuringInterval,
                           [this, alive = std::weak_ptr<int>(alive_), attemptsLeft] {
                               if (alive.expired()) {
                                   return;
                               }
                               publishStatus();
                               publishUntilDisplaysMeasured(attemptsLeft - 1);
                           });
}

// A whole new snapshot each time, one entry per output in local-name order, handed to the board at
// once.
void PlaybackServer::publishStatus() {
    StatusSnapshot snapshot;
    snapshot.computerName = computerName_;
    snapshot.outputs.reserve(playbackManagers_.size());
    for (const auto& [name, output] : playbackManagers_) {
        OutputStatus status;
        status.nodeName = output->nodeName();
        status.display = output->displayStatus();
        snapshot.outputs.push_back(std::move(status));
    }
    statusBoard_.publish(std::move(snapshot));
}

}  // namespace tolvane::remote
