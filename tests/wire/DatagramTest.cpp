/*
 * Tests the datagram layout: the 8-byte "Gquorlin" prefix, one character naming the payload
 * format, the message name, a space, then the payload. splitDatagram returns views into the
 * datagram and makeDatagram writes the layout back. readMessageDocument maps a name to a
 * MessageKind and turns a payload into a readable document. It decompresses the payload and
 * restores the property-list magic where needed, and it logs each failure in a fixed form.
 */
#include <gtest/gtest.h>

#include <string>

#include "Vectors.h"
#include "base/Log.h"
#include "wire/Datagram.h"
#include "wire/MessageDocument.h"

namespace tolvane::wire {
namespace {

using testing::bytesOf;
using testing::readVector;

std::string text(ByteView bytes) {
    return std::string(bytes.begin(), bytes.end());
}

TEST(Datagram, SplitsPrefixFormatNameAndPayload) {
    // The first space is the format character, the second the separator; later spaces belong
    // to the payload.
    const Bytes datagram = bytesOf("Gquorlin ann {\"a\": \"b c\"}");
    // The parts are views into datagram, which must outlive them; here the space right after the
    // prefix selects json.
    const auto parts = splitDatagram(datagram);
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->format, PayloadType::json);
    EXPECT_EQ(parts->name, "ann");
    EXPECT_EQ(text(parts->payload), "{\"a\": \"b c\"}");

    const Bytes lzfse = bytesOf("Gquorlin%sub xyz");  // the parts point into it
    const auto compressed = splitDatagram(lzfse);
    ASSERT_TRUE(compressed);
    // A '%' as the format character selects plistLZFSE.
    EXPECT_EQ(compressed->format, PayloadType::plistLZFSE);
    EXPECT_EQ(compressed->name, "sub");
    EXPECT_EQ(text(compressed->payload), "xyz");
}

TEST(Datagram, MalformedHeadersAreDropped) {
    const char* const dropped[] = {
        "",                 // nothing
        "Gquorli",          // short prefix
        "Gquorlin",         // prefix alone: no format character
        "gquorlin sub ",    // prefix is case-sensitive
        "Gquorlin!sub {}",  // unknown format character
        "Gquorlin sub",     // no separator after the name
        "Gquorlin%sub",
    };
    for (const char* d : dropped) {
        EXPECT_FALSE(splitDatagram(bytesOf(d))) << '"' << d << '"';
    }
}

TEST(Datagram, EmptyNameAndEmptyPayloadAreKept) {
    const Bytes noPayload = bytesOf("Gquorlin sub ");
    const auto emptyPayload = splitDatagram(noPayload);
    ASSERT_TRUE(emptyPayload);
    EXPECT_EQ(emptyPayload->name, "sub");
    EXPECT_TRUE(emptyPayload->payload.empty());

    // With two spaces, the first is the format character and the second ends an empty name.
    const Bytes noName = bytesOf("Gquorlin  {}");
    const auto emptyName = splitDatagram(noName);
    ASSERT_TRUE(emptyName);
    EXPECT_EQ(emptyName->name, "");
    EXPECT_EQ(text(emptyName->payload), "{}");
}

TEST(Datagram, MakeWritesTheLayoutBack) {
    const Bytes payload(9000, 'x');
    const Bytes datagram = makeDatagram("ann", PayloadType::json, payload);
    // The 13 header bytes are 8 for the prefix, 1 for the format character, 3 for the name and 1
    // for the separator; the 9000-byte payload follows whole.
    ASSERT_EQ(datagram.size(), 13u + 9000u);
    EXPECT_EQ(text(ByteView(datagram).first(13)), "Gquorlin ann ");

    const Bytes lzfse = makeDatagram("scan", PayloadType::jsonLZFSE, bytesOf("abc"));
    // jsonLZFSE is written as '$', and splitting the datagram gives back the same format and name.
    EXPECT_EQ(text(lzfse), "Gquorlin$scan abc");
    const auto parts = splitDatagram(lzfse);
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->format, PayloadType::jsonLZFSE);
    EXPECT_EQ(parts->name, "scan");
}

