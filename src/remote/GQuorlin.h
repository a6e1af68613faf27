#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "base/MainQueue.h"
#include "base/SerialQueue.h"
#include "remote/GQuorlinConfig.h"
#include "remote/GQuorlinServerDelegate.h"
#include "remote/LogThrottle.h"
#include "remote/ReceivedMessageQueue.h"
#include "remote/RecipientAddress.h"
#include "remote/SenderDecodeQueue.h"
#include "remote/ServedAddresses.h"
#include "remote/SubscriberTable.h"
#include "remote/datagram/BroadcastAddresses.h"
#include "remote/datagram/DatagramSocket.h"
#include "remote/datagram/LateAnswers.h"
#include "remote/datagram/RecentAddresses.h"
#include "remote/datagram/ReplyLimiter.h"
#include "remote/datagram/SenderLogThrottle.h"
#include "remote/datagram/SocketListener.h"
#include "state/ApplicationIdentity.h"
#include "state/GNodeInfo.h"
#include "state/GScanInfo.h"
#include "wire/Message.h"
#include "wire/PayloadType.h"

namespace tolvane::state {
class HostPreferences;
}
namespace tolvane::playback {
class PlaybackEnvironment;
}

namespace tolvane::remote {

// What the node works with; every null member means the process-wide one.
struct GQuorlinServices {
    base::MainQueue* mainQueue = nullptr;  // nullptr: MainQueue::shared()
    // Main-thread time for subscriptions, reply pacing and the controller's media clock;
    // nullptr: the monotonic clock.
    const base::Clock* clock = nullptr;
    state::HostPreferences* hostPreferences = nullptr;     // nullptr: shared()
    playback::PlaybackEnvironment* environment = nullptr;  // nullptr: shared()
    const state::ApplicationIdentity* identity = nullptr;  // nullptr: current()
    std::function<std::string()> computerName;             // empty: readComputerName()
    // The machine's default identifier; empty: the machine identity's.
    std::function<std::optional<std::string>()> defaultNodeGUID;
};

// The player's endpoint of the control protocol. It owns one UDP socket and the thread that
// reads it; datagrams are queued per sender and decoded on a few threads of their own, and the
// main thread handles each queue full of decoded messages as one batch framed by the server
// delegate's batch calls. It keeps the subscribers,
// answers and announces, and holds the identifier by which controllers address this player.
// A scan still waiting for the main thread a moment after it came is answered from a thread of
// its own, with the last announcement made, so that a controller finds the player while the
// main thread is busy with a large show.
// Made, used and destroyed on the main thread, except where a member says otherwise.
class GQuorlin : public std::enable_shared_from_this<GQuorlin> {
  public:
    using Services = GQuorlinServices;

    // The node listening on config.localPort; none when the socket cannot be opened and bound
    // or the listener cannot start (the reason is printed).
    static std::shared_ptr<GQuorlin> make(GQuorlinConfig config, Services services = {});

    // Stops the node; sends already queued go out first.
    ~GQuorlin();
    GQuorlin(const GQuorlin&) = delete;
    GQuorlin& operator=(const GQuorlin&) = delete;

    // Opens the socket and starts the listener; true at once when a socket exists.
    bool start();
    // Stops listening and closes the socket; harmless when repeated.
    void stop();

    const GQuorlinConfig& config() const { return config_; }
    // The port the socket is bound to; 0 when stopped.
    std::uint16_t boundPort() const;

    // Not owned; the server clears it before it lets the node go.
    void setServerDelegate(GQuorlinServerDelegate* delegate) {
        serverDelegate_ = delegate;
        answersScans_ = delegate != nullptr;
    }
    GQuorlinServerDelegate* serverDelegate() const { return serverDelegate_; }

