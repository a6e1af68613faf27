#include "remote/GQuorlin.h"

#include <cstring>

#include "base/Log.h"
#include "base/RandomIdentifier.h"
#include "playback/PlaybackEnvironment.h"
#include "state/ComputerName.h"
#include "state/HostPreferences.h"
#include "state/MachineIdentity.h"
#include "wire/Datagram.h"
#include "wire/GQuorlin.h"
#include "wire/MessageDocument.h"

namespace tolvane::remote {

namespace {

constexpr std::string_view kNodeIdentifierKey = "GQuorlinGUID";
// Up to the size at which a controller's plain JSON goes out uncompressed.
constexpr std::size_t kCheapDatagramBytes = 9 * 1024;
constexpr std::size_t kRandomIdentifierLength = 7;
// Scans watched for a late answer at once. A controller scans once a second; beyond this the
// scans are answered by the main thread alone, as a flood's are bounded anyway.
constexpr std::size_t kLateScanCapacity = 256;

// Names the port and the protocol, so the line tells a technician what to free.
std::string failureText(const DatagramSocket::OpenFailure& failure, std::uint16_t port) {
    const std::string where = "port " + std::to_string(port) + " (UDP, IPv4)";
    switch (failure.step) {
        case DatagramSocket::Step::create:
            return "Failed creating a socket for " + where + ": " + std::strerror(failure.error);
        case DatagramSocket::Step::broadcast:
            return "Failed allowing broadcasts on " + where + ": " + std::strerror(failure.error);
        case DatagramSocket::Step::bind:
            return "Failed opening " + where + ": " + std::strerror(failure.error);
    }
    return {};
}

// What the decode queue needs to know of a datagram before it is decoded. A small plain JSON
// datagram, as a controller's scan, subscription or small state is, costs microseconds to read,
// whatever it holds; compressed payloads may expand a thousandfold, and a property list may refer
// to one object many times. Scans and subscription renewals ask nothing that depends on what
// their sender sent before them.
SenderDecodeQueue::Sorted sortDatagram(wire::ByteView datagram) {
    const auto parts = wire::splitDatagram(datagram);
    if (!parts) {
        return {};  // refused at once, unread
    }
    const auto kind = wire::messageKindFromName(parts->name);
    const bool compressed = wire::compressionAlgorithm(parts->format).has_value();
    return {.cheap = datagram.size() <= kCheapDatagramBytes &&
                     parts->format == wire::PayloadType::json,
            .keepsOrder = kind != wire::MessageKind::scan && kind != wire::MessageKind::sub,
            .memory = kind ? wire::decodeMemoryClaim(wire::kDatagramDecodeLimits,
                                                     parts->payload.size(), compressed)
                           : 0};
}

}  // namespace

std::shared_ptr<GQuorlin> GQuorlin::make(GQuorlinConfig config, Services services) {
    std::shared_ptr<GQuorlin> node(new GQuorlin(std::move(config), std::move(services)));
    if (!node->start()) {
        return nullptr;
    }
    return node;
}

GQuorlin::GQuorlin(GQuorlinConfig config, Services services)
    : config_(std::move(config)),
      mainQueue_(services.mainQueue ? *services.mainQueue : base::MainQueue::shared()),
      clock_(services.clock ? *services.clock : base::MonotonicClock::shared()),
      hostPreferences_(services.hostPreferences ? *services.hostPreferences
                                                : state::HostPreferences::shared()),
      environment_(services.environment ? *services.environment
                                        : playback::PlaybackEnvironment::shared()),
      identity_(services.identity ? *services.identity : state::ApplicationIdentity::current()),
      computerName_(services.computerName ? std::move(services.computerName)
                                          : [] { return state::readComputerName(); }),
      defaultNodeGUID_(services.defaultNodeGUID
                           ? std::move(services.defaultNodeGUID)
                           : [] { return state::MachineIdentity::current().defaultNodeGUID; }),
      subscribers_(config_.subscriberCapacity, config_.subscribersPerAddress),
      recentAddresses_(SubscriberTable::kSubscriptionSeconds),
      replyLimiter_(config_.replyLimits),
      replyLog_(clock_),
      subscriberLog_(clock_),
      refusedLog_(clock_),
      decodeQueueLog_(clock_),
      sendLog_(clock_),
      broadcastSenders_(clock_),
      queue_(
          config_.receiveQueue, [this] { scheduleBatchTurn(); }, base::MonotonicClock::shared()),
      sendQueue_(std::make_unique<base::SerialQueue>("GQuorlin.send")) {}

GQuorlin::~GQuorlin() {
    if (listener_) {
        listener_->stop();
    }
    if (decoder_) {
        decoder_->stop();
    }
    if (lateAnswers_) {
        lateAnswers_->stop();
    }
    sendQueue_.reset();
    stop();
}

bool GQuorlin::start() {
    if (currentSocket()) {
        return true;
    }
    auto opened = DatagramSocket::open(config_.localPort);
    if (auto* failure = std::get_if<DatagramSocket::OpenFailure>(&opened)) {
        base::trace(failureText(*failure, config_.localPort));
        return false;
    }
    auto socket = std::get<std::shared_ptr<DatagramSocket>>(std::move(opened));
    // Before the decoders, which watch the scans they decode.
    if (config_.lateScanAnswerSeconds > 0) {
        lateAnswers_ =
            LateAnswers::start(std::chrono::duration_cast<LateAnswers::Clock::duration>(
                                   std::chrono::duration<double>(config_.lateScanAnswerSeconds)),
                               kLateScanCapacity);
    }
    // The decoders and the listener only run while the node exists: stop() and the destructor
    // join them.
    auto decoder = SenderDecodeQueue::start(
        config_.decodeQueue,
        [this](wire::ByteView datagram, const Recipient& sender, SenderDecodeQueue::Memory memory) {
            decodeDatagram(datagram, sender, std::move(memory));
        },
        sortDatagram, served_);
    if (!decoder) {
        return false;
    }
    {
        std::lock_guard lock(decoderMutex_);
        decoder_ = std::move(decoder);
    }
    // The new decoders hear of the controllers served at the end of the next batch.
    sharedTrustGeneration_ = subscribers_.trustGeneration() - 1;
    listener_ =
        SocketListener::start(socket, [this](wire::ByteView datagram, const Recipient& sender) {
            datagramArrived(datagram, sender);
        });
    if (!listener_) {
        return false;
    }
    const std::uint16_t port = socket->localPort();
    {
        std::lock_guard lock(socketMutex_);
        socket_ = std::move(socket);
    }
    base::trace("Socket listening on 0.0.0.0:" + std::to_string(port));
    return true;
}

void GQuorlin::stop() {
    if (listener_) {
        listener_->stop();
        listener_.reset();
    }
    std::unique_ptr<SenderDecodeQueue> decoder;
    {
        std::lock_guard lock(decoderMutex_);
        decoder = std::move(decoder_);
    }
    if (decoder) {
        decoder->stop();
    }
    // After the decoders, which watch the scans they decode.
    if (lateAnswers_) {
        lateAnswers_->stop();
        lateAnswers_.reset();
    }
    std::lock_guard lock(socketMutex_);
    socket_.reset();
}

std::uint16_t GQuorlin::boundPort() const {
    auto socket = currentSocket();
    return socket ? socket->localPort() : 0;
}

std::shared_ptr<DatagramSocket> GQuorlin::currentSocket() const {
    std::lock_guard lock(socketMutex_);
    return socket_;
}

void GQuorlin::datagramArrived(wire::ByteView datagram, const Recipient& sender) {
    // Nothing is sent from a broadcast address: such a sender is forged, and answering it would
    // reach a whole subnet.
    if (broadcastSenders_.isBroadcast(sender)) {
        return;
    }
    if (!decoder_->push(datagram, sender)) {
        if (auto count = decodeQueueLog_.note(sender)) {
            base::logError(base::Topic::gquorlinReceive, "Decode queue for", sender.host(),
                           "full, dropped", *count, *count == 1 ? "datagram" : "datagrams");
        }
    }
}

bool GQuorlin::decodeInTurn(std::size_t bytes, const Recipient& sender,
                            SenderDecodeQueue::Job job) {
    std::lock_guard lock(decoderMutex_);
    return decoder_ && decoder_->push(bytes, sender, std::move(job));
}

QueueShare GQuorlin::queueShareOf(MessageOrigin origin, std::optional<wire::MessageKind> kind,
                                  const Recipient& sender) const {
    if (origin == MessageOrigin::http) {
        return QueueShare::bodies;
    }
    if (served_->contains(sender.address())) {
        return QueueShare::served;
    }
    return kind == wire::MessageKind::scan ? QueueShare::scans : QueueShare::others;
}

void GQuorlin::decodeDatagram(wire::ByteView datagram, const Recipient& sender,
                              SenderDecodeQueue::Memory memory) {
    const auto parts = wire::splitDatagram(datagram);
    const QueueShare share = queueShareOf(
        MessageOrigin::datagram, parts ? wire::messageKindFromName(parts->name) : std::nullopt,
        sender);
    // While its share is full, decoding would only burn the time the flood is taking.
    if (!queue_.admitOrDrop(share, &sender)) {
        return;
    }
    wire::DecodeContext context;
    context.limits = &wire::kDatagramDecodeLimits;
    context.claimed = &memory;
    context.refused = [&](std::string_view name, std::string_view description) {
        logRefusedPayload(name, description, sender);
    };
    auto message = wire::GQuorlin::decodeDatagram(datagram, context);
    if (!message) {
        return;
    }
    std::shared_ptr<AnswerClaim> claim;
    // Only what the main thread would answer: a scan from a sender it can answer.
    if (lateAnswers_ && message->kind() == wire::MessageKind::scan && !isUnusable(sender)) {
        claim = lateAnswers_->watch(
            [this, sender](AnswerClaim& unanswered) { answerScanLate(sender, unanswered); });
    }
    if (!queue_.enqueue(std::move(*message), sender, MessageOrigin::datagram, claim, share) &&
        claim) {
        // A scan the queue turned away is not answered, as it would not be otherwise.
        claim->take();
    }
}

void GQuorlin::logRefusedPayload(std::string_view name, std::string_view description,
                                 const Recipient& sender) {
    const auto count = refusedLog_.note(sender);
    if (!count) {
        return;
    }
    if (*count == 1) {
        wire::logPayloadError(name, description);
        return;
    }
    wire::logPayloadError(name, std::string(description) + " (" + std::to_string(*count) +
                                    " payloads from " + sender.host() +
                                    " refused since the last line)");
}

bool GQuorlin::enqueueReceived(wire::Message message, const Recipient& sender,
                               MessageOrigin origin) {
    const QueueShare share = queueShareOf(origin, message.kind(), sender);
    return queue_.enqueue(std::move(message), sender, origin, nullptr, share);
}

void GQuorlin::scheduleBatchTurn() {
    mainQueue_.post([weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            self->processQueuedMessages();
        }
    });
}

