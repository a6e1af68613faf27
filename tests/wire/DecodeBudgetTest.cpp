// What decoding a received payload may cost: a datagram is held to what the largest real state
// that fits in one can need, and every decode, whatever carried its payload, shares one memory
// budget, so hostile payloads arriving together cannot add up their costs.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "AllocationMeter.h"
#include "LargeShow.h"
#include "PlistAssembler.h"
#include "base/Log.h"
#include "base/SanitizerBuild.h"
#include "base/coding/Json.h"
#include "wire/Datagram.h"
#include "wire/GQuorlin.h"
#include "wire/compression/BufferCodec.h"

namespace tolvane::wire {
namespace {

using testing::AllocationMeter;

// 65507 = 65535 − 8-byte UDP header − 20-byte IPv4 header, which is the most one UDP datagram
// payload can hold.
constexpr std::size_t kLargestDatagramPayload = 65507;

Bytes compressed(const Bytes& document, Algorithm algorithm) {
    // Leaves room for the document plus an eighth plus 4096 bytes, so 8000 bytes get 8000 + 1000 +
    // 4096 = 13096. A zero length from encodeBuffer leaves the buffer empty and fails the check.
    Bytes out(document.size() + document.size() / 8 + 4096);
    out.resize(encodeBuffer(out, document, algorithm));
    EXPECT_FALSE(out.empty()) << "the document did not compress";
    return out;
}

Bytes jsonOf(const Message& message) {
    // Writes the message's payload value as JSON text, the form a json datagram carries.
    const auto text = base::coding::writeJson(payloadValue(message));
    EXPECT_TRUE(text);
    return Bytes(text.value().begin(), text.value().end());
}

// `count` copies of `item` as a JSON array.
Bytes jsonList(const std::string& item, std::size_t count) {
    std::string s = "[";
    // Reserves room for each item with its comma, plus the two brackets.
    s.reserve(count * (item.size() + 1) + 2);
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0)
            s += ',';
        s += item;
    }
    s += ']';
    return Bytes(s.begin(), s.end());
}

// Only the datagram limits are set; the context's memory budget is left as constructed.
DecodeContext datagramContext() {
    DecodeContext context;
    context.limits = &kDatagramDecodeLimits;
    return context;
}

TEST(DatagramDecodeLimits, TheLargestStatesADatagramCarriesDecode) {
    TOLVANE_CHECK_BOUND_IN_OPTIMISED_BUILD_ONLY();
    // The 10,000-slide show fills a datagram only with LZMA; smaller shows fit with the others.
    struct Case {
        std::size_t slides;
        PayloadType format;
    };
    // Each case is sized to fit one datagram after compression, which the ASSERT below confirms.
    const Case cases[] = {{10000, PayloadType::jsonLZMA},
                          {1000, PayloadType::jsonLZFSE},
                          {1000, PayloadType::jsonZlib},
                          {1000, PayloadType::plistLZMA}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.slides) + " slides, format " +
                     std::to_string(static_cast<int>(c.format)));
        const Message sent = Message::stateUpdate({{"Mac", testing::showState(c.slides, 1)}});
        Bytes document;
        if (isPropertyList(c.format)) {
            testing::PlistAssembler plist;  // writes the list without its "bplist" magic
            document = plist.finish(plist.value(payloadValue(sent)));
        } else {
            document = jsonOf(sent);
        }
        // Every case format is compressed, so compressionAlgorithm has a value to dereference.
        const Bytes datagram = makeDatagram("state-update", c.format,
                                            compressed(document, *compressionAlgorithm(c.format)));
        ASSERT_LE(datagram.size(), kLargestDatagramPayload);
        base::ScopedLogCapture log;
        const auto received = GQuorlin::decodeDatagram(datagram, datagramContext());
        EXPECT_TRUE(log.errors().empty()) << log.errors().front();
        ASSERT_TRUE(received);
        // The decoded state table must equal the one sent.
        EXPECT_TRUE(std::get<Message::StateTable>(received->payload) ==
                    std::get<Message::StateTable>(sent.payload));
    }
}