TEST(MessageDocument, NamesSelectTheKindExactly) {
    // Names that match nothing must be refused without any error being logged.
    base::ScopedLogCapture log;
    const std::pair<const char*, MessageKind> names[] = {
        {"ann", MessageKind::ann},
        {"scan", MessageKind::scan},
        {"state-update", MessageKind::stateUpdate},
        {"set-state", MessageKind::setState},
        {"sub", MessageKind::sub},
    };
    for (const auto& [name, kind] : names) {
        const auto message = readMessageDocument(name, bytesOf("{}"), PayloadType::json);
        ASSERT_TRUE(message) << name;
        EXPECT_EQ(message->kind, kind);
        EXPECT_EQ(wireName(kind), name);
    }
    // Matching is exact, so a changed case, a trailing space, an underscore or a longer name all
    // fail.
    for (const char* other : {"", "Ann", "sub ", "state_update", "subscribe"}) {
        EXPECT_FALSE(readMessageDocument(other, bytesOf("{}"), PayloadType::json)) << other;
    }
    // An invalid UTF-8 name matches nothing either.
    EXPECT_FALSE(readMessageDocument("\xff\xfe", bytesOf("{}"), PayloadType::json));
    EXPECT_TRUE(log.errors().empty());
}

TEST(MessageDocument, CompressedPropertyListGetsItsMagicBack) {
    base::ScopedLogCapture log;
    const auto message =
        readMessageDocument("ann", readVector("plist-2.wire.lzfse"), PayloadType::plistLZFSE);
    ASSERT_TRUE(message);
    // The compressed property list comes back as the full bplist file, magic included; the plain
    // .wire list below is restored in the same way.
    EXPECT_TRUE(message->propertyList);
    EXPECT_EQ(message->document, readVector("plist-2.bplist"));

    const auto plain = readMessageDocument("sub", readVector("plist-1.wire"), PayloadType::plist);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->document, readVector("plist-1.bplist"));
    EXPECT_TRUE(log.errors().empty());
}

// Plain JSON needs nothing put back: it is read where it lies, not copied beside its tree.
TEST(MessageDocument, PlainJsonIsReadWhereItLies) {
    const Bytes text = bytesOf("{}");
    const auto json = readMessageDocument("sub", text, PayloadType::json);
    ASSERT_TRUE(json);
    // document stays empty for plain JSON; bytes(text) hands back the caller's own buffer, with
    // the same address and length.
    EXPECT_TRUE(json->document.empty());
    EXPECT_EQ(json->bytes(text).data(), text.data());
    EXPECT_EQ(json->bytes(text).size(), text.size());
}

// Each compressed form of json-20k decodes to the same bytes and is not marked as a property list.
TEST(MessageDocument, EveryAlgorithmIsUnpackedForJson) {
    const Bytes json = readVector("json-20k.bin");
    const std::pair<PayloadType, const char*> formats[] = {
        {PayloadType::jsonLZMA, ".xz"},      {PayloadType::jsonZlib, ".deflate"},
        {PayloadType::jsonLZ4, ".lz4frame"}, {PayloadType::jsonLZ4Raw, ".lz4raw"},
        {PayloadType::jsonLZFSE, ".lzfse"},
    };
    for (const auto& [format, extension] : formats) {
        const auto message = readMessageDocument(
            "state-update", readVector(std::string("json-20k") + extension), format);
        ASSERT_TRUE(message) << extension;
        EXPECT_FALSE(message->propertyList);
        EXPECT_EQ(message->document, json) << extension;
    }
}

TEST(MessageDocument, UndecodablePayloadIsLoggedAndDropped) {
    base::ScopedLogCapture log;
    EXPECT_FALSE(readMessageDocument("sub", bytesOf("not lzfse"), PayloadType::jsonLZFSE));
    // A stream that really holds zero bytes reads as a failure too.
    EXPECT_FALSE(readMessageDocument("scan", readVector("empty.lzfse"), PayloadType::plistLZFSE));
    // PayloadType::none has no decoder and is refused as unknownPayloadFormat.
    EXPECT_FALSE(readMessageDocument("ann", bytesOf("{}"), PayloadType::none));
    const auto errors = log.errors();
    // The errors are logged in call order, each naming the message and the reason.
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_EQ(errors[0], "*** ERROR .gquorlinReceive: Error processing sub: decompressionFailure");
    EXPECT_EQ(errors[1], "*** ERROR .gquorlinReceive: Error processing scan: decompressionFailure");
    EXPECT_EQ(errors[2], "*** ERROR .gquorlinReceive: Error processing ann: unknownPayloadFormat");
}

}  // namespace
}  // namespace tolvane::wire
