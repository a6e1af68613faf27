#include <algorithm>
#include <iterator>
#include <type_traits>
#include <utility>
#include <variant>

#include "base/Log.h"
#include "playback/PlaybackEnvironment.h"
#include "remote/GQuorlin.h"

// What the node does with each received message, and its subscribers.

namespace tolvane::remote {

void GQuorlin::handle(wire::Message&& message, const Recipient& sender, MessageOrigin origin,
                      AnswerClaim* claim) {
    if (isUnusable(sender)) {
        return;
    }
    // A forged source can do all a controller does over datagrams but read the answers; a
    // connection proves its address, and a sender whose states the player takes is the
    // controller it serves, whoever it is. Its entry in the table is trusted; its answers, also
    // to its other ports, are not held back with those of the strangers.
    bool earned = origin == MessageOrigin::http;
    const bool heardBefore = recentAddresses_.noteHeard(sender.address(), clock_.now());
    Standing standing{heardBefore, earned || subscribers_.isTrustedAddress(sender.address())};
    const auto acceptedBefore = serverDelegate_ ? serverDelegate_->acceptedRemoteStates() : 0;
    const auto noteAcceptedStates = [&] {
        earned = earned ||
                 (serverDelegate_ && serverDelegate_->acceptedRemoteStates() != acceptedBefore);
        standing.trusted = standing.trusted || earned;
    };
    std::visit(
        [&](auto& payload) {
            using Payload = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<Payload, state::GNodeInfo>) {
                // Another node's announcement tells this player nothing it acts on.
            } else if constexpr (std::is_same_v<Payload, std::optional<state::GScanInfo>>) {
                if (serverDelegate_ && (!claim || claim->take())) {
                    reply(sender, standing, Answering::scan);
                }
            } else if constexpr (std::is_same_v<Payload, wire::Message::StateTable>) {
                if (!serverDelegate_) {
                    return;
                }
                // The message goes once the batch has its states: they are given up to it.
                for (auto& [player, state] : payload) {
                    if (serverDelegate_) {
                        serverDelegate_->receiveOwnedState(std::move(state), player, true);
                    }
                }
                noteAcceptedStates();
                addSubscriber(sender, standing.known, earned);
                reply(sender, standing, Answering::otherMessage);
            } else if constexpr (std::is_same_v<Payload, wire::Message::StateList>) {
                const std::string& identifier = guid();
                for (auto& element : payload) {
                    const auto names = element.ids.find(identifier);
                    if (names == element.ids.end()) {
                        continue;
                    }
                    // A state for several outputs is copied to all but the last.
                    const auto& players = names->second;
                    for (auto player = players.begin(); player != players.end(); ++player) {
                        if (!serverDelegate_) {
                            continue;
                        }
                        if (std::next(player) == players.end()) {
                            serverDelegate_->receiveOwnedState(std::move(element.state), *player,
                                                               true);
                        } else {
                            serverDelegate_->receiveState(element.state, *player, true);
                        }
                    }
                }
                noteAcceptedStates();
                addSubscriber(sender, standing.known, earned);
                reply(sender, standing, Answering::otherMessage);
            } else {
                handleSub(payload, sender, standing, earned);
            }
        },
        message.payload);
}

void GQuorlin::handleSub(const std::optional<state::GSubInfo>& info, const Recipient& sender,
                         Standing standing, bool earned) {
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
    reply(sender, standing, Answering::otherMessage);
    addSubscriber(sender, standing.known, earned);
}

ReplyLimiter::Shares GQuorlin::sharesOf(Standing standing, Answering answering) const {
    // A source not heard from lately cannot even have sent twice: it shares a trickle. Any
    // untrusted one, however often it sends, shares what they all may get together. Scans are
    // answered from allowances of their own, where a controller asking again is apart from
    // forged sources that ask once.
    return {.bytes = announcementBytes_,
            .stranger = !standing.trusted && !standing.known,
            .untrusted = !standing.trusted,
            .scanAnswer = answering == Answering::scan};
}

bool GQuorlin::untrustedMayGet(bool known) {
    return replyLimiter_.allowShares(sharesOf({known, false}, Answering::otherMessage),
                                     clock_.now());
}

bool GQuorlin::mayReply(const Recipient& recipient, Standing standing, Answering answering) {
    if (replyLimiter_.allow(recipient, clock_.now(), sharesOf(standing, answering))) {
        return true;
    }
    if (auto count = replyLog_.note()) {
        base::logError(base::Topic::gquorlinSend, "Reply limit reached, held back", *count,
                       *count == 1 ? "reply," : "replies,", "the last to", recipient.host());
    }
    return false;
}

void GQuorlin::reply(const Recipient& recipient, Standing standing, Answering answering) {
    if (mayReply(recipient, standing, answering)) {
        announce(recipient);
    }
}

void GQuorlin::answerScanLate(const Recipient& sender, AnswerClaim& claim) {
    const auto announcement = lastAnnouncement();
    // Before the first announcement, or without a server to report, the main thread answers.
    if (!announcement || !answersScans_ || !claim.take()) {
        return;
    }
    // Heard from now, as the main thread would note it: the scan may leave the queue before the
    // main thread sees it, and the sender asking again is one asking again.
    const Standing standing{.known = recentAddresses_.noteHeard(sender.address(), clock_.now()),
                            .trusted = isServedAddress(sender.address())};
    if (mayReply(sender, standing, Answering::scan)) {
        sendData(*announcement, sender);
    }
}

bool GQuorlin::isServedAddress(const SenderDecodeQueue::Address& address) const {
    return served_->contains(address);
}

void GQuorlin::addSubscriber(const Recipient& recipient, bool known, bool trusted) {
    const std::size_t before = subscribers_.size();
    const auto added = subscribers_.add(recipient, clock_.now(), known, trusted);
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
    shareServedControllers();
}

void GQuorlin::subscriberCountChanged(std::size_t before) {
    const std::size_t now = subscribers_.size();
    if (now != before && serverDelegate_) {
        serverDelegate_->subscriberCountDidChange(static_cast<int>(now));
    }
}

}  // namespace tolvane::remote
