#include <gmock/gmock.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "HeldDecodeMemory.h"
#include "HttpServerFixture.h"
#include "base/LoadedMachineWait.h"
#include "base/MainQueue.h"
#include "base/coding/Json.h"
#include "remote/RecipientAddress.h"
#include "remote/SenderDecodeQueue.h"
#include "wire/GQuorlin.h"
#include "wire/LargeShow.h"
#include "wire/Message.h"

// Control messages sent over HTTP are decoded where datagrams are, in their sender's turn,
// while the server's threads go on reading and answering.

namespace tolvane::remote::testing {
namespace {

using Steady = std::chrono::steady_clock;

class HttpBodyDecodeTest : public HttpServerFixture {};

TEST_F(HttpBodyDecodeTest, BodiesWaitingForTheirDecodeHoldNoServerThread) {
    // While the test holds the bodies' whole decode memory, every body waits for it: more
    // bodies wait than the server and the decoders have threads.
    HeldBodyMemory held(*node_);
    ASSERT_TRUE(held.held());
    constexpr int kBodies = 5;
    std::vector<std::future<std::optional<HttpTestReply>>> posts;
    for (int i = 0; i < kBodies; ++i) {
        posts.push_back(std::async(std::launch::async, [this, i] {
            return exchangeOn(connectFrom("127.0.6." + std::to_string(i + 1), port()),
                              makeRequest("POST", "/Gquorlin/scan",
                                          "Content-Type: application/json\r\n", "null"));
        }));
    }
    // Longer than the idle time-out: a connection waiting for its answer is not idle.
    std::this_thread::sleep_for(testLimits().idleTimeout + std::chrono::milliseconds(500));
    // The status page is answered while they wait.
    const auto page = send(makeRequest("GET", "/"), Loopback::ipv4Neighbour);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    held.release();
    // Every body was decoded and answered once the memory came.
    for (auto& post : posts) {
        const auto reply = post.get();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 200);
    }
    EXPECT_EQ(node_->takeQueuedMessages().size(), static_cast<std::size_t>(kBodies));
}

TEST_F(HttpBodyDecodeTest, ABodyNotTakenByTheAnswerDeadlineGets503AndHasNoEffect) {
    PlayerServer::Options options = serverOptions();
    options.limits.answerTimeout = std::chrono::milliseconds(500);
    PlayerServer server(options, resetting_, board_);
    ASSERT_FALSE(server.start());
    server.setNode(node_);
    const auto post = [&server](const std::string& from) {
        return exchangeOn(
            connectFrom(from, server.ipv4Port()),
            makeRequest("POST", "/Gquorlin/scan", "Content-Type: application/json\r\n", "null"));
    };
    // A sound compressed show, which claims the most memory a body may.
    const auto postCompressed = [&server](const std::string& from) {
        state::GScreenState screen;
        screen.trackID = std::string(3000, 'q');
        const auto encoded = wire::GQuorlin::encodePayload(
            wire::payloadValue(wire::Message::stateUpdate({{"Mac", screen}})),
            wire::PayloadType::jsonLZMA);
        const std::string body(encoded->bytes.begin(), encoded->bytes.end());
        return exchangeOn(connectFrom(from, server.ipv4Port()),
                          makeRequest("POST", "/Gquorlin/state-update",
                                      "Content-Type: application/x-json+lzma\r\n", body));
    };
    // Every body waits in the queue for memory while the test holds it all.
    HeldBodyMemory held(*node_);
    ASSERT_TRUE(held.held());
    constexpr int kBodies = 4;
    std::vector<std::future<std::optional<HttpTestReply>>> posts;
    for (int i = 0; i < kBodies; ++i) {
        const std::string from = "127.0.9." + std::to_string(i + 1);
        posts.push_back(std::async(std::launch::async, [&, from, i] {
            return i % 2 ? post(from) : postCompressed(from);
        }));
    }
    // Answered while the memory is still held: the player lacks memory, the bodies are sound.
    for (auto& reply : posts) {
        const auto answer = reply.get();
        ASSERT_TRUE(answer) << "no answer while the decode waited";
        EXPECT_EQ(answer->status, 503);
    }
    held.release();
    // A later body of one of them is decoded after the ones it sent before, and is the only
    // message taken.
    const auto later = post("127.0.9.1");
    ASSERT_TRUE(later);
    EXPECT_EQ(later->status, 200);
    EXPECT_EQ(node_->takeQueuedMessages().size(), 1u);
}

// A main queue whose posts, while it is held, wait until the test lets them go: the end of a
// body's decode (handing its message to the main thread) held past any deadline.
class HeldPosts final : public base::MainQueue {
  public:
    explicit HeldPosts(base::MainQueue& inner) : inner_(inner) {}
    ~HeldPosts() override { release(); }

    void post(Work work) override {
        {
            std::unique_lock lock(mutex_);
            if (holding_) {
                reached_ = true;
                changed_.notify_all();
                changed_.wait(lock, [this] { return !holding_; });
            }
        }
        inner_.post(std::move(work));
    }
    void postAfter(double seconds, Work work) override {
        inner_.postAfter(seconds, std::move(work));
    }
    bool isMainThread() const override { return inner_.isMainThread(); }