    // Queues a decoded message and its sender for the next batch. Any thread: the listener
    // and the HTTP command route call it. False when the queue was full and the message was
    // dropped.
    bool enqueueReceived(wire::Message message, const Recipient& sender,
                         MessageOrigin origin = MessageOrigin::datagram);
    std::vector<ReceivedMessageQueue::Entry> takeQueuedMessages();
    // Runs `job` on the payloads' own decode workers in `sender`'s turn, after what that
    // sender sent before it and within the payloads' own bounds; false (the job is dropped
    // unrun) when there is no room or the node is stopped. Any thread.
    bool decodeInTurn(std::size_t bytes, const Recipient& sender, SenderDecodeQueue::Job job);
    // Handles everything queued as one batch; nothing when the queue is empty.
    void processQueuedMessages();
    void processBatch(std::vector<ReceivedMessageQueue::Entry> batch);
    std::size_t queuedMessageCount() const { return queue_.size(); }
    std::uint64_t droppedMessageCount() const { return queue_.droppedCount(); }
    // Scans watched for a late answer whose deadline has not been dealt with yet.
    std::size_t lateScansWaiting() const { return lateAnswers_ ? lateAnswers_->waitingCount() : 0; }

    // One message of a batch; it gives its states up to the server. A message with a `claim`
    // is answered here only when the late-answer thread has not answered it already.
    void handle(wire::Message&& message, const Recipient& sender,
                MessageOrigin origin = MessageOrigin::datagram, AnswerClaim* claim = nullptr);

    // Subscribes or renews `recipient` for 5 seconds; `known` when its address was heard from
    // lately, before this message; `trusted` when the player has reason to believe it is a
    // controller (it applied its states, or it came over HTTP).
    void addSubscriber(const Recipient& recipient, bool known = true, bool trusted = false);
    // Drops the subscribers whose time has run out.
    void expireSubscribers();
    std::size_t subscriberCount() const { return subscribers_.size(); }
    std::vector<Recipient> subscribers() const { return subscribers_.recipients(); }

    // The announcement record as it would go out now.
    state::GNodeInfo makeAnnouncement();
    // Sends the announcement to one address.
    void announce(const Recipient& recipient);
    // Expires subscribers, then announces to each remaining one.
    void announceToSubscribers();

    // Where broadcast announcements and the start-up scan go.
    Recipient announcementBroadcastRecipient() const;
    Recipient scanBroadcastRecipient() const;

    // Encodes the payload (plain JSON requested: the size rules may compress it), frames it and
    // writes it. On the main thread the work goes to the send queue and the call returns at
    // once; on any other thread it is done before the call returns.
    void sendMessage(std::string_view name, const state::GNodeInfo& payload,
                     const Recipient& recipient,
                     wire::PayloadType format = wire::PayloadType::json);
    void sendMessage(std::string_view name, const std::optional<state::GScanInfo>& payload,
                     const Recipient& recipient,
                     wire::PayloadType format = wire::PayloadType::json);
    // Writes one datagram through the socket without waiting. Any thread.
    void sendData(wire::ByteView datagram, const Recipient& recipient);

    // The node identifier controllers address this player by; computed and stored in the
    // host preferences on first use.
    const std::string& guid();

  private:
    GQuorlin(GQuorlinConfig config, Services services);