std::vector<ReceivedMessageQueue::Entry> GQuorlin::takeQueuedMessages() {
    return queue_.takeAll();
}

void GQuorlin::processQueuedMessages() {
    auto batch = takeQueuedMessages();
    if (batch.empty()) {
        return;
    }
    processBatch(std::move(batch));
}

void GQuorlin::processBatch(std::vector<ReceivedMessageQueue::Entry> batch) {
    GQuorlinServerDelegate* const opened = serverDelegate_;
    if (opened) {
        opened->openCoalescedPlaybackState();
    }
    for (auto& entry : batch) {
        handle(std::move(entry.message), entry.sender, entry.origin, entry.claim.get());
    }
    shareServedControllers();
    // Only the server that opened the batch may close it.
    if (opened && serverDelegate_ == opened) {
        opened->applyCoalescedStates();
    }
}

void GQuorlin::shareServedControllers() {
    if (subscribers_.trustGeneration() == sharedTrustGeneration_) {
        return;
    }
    sharedTrustGeneration_ = subscribers_.trustGeneration();
    std::vector<SenderDecodeQueue::Address> served;
    for (const auto& recipient : subscribers_.trustedRecipients()) {
        served.push_back(recipient.address());
    }
    if (!served_->replace(served)) {
        return;
    }
    std::lock_guard lock(decoderMutex_);
    if (decoder_) {
        decoder_->servedChanged();
    }
}

const std::string& GQuorlin::guid() {
    if (!guid_) {
        if (auto stored = hostPreferences_.string(kNodeIdentifierKey)) {
            guid_ = std::move(stored);
        } else {
            auto identifier = defaultNodeGUID_();
            if (!identifier) {
                identifier = base::randomIdentifier(kRandomIdentifierLength);
            }
            hostPreferences_.setString(kNodeIdentifierKey, identifier);
            guid_ = std::move(identifier);
        }
    }
    return *guid_;
}

Recipient GQuorlin::announcementBroadcastRecipient() const {
    return makeRecipient(config_.broadcastAddress, config_.announcementPort);
}

Recipient GQuorlin::scanBroadcastRecipient() const {
    return makeRecipient(config_.broadcastAddress, config_.serverPort);
}

}  // namespace tolvane::remote