TEST(DatagramDecodeLimits, HostileDatagramsAreRefusedWithinTheDatagramPeak) {
    TOLVANE_CHECK_BOUND_IN_OPTIMISED_BUILD_ONLY();
    struct Hostile {
        std::string what;
        std::string name;
        Bytes document;
    };
    // Each document is small once LZMA-compressed but costly to decode: 64u << 20 zero bytes is
    // 67,108,864 bytes, and the lists hold hundreds of thousands or millions of entries.
    std::vector<Hostile> hostile = {
        {"small records", "set-state", jsonList(R"({"ids":{},"state":{}})", 200'000)},
        {"empty objects", "set-state", jsonList("{}", 6'000'000)},
        {"zeros", "set-state", jsonList("0", 6'000'000)},
        {"zero bytes", "scan", Bytes(64u << 20, 0)},
    };
    {
        // Builds an object of 200,000 keys, "k0" through "k199999", each mapped to an empty
        // object.
        std::string s = "{";
        for (std::size_t i = 0; i < 200'000; ++i)
            s += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":{}";
        s += "}";
        hostile.push_back({"empty screen states", "state-update", Bytes(s.begin(), s.end())});
    }
    for (const auto& h : hostile) {
        SCOPED_TRACE(h.what);
        const Bytes datagram =
            makeDatagram(h.name, PayloadType::jsonLZMA, compressed(h.document, Algorithm::lzma));
        ASSERT_LE(datagram.size(), kLargestDatagramPayload);
        base::ScopedLogCapture log;
        // The meter starts after the datagram is built, so only the decode's own allocations count
        // toward its peak.
        const AllocationMeter meter;
        EXPECT_FALSE(GQuorlin::decodeDatagram(datagram, datagramContext()));
        // Each payload must be refused while the peak stays under the datagram limit, with exactly
        // one error logged.
        EXPECT_LT(meter.peakBytes(), kDatagramDecodeLimits.peakBytes);
        EXPECT_EQ(log.errors().size(), 1u);
    }
}

TEST(DecodeMemoryBudget, ClaimsWaitForRoomAndAreRefusedWhenItDoesNotCome) {
    // In a 100-byte budget, holding 60 leaves 40, so a second claim of 60 fails at once with no
    // wait, while one of 40 fits.
    DecodeMemoryBudget budget(100);
    auto first = budget.claim(60, std::chrono::milliseconds(0));
    ASSERT_TRUE(first);
    EXPECT_FALSE(budget.claim(60, std::chrono::milliseconds(0)));
    EXPECT_TRUE(budget.claim(40, std::chrono::milliseconds(0)));  // released again at once
    // A claim beyond the whole budget is cut to it, so the largest decode still runs alone.
    std::atomic<bool> claimed{false};
    // The waiter asks for 1000, which is cut to the whole 100, so it can be granted only once
    // first is released.
    std::thread waiter([&] {
        auto whole = budget.claim(1000, std::chrono::seconds(60));
        claimed = whole && whole->bytes() == 100;
    });
    first.reset();
    waiter.join();
    EXPECT_TRUE(claimed);
    // With every claim gone, the budget is back to zero.
    EXPECT_EQ(budget.claimed(), 0u);
}

TEST(DecodeMemoryBudget, APayloadThatFindsNoRoomIsRefusedUnread) {
    DecodeMemoryBudget budget(kSharedDecodeMemory);
    DecodeContext context;
    context.memory = &budget;
    context.memoryWait = std::chrono::milliseconds(0);
    const Bytes scan = {'{', '}'};
    // Holding the whole shared budget leaves no room, so the zero-wait decode is refused before it
    // reads the body.
    auto held = budget.claim(kSharedDecodeMemory, std::chrono::milliseconds(0));
    {
        base::ScopedLogCapture log;
        EXPECT_FALSE(GQuorlin::decodeMessage("scan", scan, PayloadType::json, context));
        ASSERT_EQ(log.errors().size(), 1u);
        EXPECT_EQ(log.errors()[0], "*** ERROR .gquorlinReceive: Error processing scan: " +
                                       std::string(kNoDecodeMemoryReason));
    }
    held.reset();
    // After the release the same call succeeds, and its temporary result hands its share back, so
    // the budget returns to zero.
    EXPECT_TRUE(GQuorlin::decodeMessage("scan", scan, PayloadType::json, context));
    EXPECT_EQ(budget.claimed(), 0u);
}

TEST(DecodeMemoryBudget, HostilePayloadsDecodedTogetherHoldNoMoreThanOneAlone) {
    TOLVANE_CHECK_BOUND_IN_OPTIMISED_BUILD_ONLY();
    // What the HTTP control route decodes: a small compressed body whose records are costly.
    const Bytes body = compressed(jsonList(R"({"ids":{},"state":{}})", 100'000), Algorithm::lzma);
    ASSERT_LT(body.size(), 2048u);
    // Room for one message's decode: the next one waits for it, and for the records it decoded,
    // which hold their share until the message is dropped.
    DecodeMemoryBudget budget(kMessageDecodeLimits.peakBytes);
    DecodeContext context;
    context.memory = &budget;
    // The long wait lets each decode queue for the budget instead of being refused.
    context.memoryWait = std::chrono::minutes(5);
    std::atomic<int> decoded{0};
    const auto decode = [&] {
        base::ScopedLogCapture quiet;
        if (GQuorlin::decodeMessage("set-state", body, PayloadType::jsonLZMA, context))
            ++decoded;
    };
    std::size_t alone;
    {
        const AllocationMeter meter;
        // This single decode sets the figure that the four concurrent decodes are compared with.
        decode();
        alone = meter.peakBytes();
    }
    const AllocationMeter meter;
    std::atomic<int> ready{0};
    std::vector<std::thread> posts;
    // Four threads count in and spin until all have started, so their decodes compete for the
    // budget at the same time.
    for (int i = 0; i < 4; ++i) {
        posts.emplace_back([&] {
            ++ready;
            while (ready < 4) {
                std::this_thread::yield();
            }
            decode();
        });
    }
    for (auto& post : posts)
        post.join();
    // Shifting right by 20 turns bytes into mebibytes.
    std::printf("one decode alone peaks at %zu MB, four together at %zu MB\n", alone >> 20,
                meter.peakBytes() >> 20);
    // The count is five: the lone decode plus the four concurrent ones.
    EXPECT_EQ(decoded, 5);
    // Running together must stay under one and a half lone peaks, so a lone peak of 40 MB allows
    // less than 60 MB.
    EXPECT_LT(meter.peakBytes(), alone + alone / 2);
    EXPECT_EQ(budget.claimed(), 0u);
}

TEST(DecodeMemoryBudget, ADecodedMessageHoldsItsRecordsShareUntilItIsDropped) {
    DecodeMemoryBudget budget(kMessageDecodeLimits.peakBytes);
    DecodeContext context;
    context.memory = &budget;
    const Bytes body = compressed(jsonList(R"({"ids":{},"state":{}})", 1'000), Algorithm::lzma);
    auto message = GQuorlin::decodeMessage("set-state", body, PayloadType::jsonLZMA, context);
    ASSERT_TRUE(message);
    // The decoded message keeps a share for its records, which is above zero but below a hundredth
    // of the capacity.
    const std::size_t held = budget.claimed();
    EXPECT_GT(held, 0u);
    EXPECT_LT(held, budget.capacity() / 100);  // the records, not the decode's worst case
    // The copy and the original count as one claim: dropping the original leaves it unchanged, and
    // clearing the copy brings it to zero.
    auto copy = *message;
    message.reset();
    EXPECT_EQ(budget.claimed(), held);
    copy = {};
    EXPECT_EQ(budget.claimed(), 0u);
}

}  // namespace
}  // namespace tolvane::wire
