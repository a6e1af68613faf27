// Documents a hostile peer could send, built here and delivered through every payload format
// that can carry them: each is refused with the usual log line or read, and reading it stays
// within bounded memory. The largest messages real controllers send still pass.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "AllocationMeter.h"
#include "LargeShow.h"
#include "PlistAssembler.h"
#include "Vectors.h"
#include "base/Log.h"
#include "base/SanitizerBuild.h"
#include "base/coding/Json.h"
#include "wire/GQuorlin.h"

namespace tolvane::wire {
namespace {

using base::coding::kReceivedDocumentBudget;
using testing::AllocationMeter;
using testing::bytesOf;
using testing::PlistAssembler;

// 512 MiB, or 536,870,912 bytes: the peak allocation that each hostile read and each large real
// message must stay under.
constexpr std::size_t kMemoryBound = 512u << 20;

// Plain JSON followed by each compression algorithm; every hostile JSON document is tried in all
// six.
constexpr PayloadType kJsonFormats[] = {PayloadType::json,       PayloadType::jsonLZMA,
                                        PayloadType::jsonZlib,   PayloadType::jsonLZ4,
                                        PayloadType::jsonLZ4Raw, PayloadType::jsonLZFSE};
// The same six forms for property lists.
constexpr PayloadType kPlistFormats[] = {PayloadType::plist,       PayloadType::plistLZMA,
                                         PayloadType::plistZlib,   PayloadType::plistLZ4,
                                         PayloadType::plistLZ4Raw, PayloadType::plistLZFSE};

// The payload of a document in one format: compressed with the format's algorithm if it has
// one. A bare LZ4 block stores at most 255 output bytes per input byte, which is still small.
Bytes payloadFor(const Bytes& document, PayloadType format) {
    const auto algorithm = compressionAlgorithm(format);
    if (!algorithm)
        return document;
    // Room for the document plus an eighth and 4096 bytes; a zero return from encodeBuffer empties
    // out, and the expectation below reports it.
    Bytes out(document.size() + document.size() / 8 + 4096);
    out.resize(encodeBuffer(out, document, *algorithm));
    EXPECT_FALSE(out.empty()) << "the document did not compress";
    return out;
}

// Puts the separator only between copies: repeated("0", 3, ",") is "0,0,0", and zero times gives
// an empty string.
std::string repeated(const std::string& part, std::size_t times, const std::string& separator) {
    std::string s;
    s.reserve((part.size() + separator.size()) * times);
    for (std::size_t i = 0; i < times; ++i) {
        if (i > 0)
            s += separator;
        s += part;
    }
    return s;
}

// A table of `members` distinct keys, each naming an empty object.
std::string jsonTableOfEmptyObjects(std::size_t members) {
    // Two members give {"k0":{},"k1":{}}.
    std::string s = "{";
    for (std::size_t i = 0; i < members; ++i) {
        if (i > 0)
            s += ',';
        s += "\"k" + std::to_string(i) + "\":{}";
    }
    return s + "}";
}

struct Hostile {
    std::string what;
    std::string name;  // the message it travels as
    Bytes document;    // JSON text or a property list without "bplist"
    bool propertyList;
    std::string reason;  // of the refusal
};

std::vector<Hostile> jsonDocuments() {
    // The sizes are read from the budget itself, so these documents follow any change to it.
    const auto nodes = kReceivedDocumentBudget.maxNodes;
    const std::string tooMany(base::coding::kTooManyNodesReason);
    const std::string tooMuchText(base::coding::kTooMuchTextReason);
    const std::string recordsTooLarge = "the decoded records are too large";
    // Each entry gives the description, the message name it travels as, the document, the encoding
    // and the reason its refusal must end with.
    return {
        {"numbers beyond the node budget", "set-state",
         bytesOf("[" + repeated("0", nodes, ",") + "]"), false, tooMany},
        {"empty objects beyond the node budget", "set-state",
         bytesOf("[" + repeated("{}", nodes, ",") + "]"), false, tooMany},
        {"empty records beyond the record budget", "state-update",
         bytesOf(jsonTableOfEmptyObjects(200'000)), false, recordsTooLarge},
        {"minimal list items beyond the record budget", "set-state",
         bytesOf("[" + repeated("{\"ids\":{},\"state\":{}}", 200'000, ",") + "]"), false,
         recordsTooLarge},
        {"arrays nested deeply", "set-state",
         bytesOf(std::string(100'000, '[') + std::string(100'000, ']')), false,
         "the text is nested too deeply"},
        {"objects nested deeply", "ann",
         bytesOf(repeated("{\"a\":", 100'000, "") + "{}" + std::string(100'000, '}')), false,
         "the text is nested too deeply"},
        {"one long string", "ann",
         bytesOf("{\"name\":\"" + std::string(kReceivedDocumentBudget.maxStringBytes, 'x') + "\"}"),
         false, tooMuchText},
    };
}

std::vector<Hostile> plistDocuments() {
    const auto nodes = kReceivedDocumentBudget.maxNodes;
    const std::string tooMany(base::coding::kTooManyNodesReason);
    std::vector<Hostile> documents;
    {
        PlistAssembler p;
        const auto zero = p.integer(0);
        // maxNodes references to one integer object: each costs 4 bytes in the document, but the
        // expanded tree has a node for every reference.
        const auto root = p.array(std::vector<PlistAssembler::Ref>(nodes, zero));
        documents.push_back({"one number referenced beyond the node budget", "set-state",
                             p.finish(root), true, tooMany});
    }
    {
        PlistAssembler p;
        const auto empty = p.dict({}, {});
        const auto root = p.array(std::vector<PlistAssembler::Ref>(nodes, empty));
        documents.push_back({"one empty dictionary referenced beyond the node budget", "set-state",
                             p.finish(root), true, tooMany});
    }
    {
        PlistAssembler p;
        const auto empty = p.dict({}, {});
        std::vector<PlistAssembler::Ref> keys;
        // 200,000 distinct keys, each naming the one shared empty dictionary.
        for (std::size_t i = 0; i < 200'000; ++i)
            keys.push_back(p.string("k" + std::to_string(i)));
        const auto root = p.dict(keys, std::vector<PlistAssembler::Ref>(keys.size(), empty));
        documents.push_back({"empty records beyond the record budget", "state-update",
                             p.finish(root), true, "the decoded records are too large"});
    }
    for (const bool dictionaries : {false, true}) {
        PlistAssembler p;
        auto inner = p.array({});
        const auto key = p.string("a");
        // 300 levels, each a one-element array or a dictionary under the shared key "a", wrapping
        // the empty array at the bottom.
        for (int i = 0; i < 300; ++i)
            inner = dictionaries ? p.dict({key}, {inner}) : p.array({inner});
        documents.push_back({dictionaries ? "dictionaries nested deeply" : "arrays nested deeply",
                             dictionaries ? "ann" : "set-state", p.finish(inner), true,
                             "the property list is nested too deeply"});
    }
    {
        PlistAssembler p;
        // A 1 MiB string stored once; a hundred references make 100 MiB of text once expanded.
        const auto text = p.string(std::string(1u << 20, 'x'));
        const auto root = p.array(std::vector<PlistAssembler::Ref>(100, text));
        documents.push_back({"one long string referenced a hundred times", "set-state",
                             p.finish(root), true, std::string(base::coding::kTooMuchTextReason)});
    }
    {
        // Each level refers to the one below twice: 2^40 nodes once expanded.
        PlistAssembler p;
        auto level = p.string("lol");
        // The document holds only 41 objects.
        for (int i = 0; i < 40; ++i)
            level = p.array({level, level});
        documents.push_back(
            {"references doubling at every level", "set-state", p.finish(level), true, tooMany});
    }
    return documents;
}

void expectRefusedInBoundedMemory(const Hostile& h) {
    for (const PayloadType format : h.propertyList ? kPlistFormats : kJsonFormats) {
        SCOPED_TRACE(h.what + ", format " + std::to_string(static_cast<int>(format)));
        // The payload is built before the meter starts, so the compression's own allocations are
        // not measured.
        const Bytes payload = payloadFor(h.document, format);
        base::ScopedLogCapture log;
        // A fresh capture and meter for each format, so every read is measured and logged on its
        // own.
        const AllocationMeter meter;
        EXPECT_FALSE(GQuorlin::decodeMessage(h.name, payload, format));
        EXPECT_LT(meter.peakBytes(), kMemoryBound);
        // One line; a record-level refusal names the key path first.
        const auto errors = log.errors();
        ASSERT_EQ(errors.size(), 1u);
        const std::string start = "*** ERROR .gquorlinReceive: Error processing " + h.name + ": ";
        // rfind at position 0 tests that the line starts with the prefix.
        EXPECT_EQ(errors[0].rfind(start, 0), 0u) << errors[0];
        EXPECT_TRUE(errors[0].ends_with(": " + h.reason)) << errors[0];
    }
}

TEST(ReceivedDocumentBudget, HostileJsonIsRefusedInBoundedMemory) {
    TOLVANE_CHECK_BOUND_IN_OPTIMISED_BUILD_ONLY();
    for (const auto& h : jsonDocuments())
        expectRefusedInBoundedMemory(h);
}

TEST(ReceivedDocumentBudget, HostilePropertyListsAreRefusedInBoundedMemory) {
    TOLVANE_CHECK_BOUND_IN_OPTIMISED_BUILD_ONLY();
    for (const auto& h : plistDocuments())
        expectRefusedInBoundedMemory(h);
}

TEST(ReceivedDocumentBudget, LargePropertyListArrayReadsCompletely) {
    // The distinct values i*7-3 (-3, 4, 11, and so on) each get their own integer object, and
    // every element is checked in order.
    constexpr std::int64_t kCount = 200'000;
    PlistAssembler p;
    std::vector<PlistAssembler::Ref> refs;
    for (std::int64_t i = 0; i < kCount; ++i)
        refs.push_back(p.integer(i * 7 - 3));
    const Bytes document = p.finish(p.array(refs));
    for (const PayloadType format : kPlistFormats) {
        SCOPED_TRACE(static_cast<int>(format));
        const auto message =
            GQuorlin::decodeMessageValue("set-state", payloadFor(document, format), format);
        ASSERT_TRUE(message);
        const auto* array = message->payload.asArray();
        ASSERT_TRUE(array);
        ASSERT_EQ(array->size(), static_cast<std::size_t>(kCount));
        for (std::int64_t i = 0; i < kCount; ++i) {
            ASSERT_EQ((*array)[i], base::coding::Value::integer(i * 7 - 3)) << i;
        }
    }
}

TEST(ReceivedDocumentBudget, LargestRealMessagesPass) {
    TOLVANE_CHECK_BOUND_IN_OPTIMISED_BUILD_ONLY();
    // A 5,000-slide show of 20 layers a slide, and eight screens of 200 display modes.
    const Message show = Message::stateUpdate({{"Mac", testing::showState(5000, 20)}});
    const Message report = Message::ann(testing::screenReport(8, 200));
    for (const Message* sent : {&show, &report}) {
        const auto value = payloadValue(*sent);
        const auto text = base::coding::writeJson(value);
        ASSERT_TRUE(text);
        PlistAssembler plist;
        // The same value as JSON text and as an assembled property list; property list formats
        // pick index 1.
        const Bytes documents[] = {bytesOf(text.value()), plist.finish(plist.value(value))};
        const std::string name = sent == &show ? "state-update" : "ann";
        for (const PayloadType format : {PayloadType::jsonLZFSE, PayloadType::plistLZFSE}) {
            SCOPED_TRACE(name + " in format " + std::to_string(static_cast<int>(format)));
            const Bytes payload = payloadFor(documents[isPropertyList(format) ? 1 : 0], format);
            base::ScopedLogCapture log;
            const AllocationMeter meter;
            const auto received = GQuorlin::decodeMessage(name, payload, format);
            EXPECT_LT(meter.peakBytes(), kMemoryBound);
            // The streamed front() is evaluated only when the expectation fails, that is, only
            // when there are errors.
            EXPECT_TRUE(log.errors().empty()) << log.errors().front();
            ASSERT_TRUE(received);
            if (sent == &show) {
                // The comparison uses the payload alternative that the message kind carries.
                EXPECT_TRUE(std::get<Message::StateTable>(received->payload) ==
                            std::get<Message::StateTable>(sent->payload));
            } else {
                EXPECT_TRUE(std::get<state::GNodeInfo>(received->payload) ==
                            std::get<state::GNodeInfo>(sent->payload));
            }
        }
    }
}

// A body a hostile peer can send in a few kilobytes: a million list items of two empty
// objects each, cheap as a value tree and costly as records. Its read holds no more than the
// memory bound beside the document.
TEST(ReceivedDocumentBudget, HostileListOfSmallRecordsStaysWithinTheMemoryBound) {
    TOLVANE_CHECK_BOUND_IN_OPTIMISED_BUILD_ONLY();
    const Bytes document =
        bytesOf("[" + repeated("{\"ids\":{},\"state\":{}}", 1'000'000, ",") + "]");
    // LZMA shrinks the repetitive text into the small payload a peer would actually send.
    const Bytes payload = payloadFor(document, PayloadType::jsonLZMA);
    base::ScopedLogCapture log;
    const AllocationMeter meter;
    EXPECT_FALSE(GQuorlin::decodeMessage("set-state", payload, PayloadType::jsonLZMA));
    // Each item is 22 bytes with its comma, so the document is about 22,000,000 bytes on top of
    // the budget's byte limit.
    EXPECT_LT(meter.peakBytes(), kReceivedDocumentBudget.maxBytes + document.size());
    ASSERT_EQ(log.errors().size(), 1u);
    EXPECT_TRUE(log.errors()[0].ends_with(": the decoded records are too large")) << log.errors()[0];
}

// A list of more records than the budget can pay for is refused before its value tree is
// built, with the refusal reading the records from the tree would give; a list of exactly as
// many is read. The JSON text is just large enough to be measured before it is parsed.
TEST(ReceivedDocumentBudget, ListsOfRecordsBeyondTheBudgetAreRefusedBeforeTheirTreeIsBuilt) {
    TOLVANE_CHECK_BOUND_IN_OPTIMISED_BUILD_ONLY();
    // An empty state gives the smallest list item, and its JSON text sets the item size.
    const auto one = payloadValue(Message::setState({state::GMultiScreenState{}}));
    const auto itemText = base::coding::writeJson(one.asArray()->front());
    ASSERT_TRUE(itemText);
    // Enough items for the JSON text to pass 1 MiB: with a 100-byte item text, 10,486 items give
    // 1,048,600 bytes before brackets and commas.
    const std::size_t items = (1u << 20) / itemText.value().size() + 1;
    const Message sent = Message::setState(Message::StateList(items));
    const auto value = payloadValue(sent);
    const auto text = base::coding::writeJson(value);
    ASSERT_TRUE(text);
    PlistAssembler plist;
    const Bytes documents[] = {bytesOf(text.value()), plist.finish(plist.value(value))};
    // The estimated cost of the full tree; a refused read must peak below it.
    const std::uint64_t treeBytes = base::coding::estimatedBytes(value);
    // What the list and its items are charged, and nothing inside an empty item.
    const std::uint64_t exact =
        sizeof(Message::StateList) + base::coding::kDecodedElementOverhead +
        items * (sizeof(state::GMultiScreenState) + base::coding::kDecodedElementOverhead);
    // over 0 sets the record budget to exactly the charge, which must read; over 1 leaves it one
    // byte short, which must refuse.
    for (const std::uint64_t over : {0, 1}) {
        // A copy of the message limits with only the record budget changed, handed to the decoder
        // through the context.
        DecodeLimits limits = kMessageDecodeLimits;
        limits.document.maxRecordBytes = exact - over;
        const DecodeContext context{.limits = &limits};
        for (const PayloadType format : {PayloadType::jsonLZMA, PayloadType::plistLZMA}) {
            SCOPED_TRACE(std::string(over ? "one byte short" : "exactly enough") + ", format " +
                         std::to_string(static_cast<int>(format)));
            const Bytes payload = payloadFor(documents[isPropertyList(format) ? 1 : 0], format);
            base::ScopedLogCapture log;
            const AllocationMeter meter;
            const auto received = GQuorlin::decodeMessage("set-state", payload, format, context);
            if (over) {
                EXPECT_FALSE(received);
                // A peak below the tree estimate shows that the refusal came before the tree was
                // built.
                EXPECT_LT(meter.peakBytes(), treeBytes);
                ASSERT_EQ(log.errors().size(), 1u);
                // The refusal must name the last item, index items-1: with 3 items it reads "[2]".
                EXPECT_TRUE(log.errors()[0].ends_with("set-state: [" + std::to_string(items - 1) +
                                                      "]: the decoded records are too large"))
                    << log.errors()[0];
            } else {
                EXPECT_TRUE(log.errors().empty()) << log.errors().front();
                ASSERT_TRUE(received);
                EXPECT_EQ(std::get<Message::StateList>(received->payload).size(), items);
            }
        }
    }
}

// A show of 100,000 plain slides, the largest a controller has been seen to send, in every
// form it may take: it is still read with half the memory bound.
TEST(ReceivedDocumentBudget, HundredThousandSlideShowPassesAtHalfTheMemoryBound) {
    DecodeLimits halved = kMessageDecodeLimits;
    // Only the document byte budget is halved; every other limit stays as the message limits set
    // it.
    halved.document.maxBytes /= 2;
    const DecodeContext context{.limits = &halved};
    const Message sent = Message::stateUpdate({{"Mac", testing::blankShow(100'000)}});
    const auto value = payloadValue(sent);
    const auto text = base::coding::writeJson(value);
    ASSERT_TRUE(text);
    PlistAssembler plist;
    const Bytes documents[] = {bytesOf(text.value()), plist.finish(plist.value(value))};
    // Both encodings, each as plain text and in one compressed form.
    for (const PayloadType format : {PayloadType::json, PayloadType::jsonLZFSE, PayloadType::plist,
                                     PayloadType::plistLZMA}) {
        SCOPED_TRACE(static_cast<int>(format));
        const Bytes payload = payloadFor(documents[isPropertyList(format) ? 1 : 0], format);
        base::ScopedLogCapture log;
        const auto received = GQuorlin::decodeMessage("state-update", payload, format, context);
        EXPECT_TRUE(log.errors().empty()) << log.errors().front();
        ASSERT_TRUE(received);
        EXPECT_TRUE(std::get<Message::StateTable>(received->payload) ==
                    std::get<Message::StateTable>(sent.payload));
    }
}

}  // namespace
}  // namespace tolvane::wire