    void hold() {
        std::lock_guard lock(mutex_);
        holding_ = true;
    }
    // Whether a post came while held, within a generous wait.
    bool reached() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, tolvane::testing::kLoadedMachineWait,
                                 [this] { return reached_; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        holding_ = false;
        changed_.notify_all();
    }

  private:
    base::MainQueue& inner_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool holding_ = false;
    bool reached_ = false;
};

// A server whose node's decodes, once begun, are held at their end (handing the message to the
// main thread) while the test holds them, with a short answer deadline.
class HeldDecodeTest : public HttpBodyDecodeTest {
  protected:
    void SetUp() override {
        HttpBodyDecodeTest::SetUp();
        GQuorlin::Services held = services();
        held.mainQueue = &posts_;
        heldNode_ = GQuorlin::make(config(), held);
        ASSERT_TRUE(heldNode_);
        heldNode_->setServerDelegate(&delegate_);
        PlayerServer::Options options = serverOptions();
        options.limits.answerTimeout = kAnswerTimeout;
        heldServer_ = std::make_unique<PlayerServer>(options, resetting_, board_);
        ASSERT_FALSE(heldServer_->start());
        heldServer_->setNode(heldNode_);
    }

    void TearDown() override {
        // Let go before the node joins its workers, also when the test ended early.
        posts_.release();
        heldServer_.reset();
        if (heldNode_) {
            heldNode_->setServerDelegate(nullptr);
        }
        heldNode_.reset();
        HttpBodyDecodeTest::TearDown();
    }

    // Opens a connection from `address` and sends a small show on it; the socket, or -1.
    int sendShowFrom(const std::string& address) {
        static const std::string request =
            makeRequest("POST", "/Gquorlin/state-update", "Content-Type: application/json\r\n",
                        base::coding::writeJson(wire::payloadValue(wire::Message::stateUpdate(
                                                    {{"Mac", wire::testing::blankLayerShow(100)}})))
                            .value());
        const int fd = connectFrom(address, heldServer_->ipv4Port());
        if (fd >= 0) {
            EXPECT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL),
                      static_cast<ssize_t>(request.size()));
        }
        return fd;
    }

    // Whether nothing was answered on `fd` yet.
    static bool unanswered(int fd) {
        pollfd entry{fd, POLLIN, 0};
        return ::poll(&entry, 1, 0) == 0;
    }

    static std::optional<HttpTestReply> replyOn(int fd) {
        auto reply = parseReply(readUntilClosed(fd, 120));
        ::close(fd);
        return reply;
    }

    static constexpr std::chrono::milliseconds kAnswerTimeout{200};
    HeldPosts posts_{queue_};
    std::shared_ptr<GQuorlin> heldNode_;
    std::unique_ptr<PlayerServer> heldServer_;
};

TEST_F(HeldDecodeTest, ABodyWhoseDecodeOutlastsTheAnswerDeadlineIsAnsweredWhenItEnds) {
    // The deadline bounds the wait for a decode to begin, not the decode: a show that takes
    // longer to read than the deadline, on a queue with nothing else to do, gets its 200 and is
    // taken. Here the decode is held, once begun, until long after the deadline.
    posts_.hold();
    const int fd = sendShowFrom("127.0.9.20");
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(posts_.reached()) << "the body was not decoded";
    // Ten deadlines pass while the decode is held: nothing is answered meanwhile.
    std::this_thread::sleep_for(10 * kAnswerTimeout);
    EXPECT_TRUE(unanswered(fd)) << "answered while the decode was still running";
    posts_.release();
    const auto reply = replyOn(fd);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(heldNode_->takeQueuedMessages().size(), 1u);
}

TEST_F(HeldDecodeTest, ABodyBehindItsSendersEarlierShowWaitsForItWhereAnotherSendersIsRefused) {
    // A controller sending two shows in a row: the second waits for the first to be read, which
    // is its own controller's work, and is answered when it is read itself. A body from another
    // address behind them still gets 503 at its deadline.
    posts_.hold();
    const int first = sendShowFrom("127.0.9.30");
    ASSERT_GE(first, 0);
    ASSERT_TRUE(posts_.reached()) << "the first body was not decoded";
    const int second = sendShowFrom("127.0.9.30");
    const int stranger = sendShowFrom("127.0.9.31");
    ASSERT_GE(second, 0);
    ASSERT_GE(stranger, 0);
    // The other address's body is refused at its deadline while the first is still held.
    const auto refused = replyOn(stranger);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 503);
    // Many deadlines on, the controller's second show is still unanswered, waiting.
    std::this_thread::sleep_for(10 * kAnswerTimeout);
    EXPECT_TRUE(unanswered(second)) << "the second show was answered while the first was read";
    posts_.release();
    for (const int fd : {first, second}) {
        const auto reply = replyOn(fd);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 200);
    }
    EXPECT_EQ(heldNode_->takeQueuedMessages().size(), 2u);
}

