/*
 * Encodes outgoing messages, frames each into one datagram and writes it to the node's current
 * socket. A send asked for on the main thread moves onto the send queue, when there is one,
 * carrying its own copies of the name and payload; on any other thread it is encoded and written
 * at once. Announcements also leave their framed bytes and size behind, so a late scan answer can
 * resend them without building a new one.
 */
#include <cstring>
#include <type_traits>

#include "base/Log.h"
#include "remote/GQuorlin.h"
#include "wire/Datagram.h"
#include "wire/GQuorlin.h"

// Encoding, framing and writing outgoing messages, away from the main thread.

namespace tolvane::remote {

void GQuorlin::sendMessage(std::string_view name, const state::GNodeInfo& payload,
                           const Recipient& recipient, wire::PayloadType format) {
    submitSend(name, payload, recipient, format);
}

void GQuorlin::sendMessage(std::string_view name, const std::optional<state::GScanInfo>& payload,
                           const Recipient& recipient, wire::PayloadType format) {
    submitSend(name, payload, recipient, format);
}

template <class Payload>
void GQuorlin::submitSend(std::string_view name, Payload payload, const Recipient& recipient,
                          wire::PayloadType format) {
    if (mainQueue_.isMainThread() && sendQueue_) {
        // The work holds copies, so the main thread may go on changing what it reported.
        sendQueue_->async([this, name = std::string(name), payload = std::move(payload), recipient,
                           format] { encodeAndSend(name, payload, recipient, format); });
        return;
    }
    encodeAndSend(std::string(name), payload, recipient, format);
}

template <class Payload>
void GQuorlin::encodeAndSend(const std::string& name, const Payload& payload,
                             const Recipient& recipient, wire::PayloadType format) {
    auto encoded = wire::GQuorlin::encodePayload(payload, format);
    if (!encoded) {
        base::logError(base::Topic::gquorlinSend, "Unable to encode " + name + ":",
                       encoded.error().description());
        return;
    }
    auto datagram = std::make_shared<const wire::Bytes>(
        wire::makeDatagram(name, encoded->format, encoded->bytes));
    // Only announcements are kept: announcementBytes_ sizes the reply limiter's byte shares, and
    // lastAnnouncement_ is what answerScanLate resends.
    if constexpr (std::is_same_v<Payload, state::GNodeInfo>) {
        announcementBytes_ = datagram->size();
        std::lock_guard lock(lastAnnouncementMutex_);
        lastAnnouncement_ = datagram;
    }
    sendData(*datagram, recipient);
}

std::shared_ptr<const wire::Bytes> GQuorlin::lastAnnouncement() const {
    std::lock_guard lock(lastAnnouncementMutex_);
    return lastAnnouncement_;
}

void GQuorlin::sendData(wire::ByteView datagram, const Recipient& recipient) {
    const auto socket = currentSocket();
    // Without a socket nothing is written and error stays 0, so the line below reads "no socket"
    // instead of a strerror text.
    const int error = socket ? socket->sendTo(datagram, recipient) : 0;
    if (socket && error == 0) {
        return;
    }
    // One line a second for each destination, however many sends to it fail.
    const auto count = sendLog_.note(recipient);
    // An empty count means this destination had a line too recently; the failure is only counted,
    // and the count is reported with the next line.
    if (!count) {
        return;
    }
    std::string line =
        socket ? std::string("Unable to send data, ") + std::strerror(error) : "no socket";
    if (*count > 1) {
        line += " (" + std::to_string(*count) + " sends to " + recipient.host() +
                " failed since the last line)";
    }
    base::logError(base::Topic::gquorlinSend, line);
}

}  // namespace tolvane::remote
