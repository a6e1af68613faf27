#include "remote/GQuorlin.h"

// The player's report of itself, to one controller or to every subscriber.

namespace tolvane::remote {

state::GNodeInfo GQuorlin::makeAnnouncement() {
    state::GNodeInfo info;
    if (serverDelegate_) {
        for (const auto& player : serverDelegate_->playbackManagerNames()) {
            if (auto report = serverDelegate_->screenInfo(player)) {
                info.screens[player] = std::move(*report);
            }
        }
    }
    info.name = computerName_();
    info.guid = guid();
    info.appName = identity_.displayName;
    info.appIdentifier = identity_.appIdentifier;
    info.appVersion = identity_.shortVersion;
    info.appBuild = identity_.buildVersion;
    info.http = config_.httpPort;
    info.sysName = identity_.osName;
    info.sysVersion = identity_.osVersionString;
    info.hwName = identity_.machineModel;
    return info;
}

void GQuorlin::announce(const Recipient& recipient) {
    sendMessage("ann", makeAnnouncement(), recipient, wire::PayloadType::json);
}

void GQuorlin::announceToSubscribers() {
    expireSubscribers();
    for (const auto& subscriber : subscribers_.recipients()) {
        // A subscriber the player does not trust may be a forged source, renewing or not.
        if (subscribers_.isTrusted(subscriber) ||
            untrustedMayGet(subscribers_.isSettled(subscriber))) {
            announce(subscriber);
        }
    }
}

}  // namespace tolvane::remote