// The decode queue itself, with jobs of payloads that came another way.
class DecodeQueueJobsTest : public ::testing::Test {
  protected:
    // One payload worker, kept busy until the test releases it.
    void SetUp() override {
        SenderDecodeQueue::Limits limits;
        limits.bodyWorkers = 1;
        limits.perSender = 4;
        limits.perSenderBytes = 1000;
        limits.bodyBytes = 3000;
        queue_ = SenderDecodeQueue::start(limits, [](wire::ByteView, const Recipient&, SenderDecodeQueue::Memory) {});
        ASSERT_TRUE(queue_);
        ASSERT_TRUE(queue_->push(0, from("127.0.7.99"), job("busy", [this] {
                                     while (!released_) {
                                         std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                     }
                                 })));
        while (!busy_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    void TearDown() override {
        released_ = true;
        queue_.reset();
    }

    static Recipient from(const std::string& address) { return makeRecipient(address, 9); }

    SenderDecodeQueue::Job job(std::string name, std::function<void()> work = {}) {
        SenderDecodeQueue::Job job;
        job.run = [this, name, work](SenderDecodeQueue::Memory) {
            if (name == "busy") {
                busy_ = true;
            }
            if (work) {
                work();
            }
            std::lock_guard lock(mutex_);
            ran_.push_back(name);
        };
        job.dropped = [this, name] {
            std::lock_guard lock(mutex_);
            dropped_.push_back(name);
        };
        return job;
    }

    // A job's cost on the queue: its payload and a fixed 256 for its place.
    static constexpr std::size_t kPlace = 256;

    std::atomic<bool> released_{false};
    std::atomic<bool> busy_{false};
    std::unique_ptr<SenderDecodeQueue> queue_;
    std::mutex mutex_;
    std::vector<std::string> ran_;
    std::vector<std::string> dropped_;
};

TEST_F(DecodeQueueJobsTest, APayloadOverItsSharesWaitsAloneAndTheSendersTakeTurns) {
    // Larger than a sender's share, and than the whole: it waits, being alone.
    EXPECT_TRUE(queue_->push(4000, from("127.0.7.1"), job("a1")));
    // Nothing more of that sender, however small, nor of another past the whole.
    EXPECT_FALSE(queue_->push(0, from("127.0.7.1"), job("a2")));
    EXPECT_FALSE(queue_->push(0, from("127.0.7.2"), job("b1")));
}

TEST(DecodeQueueJobs, JobsStillWaitingWhenTheQueueStopsAreDroppedUnrun) {
    SenderDecodeQueue::Limits limits;
    limits.workers = 0;
    limits.bodyWorkers = 0;
    auto queue = SenderDecodeQueue::start(limits, [](wire::ByteView, const Recipient&, SenderDecodeQueue::Memory) {});
    ASSERT_TRUE(queue);
    std::vector<std::string> happened;
    for (const std::string name : {"a", "b"}) {
        SenderDecodeQueue::Job job;
        job.run = [&happened, name](SenderDecodeQueue::Memory) {
            happened.push_back("ran " + name);
        };
        job.dropped = [&happened, name] { happened.push_back("dropped " + name); };
        ASSERT_TRUE(queue->push(10, makeRecipient("127.0.7." + std::to_string(name[0]), 9),
                                std::move(job)));
    }
    queue->stop();
    EXPECT_THAT(happened, ::testing::UnorderedElementsAre("dropped a", "dropped b"));
    // Nothing more is taken.
    EXPECT_FALSE(queue->push(10, makeRecipient("127.0.7.1", 9), {}));
}

TEST_F(DecodeQueueJobsTest, PayloadsWithinTheSharesWaitUpToTheBoundsExactly) {
    // A sender's share exactly, then one byte more.
    EXPECT_TRUE(queue_->push(1000 - kPlace, from("127.0.7.1"), job("a1")));
    EXPECT_FALSE(queue_->push(0, from("127.0.7.1"), job("a2")));
    // Further senders up to the whole exactly (1000 + 1000 + 1000), then one byte more.
    EXPECT_TRUE(queue_->push(1000 - kPlace, from("127.0.7.2"), job("b1")));
    EXPECT_FALSE(queue_->push(1000 - kPlace + 1, from("127.0.7.3"), job("c0")));
    EXPECT_TRUE(queue_->push(500 - kPlace, from("127.0.7.3"), job("c1")));
    EXPECT_TRUE(queue_->push(500 - kPlace, from("127.0.7.3"), job("c2")));
    EXPECT_FALSE(queue_->push(0, from("127.0.7.4"), job("d1")));
    // Three senders, one worker: they take turns.
    released_ = true;
    const auto start = Steady::now();
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (ran_.size() == 5 || Steady::now() - start > std::chrono::seconds(10)) {
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::lock_guard lock(mutex_);
    EXPECT_THAT(ran_, ::testing::ElementsAre("busy", "a1", "b1", "c1", "c2"));
    EXPECT_TRUE(dropped_.empty());
}

}  // namespace
}  // namespace tolvane::remote::testing
