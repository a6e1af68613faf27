/*
 * Tests GQuorlin datagram decoding and payload encoding. A datagram is the "Gquorlin" prefix, a
 * format character, a message name, a space and the payload. Malformed headers are dropped without
 * logging. Payloads that fail to decode log exactly one error each through a captured log.
 * Encoding picks the wire format by size, sending JSON plain up to 9000 bytes, sending small
 * property lists plain and without magic, and round-tripping through makeDatagram.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Vectors.h"
#include "base/Log.h"
#include "base/coding/Json.h"
#include "base/coding/Plist.h"
#include "wire/Datagram.h"
#include "wire/GQuorlin.h"

namespace tolvane::wire {
namespace {

using base::coding::Object;
using base::coding::Value;
using testing::bytesOf;
using testing::readVector;

// Joins header text and raw payload bytes, for binary payloads that a string literal cannot carry.
Bytes datagram(std::string_view headerText, const Bytes& payload) {
    Bytes d = bytesOf(headerText);
    d.insert(d.end(), payload.begin(), payload.end());
    return d;
}

// Builds {"k": textSize x's}, whose encoded size can be set to the byte to test the size
// thresholds.
Value objectWithText(std::size_t textSize) {
    Object o;
    o.set("k", Value::string(std::string(textSize, 'x')));
    return Value::object(std::move(o));
}

// The space after the prefix selects plain JSON. The log capture shows that valid datagrams log
// nothing.
TEST(GQuorlin, DecodesDatagramsOfEveryKind) {
    base::ScopedLogCapture log;
    const auto ann = GQuorlin::decodeDatagramValue(bytesOf("Gquorlin ann {\"name\":\"a b\"}"));
    ASSERT_TRUE(ann);
    EXPECT_EQ(ann->kind, MessageKind::ann);
    ASSERT_TRUE(ann->payload.asObject());
    EXPECT_EQ(*ann->payload.asObject()->find("name")->asString(), "a b");

    const auto updates =
        GQuorlin::decodeDatagramValue(bytesOf("Gquorlin state-update {\"Mac\":{}}"));
    ASSERT_TRUE(updates);
    EXPECT_EQ(updates->kind, MessageKind::stateUpdate);
    const auto list = GQuorlin::decodeDatagramValue(bytesOf("Gquorlin set-state []"));
    ASSERT_TRUE(list);
    EXPECT_EQ(list->kind, MessageKind::setState);

    // A null "scan" is the probe without a record; an empty object one with no field set.
    const auto bare = GQuorlin::decodeDatagramValue(bytesOf("Gquorlin scan null"));
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->kind, MessageKind::scan);
    EXPECT_TRUE(bare->payload.isNull());
    const auto empty = GQuorlin::decodeDatagramValue(bytesOf("Gquorlin scan {}"));
    ASSERT_TRUE(empty);
    ASSERT_TRUE(empty->payload.asObject());
    EXPECT_TRUE(empty->payload.asObject()->empty());
    EXPECT_TRUE(log.errors().empty());
}

// The '%' format character carries a compressed property list with its magic removed. The expected
// value is parsed from a binary plist vector file.
TEST(GQuorlin, CompressedPropertyListWithoutItsMagicDecodes) {
    const auto message =
        GQuorlin::decodeDatagramValue(datagram("Gquorlin%ann ", readVector("plist-2.wire.lzfse")));
    ASSERT_TRUE(message);
    EXPECT_EQ(message->kind, MessageKind::ann);
    const auto expected = base::coding::parseBinaryPlist(readVector("plist-2.bplist"));
    ASSERT_TRUE(expected);
    EXPECT_EQ(message->payload, expected.value());
}

// Each of these fails while the header is parsed, before any payload work, so none may log.
TEST(GQuorlin, DroppedSilently) {
    base::ScopedLogCapture log;
    const char* const datagrams[] = {
        "Gquorlin",          // prefix alone
        "Gquorlin sub",      // no separator
        "Gquorlin  {}",      // empty name
        "Gquorlin!sub {}",   // unknown format character
        "Gquorlin sub_ {}",  // unknown name
        "Xquorlin ann {}",   // wrong prefix
    };
    for (const char* d : datagrams) {
        EXPECT_FALSE(GQuorlin::decodeDatagramValue(bytesOf(d))) << d;
    }
    EXPECT_TRUE(log.errors().empty());
}

// Each of these gets past the header and then fails on its payload. Each must log exactly one
// error, in the order sent.
TEST(GQuorlin, UnreadablePayloadsAreLoggedOnce) {
    base::ScopedLogCapture log;
    EXPECT_FALSE(GQuorlin::decodeDatagramValue(bytesOf("Gquorlin sub ")));  // empty JSON
    EXPECT_FALSE(GQuorlin::decodeDatagramValue(bytesOf("Gquorlin$sub garbage")));
    EXPECT_FALSE(GQuorlin::decodeDatagramValue(bytesOf("Gquorlin set-state {}")));
    EXPECT_FALSE(GQuorlin::decodeDatagramValue(bytesOf("Gquorlin/ann 00garbage")));
    const auto errors = log.errors();
    ASSERT_EQ(errors.size(), 4u);
    // rfind with position 0 is a starts-with test. The rest of the message comes from the JSON
    // parser, so only the prefix is pinned.
    EXPECT_EQ(errors[0].rfind("*** ERROR .gquorlinReceive: Error processing sub: ", 0), 0u)
        << errors[0];
    // '$' marks LZFSE-compressed JSON (see SentDatagramDecodesBack), so garbage after it fails in
    // decompression.
    EXPECT_EQ(errors[1], "*** ERROR .gquorlinReceive: Error processing sub: decompressionFailure");
    EXPECT_EQ(errors[2],
              "*** ERROR .gquorlinReceive: Error processing set-state: expected an array, found "
              "an object");
    // Only the prefix is checked here as well, since the rest of the text depends on the plist
    // decoder.
    EXPECT_EQ(errors[3].rfind("*** ERROR .gquorlinReceive: Error processing ann: ", 0), 0u);
}

TEST(GQuorlin, EncodedPayloadsFollowTheSizeRules) {
    // {"k":"x...x"} is 8 bytes plus the text.
    const auto at9000 = GQuorlin::encodePayload(objectWithText(8992), PayloadType::json);
    ASSERT_TRUE(at9000);
    EXPECT_EQ(at9000.value().format, PayloadType::json);
    EXPECT_EQ(at9000.value().bytes.size(), 9000u);

    // One byte more, 9001, switches the format to LZFSE-compressed JSON.
    const auto at9001 = GQuorlin::encodePayload(objectWithText(8993), PayloadType::json);
    ASSERT_TRUE(at9001);
    EXPECT_EQ(at9001.value().format, PayloadType::jsonLZFSE);
    // Decompressing gives back the full 9001-byte JSON text.
    const auto back = GQuorlin::decompress(at9001.value().bytes, Algorithm::lzfse);
    ASSERT_TRUE(back);
    EXPECT_EQ(back.value().size(), 9001u);

    // Property lists travel without their magic and small ones plain.
    const auto plist = GQuorlin::encodePayload(objectWithText(10), PayloadType::plistLZMA);
    ASSERT_TRUE(plist);
    EXPECT_EQ(plist.value().format, PayloadType::plist);
    // With the "bplist" magic removed, the payload starts at the "00" that follows it in the
    // binary plist header.
    EXPECT_EQ(plist.value().bytes[0], '0');
    EXPECT_EQ(plist.value().bytes[1], '0');
    const auto message =
        GQuorlin::decodeMessageValue("sub", plist.value().bytes, PayloadType::plist);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->payload, objectWithText(10));

    // At 2000 characters the requested zlib form is kept, and it decodes back to the same value.
    const auto zlib = GQuorlin::encodePayload(objectWithText(2000), PayloadType::plistZlib);
    ASSERT_TRUE(zlib);
    EXPECT_EQ(zlib.value().format, PayloadType::plistZlib);
    const auto unpacked =
        GQuorlin::decodeMessageValue("ann", zlib.value().bytes, PayloadType::plistZlib);
    ASSERT_TRUE(unpacked);
    EXPECT_EQ(unpacked->payload, objectWithText(2000));
}

// JSON cannot represent NaN, so the encoder fails and encodePayload must return that failure.
TEST(GQuorlin, EncoderFailureIsPassedOn) {
    Object o;
    o.set("temp", Value::real(std::nan("")));
    EXPECT_FALSE(GQuorlin::encodePayload(Value::object(std::move(o)), PayloadType::json));
}

// 20000 characters is above the 9000-byte limit, so the payload goes out as LZFSE JSON.
TEST(GQuorlin, SentDatagramDecodesBack) {
    const Value value = objectWithText(20000);
    const auto payload = GQuorlin::encodePayload(value, PayloadType::json);
    ASSERT_TRUE(payload);
    const Bytes sent = makeDatagram("ann", payload.value().format, payload.value().bytes);
    // Index 8 is the byte right after the 8-byte "Gquorlin" prefix, which is the format character.
    EXPECT_EQ(sent[8], '$');
    const auto received = GQuorlin::decodeDatagramValue(sent);
    ASSERT_TRUE(received);
    EXPECT_EQ(received->kind, MessageKind::ann);
    EXPECT_EQ(received->payload, value);
}

}  // namespace
}  // namespace tolvane::wire