    // Listener thread: takes a datagram in for decoding.
    void datagramArrived(wire::ByteView datagram, const Recipient& sender);
    // Decoder thread: decodes it within the memory its turn came with and queues the message.
    void decodeDatagram(wire::ByteView datagram, const Recipient& sender,
                        SenderDecodeQueue::Memory memory);
    // The share of the received-message queue a message of `kind` from `sender` waits in.
    QueueShare queueShareOf(MessageOrigin origin, std::optional<wire::MessageKind> kind,
                            const Recipient& sender) const;
    // The error-log line of a payload refused from `sender`, at most one a second for it.
    void logRefusedPayload(std::string_view name, std::string_view description,
                           const Recipient& sender);
    void scheduleBatchTurn();
    // How the player stands with the sender of a message.
    struct Standing {
        bool known;    // heard from lately, before this message
        bool trusted;  // a controller the player serves is at its address
    };
    // What a reply answers: answers to scans draw on allowances no other reply spends.
    enum class Answering { scan, otherMessage };
    // Answers the sender of a message, within the reply limits; a sender not trusted only
    // within what untrusted addresses may get together, and one not known within what
    // strangers may get.
    void reply(const Recipient& recipient, Standing standing, Answering answering);
    // Whether a reply to `recipient` fits the reply limits; counted when it does, logged when
    // it does not. Any thread.
    bool mayReply(const Recipient& recipient, Standing standing, Answering answering);
    // Late-answer thread: answers a scan from `sender` that the main thread has not handled
    // yet, with the last announcement made and within the same reply limits.
    void answerScanLate(const Recipient& sender, AnswerClaim& claim);
    std::shared_ptr<const wire::Bytes> lastAnnouncement() const;
    // Whether an announcement to an untrusted recipient fits what they may get together;
    // `known` when its address was heard from lately. Counted when it does.
    bool untrustedMayGet(bool known);
    // The shared allowances an announcement to a recipient of this standing draws on.
    ReplyLimiter::Shares sharesOf(Standing standing, Answering answering) const;
    void subscriberCountChanged(std::size_t before);
    // Tells the decoders which controllers the player serves, when that changed.
    void shareServedControllers();
    // Whether a controller the player serves is at `address`. Any thread.
    bool isServedAddress(const SenderDecodeQueue::Address& address) const;
    // `earned`: this message gives the sender's entry the player's trust.
    void handleSub(const std::optional<state::GSubInfo>& info, const Recipient& sender,
                   Standing standing, bool earned);

    template <class Payload>
    void submitSend(std::string_view name, Payload payload, const Recipient& recipient,
                    wire::PayloadType format);
    template <class Payload>
    void encodeAndSend(const std::string& name, const Payload& payload, const Recipient& recipient,
                       wire::PayloadType format);

    std::shared_ptr<DatagramSocket> currentSocket() const;

    const GQuorlinConfig config_;
    base::MainQueue& mainQueue_;
    const base::Clock& clock_;
    state::HostPreferences& hostPreferences_;
    playback::PlaybackEnvironment& environment_;
    const state::ApplicationIdentity& identity_;
    std::function<std::string()> computerName_;
    std::function<std::optional<std::string>()> defaultNodeGUID_;

    GQuorlinServerDelegate* serverDelegate_ = nullptr;
    std::optional<std::string> guid_;
    SubscriberTable subscribers_;
    std::uint64_t sharedTrustGeneration_ = 0;  // the subscribers' trust the decoders know of
    // What answering a sender takes, which the late-answer thread shares with the main thread;
    // each guards itself: who was heard from, the reply limits and their log line.
    RecentAddresses recentAddresses_;
    ReplyLimiter replyLimiter_;
    LogThrottle replyLog_;
    // The size of the last announcement datagram, what the next is reckoned to cost; written
    // by the send queue.
    std::atomic<std::size_t> announcementBytes_{1024};
    // The last announcement datagram sent, what a scan answered late is given; written by the
    // send queue.
    mutable std::mutex lastAnnouncementMutex_;
    std::shared_ptr<const wire::Bytes> lastAnnouncement_;
    std::atomic<bool> answersScans_{false};  // a server delegate is set
    LogThrottle subscriberLog_;
    SenderLogThrottle refusedLog_;
    SenderLogThrottle decodeQueueLog_;
    SenderLogThrottle sendLog_;
    BroadcastSenderFilter broadcastSenders_;

    // The controllers the player serves, as the last batch left them: its decoders' lanes and
    // queue shares, and the late answers, read it.
    const std::shared_ptr<ServedAddresses> served_ = std::make_shared<ServedAddresses>();
    ReceivedMessageQueue queue_;
    mutable std::mutex socketMutex_;  // guards socket_ against the send queue
    std::shared_ptr<DatagramSocket> socket_;
    std::unique_ptr<SocketListener> listener_;
    mutable std::mutex decoderMutex_;  // guards decoder_ against the HTTP server's threads
    std::unique_ptr<SenderDecodeQueue> decoder_;
    std::unique_ptr<LateAnswers> lateAnswers_;  // while started; none when turned off
    // Last member: destroyed first, so queued sends finish while the node is whole.
    std::unique_ptr<base::SerialQueue> sendQueue_;
};

}  // namespace tolvane::remote
