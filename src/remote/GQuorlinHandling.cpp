#include <type_traits>
#include <variant>

#include "base/Log.h"
#include "playback/PlaybackEnvironment.h"
#include "remote/GQuorlin.h"

// What the node does with each received message, and its subscribers.

namespace tolvane::remote {

void GQuorlin::handle(const wire::Message& message, const Recipient& sender) {
    if (isUnusable(sender)) {
        return;
    }
    const bool known = recentAddresses_.noteHeard(sender.address(), clock_.now());
    std::visit(
        [&](const auto& payload) {
            using Payload = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<Payload, state::GNodeInfo>) {
                // Another node's announcement tells this player nothing it acts on.
            } else if constexpr (std::is_same_v<Payload, std::optional<state::GScanInfo>>) {
                if (serverDelegate_) {
                    reply(sender, known);
                }
            } else if constexpr (std::is_same_v<Payload, wire::Message::StateTable>) {
                if (!serverDelegate_) {
                    return;
                }
                for (const auto& [player, state] : payload) {
                    if (serverDelegate_) {
                        serverDelegate_->receiveState(state, player, true);
                    }
                }
                addSubscriber(sender, known);
                reply(sender, known);
            } else if constexpr (std::is_same_v<Payload, wire::Message::StateList>) {
                const std::string& identifier = guid();
                for (const auto& element : payload) {
                    const auto names = element.ids.find(identifier);
                    if (names == element.ids.end()) {
                        continue;
                    }
                    for (const auto& player : names->second) {
                        if (serverDelegate_) {
                            serverDelegate_->receiveState(element.state, player, true);
                        }
                    }
                }
                addSubscriber(sender, known);
                reply(sender, known);
            } else {
                handleSub(payload, sender, known);
            }
        },
        message.payload);
}

void GQuorlin::handleSub(const std::optional<state::GSubInfo>& info, const Recipient& sender,
                         bool known) {
    if (!serverDelegate_) {
        return;
    }
    if (info) {
        if (info->mediaTime) {
            environment_.takeMediaTime(*info->mediaTime, clock_.now());
            environment_.setQuorlinSource(sender);
            environment_.setMediaBase(info->mediaBase);
        }
        if (info->defaults) {
            environment_.setPlaybackDefaults(info->defaults);
        }
    }
    reply(sender, known);
    addSubscriber(sender, known);
}

void GQuorlin::reply(const Recipient& recipient, bool known) {
    const double now = clock_.now();
    // A forged source never reads its answer: what strangers get stays a trickle, so the
    // player sends a flood of them no more than it receives.
    if ((known || replyLimiter_.allowStranger(announcementBytes_, now)) &&
        replyLimiter_.allow(recipient, now)) {
        announce(recipient);
        return;
    }
    if (auto count = replyLog_.note()) {
        base::logError(base::Topic::gquorlinSend, "Reply limit reached, held back", *count,
                       *count == 1 ? "reply," : "replies,", "the last to", recipient.host());
    }
}

void GQuorlin::addSubscriber(const Recipient& recipient, bool known) {
    const std::size_t before = subscribers_.size();
    const auto added = subscribers_.add(recipient, clock_.now(), known);
    if (added == SubscriberTable::AddResult::refused ||
        added == SubscriberTable::AddResult::refusedForAddress) {
        if (auto count = subscriberLog_.note()) {
            base::logError(base::Topic::gquorlinAddSub,
                           added == SubscriberTable::AddResult::refused
                               ? "Subscriber table full, turned away"
                               : "Too many subscribers from one address, turned away",
                           *count, *count == 1 ? "subscriber," : "subscribers,", "the last",
                           describe(recipient));
        }
    }
    subscriberCountChanged(before);
}

void GQuorlin::expireSubscribers() {
    if (subscribers_.empty()) {
        return;
    }
    const std::size_t before = subscribers_.size();
    subscribers_.expire(clock_.now());
    subscriberCountChanged(before);
}

void GQuorlin::subscriberCountChanged(std::size_t before) {
    const std::size_t now = subscribers_.size();
    if (now != before && serverDelegate_) {
        serverDelegate_->subscriberCountDidChange(static_cast<int>(now));
    }
}

}  // namespace tolvane::remote
