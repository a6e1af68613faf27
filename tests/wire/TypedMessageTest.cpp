/*
 * Builds one sample message of each kind and checks that it survives encoding and decoding in all
 * twelve payload formats. Each message goes through GQuorlin::encodePayload, then either
 * makeDatagram and decodeDatagram or decodeMessage, and is compared with the original as a coding
 * value and, for two kinds, as a record. Other tests cover null versus empty scan and sub
 * payloads, and a large announcement whose datagram marks itself as compressed. They also check
 * that a record failing to decode is dropped with exactly one logged error naming the message and
 * the bad field.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Vectors.h"
#include "base/Log.h"
#include "base/coding/Coder.h"
#include "wire/Datagram.h"
#include "wire/GQuorlin.h"

namespace tolvane::wire {
namespace {

using base::coding::Value;
using testing::bytesOf;

// Text long enough that every payload passes the 1472-byte plain limit and really travels
// compressed, yet repetitive enough that every algorithm shrinks it.
std::string filler(char c) {
    return std::string(1600, c);
}

// Two screens: one with most fields set, and one left near its defaults except for a load failure,
// so that both set and unset optionals are exercised. The test compares decoded records with a
// second call, so this must build the same record every time.
state::GNodeInfo nodeInfo() {
    state::GScreenInfo main;
    main.number = 1;
    main.name = "Main";
    main.seek = 12.5;
    main.playing = true;
    main.size = std::vector<std::int64_t>{1920, 1080};
    main.seqrealm = 4242;
    state::GScreenInfo side;
    side.number = 2;
    side.local = false;
    side.loadFailures = std::vector<std::string>{"clip one.mov"};

    state::GNodeInfo info;
    info.name = "Stage left";
    info.guid = "0123456789ab";
    info.screens = {{"Main", main}, {"Side", side}};
    info.appName = "Tolvane Player";
    info.http = 48185;
    info.hwName = filler('h');
    return info;
}

// Seek and satbase come from the caller so that each use gives a distinct record; the filler base
// makes the state long enough to be compressed.
state::GScreenState screenState(double seek, std::string base) {
    state::GScreenState s;
    s.playing = true;
    s.trackID = "T1";
    s.slideNumber = 3;
    s.seek = seek;
    s.brightness = 0.25;
    s.seqrealm = 77;
    s.layers = std::map<std::string, state::GLayerState>{{"L1", state::GLayerState{2.0}}};
    s.run = state::TextSet{"reload", "blank"};
    s.satbase = std::move(base);
    return s;
}

// Order matters: RecordsComeBackFieldForField reads entry 0 as the announcement and entry 2 as the
// state update. Default-built records, such as the empty "Side" state and the empty multi-screen
// state, check that an all-default record also round-trips.
std::vector<std::pair<std::string, Message>> everyKind() {
    state::GMultiScreenState multi;
    multi.ids = {{"node-a", state::TextSet{"Main", "Side"}}, {"node-b", state::TextSet{}}};
    multi.state = screenState(4.0, filler('m'));

    state::GSubInfo sub;
    state::PlaybackDefaults defaults;
    defaults.timeout = 30;
    defaults.retry = -1;
    state::PlaybackDiagnosticOverlay overlay;
    overlay.timeCode = true;
    overlay.layoutBoxes = false;
    defaults.diagnosticOverlay = overlay;
    sub.defaults = defaults;
    sub.mediaTime = 100.25;
    sub.mediaBase = "http://127.0.0.1:8080/" + filler('b');

    return {
        {"ann", Message::ann(nodeInfo())},
        {"scan", Message::scan(state::GScanInfo{filler('s')})},
        {"state-update",
         Message::stateUpdate({{"Main", screenState(1.5, filler('u'))}, {"Side", {}}})},
        {"set-state", Message::setState({multi, state::GMultiScreenState{}})},
        {"sub", Message::sub(sub)},
    };
}

// JSON and property list, each plain and with five compressors, in matching order.
constexpr PayloadType kEveryFormat[] = {
    PayloadType::json,     PayloadType::jsonLZMA,    PayloadType::jsonZlib,
    PayloadType::jsonLZ4,  PayloadType::jsonLZ4Raw,  PayloadType::jsonLZFSE,
    PayloadType::plist,    PayloadType::plistLZMA,   PayloadType::plistZlib,
    PayloadType::plistLZ4, PayloadType::plistLZ4Raw, PayloadType::plistLZFSE,
};

TEST(TypedMessage, EveryKindRoundTripsInEveryFormat) {
    // Capturing the log lets the test assert at the end that no round trip reported an error.
    base::ScopedLogCapture log;
    for (const auto& [name, sent] : everyKind()) {
        for (const PayloadType format : kEveryFormat) {
            SCOPED_TRACE(name + " in format " + std::to_string(static_cast<int>(format)));
            // payloadValue turns the typed message into the value that gets encoded and that is
            // compared after decoding.
            const auto payload = GQuorlin::encodePayload(payloadValue(sent), format);
            ASSERT_TRUE(payload);
            // Formats that compress must really have compressed, or this would test plain
            // payloads twelve times over.
            EXPECT_EQ(payload.value().format, format);

            // The datagram carries the kind name and the format, so decodeDatagram has to recover
            // both from the bytes alone.
            const auto received =
                GQuorlin::decodeDatagram(makeDatagram(name, format, payload.value().bytes));
            ASSERT_TRUE(received);
            EXPECT_EQ(received->kind(), sent.kind());
            // Kind and value must both match; a payload can be equal while the kind differs, or
            // the reverse.
            EXPECT_EQ(payloadValue(*received), payloadValue(sent));
        }
    }
    EXPECT_TRUE(log.errors().empty());
}

TEST(TypedMessage, RecordsComeBackFieldForField) {
    // The value comparison above could hide a field that both codings drop; compare the
    // records themselves where they define equality.
    const auto messages = everyKind();
    // One JSON and one property-list format, each with a different compressor, cover both codings
    // without repeating the full grid.
    for (const PayloadType format : {PayloadType::jsonLZFSE, PayloadType::plistZlib}) {
        const auto& ann = messages[0].second;
        const auto annPayload =
            GQuorlin::encodePayload(std::get<state::GNodeInfo>(ann.payload), format);
        ASSERT_TRUE(annPayload);
        // decodeMessage takes the name, bytes and format separately, so no datagram header is
        // built here.
        const auto annBack = GQuorlin::decodeMessage("ann", annPayload.value().bytes, format);
        ASSERT_TRUE(annBack);
        EXPECT_EQ(std::get<state::GNodeInfo>(annBack->payload), nodeInfo());

        const auto& update = messages[2].second;
        const auto updatePayload = GQuorlin::encodePayload(payloadValue(update), format);
        ASSERT_TRUE(updatePayload);
        const auto updateBack =
            GQuorlin::decodeMessage("state-update", updatePayload.value().bytes, format);
        ASSERT_TRUE(updateBack);
        // Compared as StateTable, so that a field missing from both codings would still show up as
        // a difference.
        EXPECT_EQ(std::get<Message::StateTable>(updateBack->payload),
                  std::get<Message::StateTable>(update.payload));
    }
}

TEST(TypedMessage, NullAndEmptyScanAndSub) {
    base::ScopedLogCapture log;
    const auto bareScan = GQuorlin::decodeDatagram(bytesOf("Gquorlin scan null"));
    ASSERT_TRUE(bareScan);
    EXPECT_EQ(bareScan->kind(), MessageKind::scan);
    // A literal null gives a scan message with no record at all.
    EXPECT_FALSE(std::get<std::optional<state::GScanInfo>>(bareScan->payload));

    const auto emptyScan = GQuorlin::decodeDatagram(bytesOf("Gquorlin scan {}"));
    ASSERT_TRUE(emptyScan);
    const auto& probe = std::get<std::optional<state::GScanInfo>>(emptyScan->payload);
    ASSERT_TRUE(probe);
    // An empty object gives a present record whose tolvaneSource stays unset.
    EXPECT_FALSE(probe->tolvaneSource);

    const auto bareSub = GQuorlin::decodeDatagram(bytesOf("Gquorlin sub null"));
    ASSERT_TRUE(bareSub);
    EXPECT_EQ(bareSub->kind(), MessageKind::sub);
    EXPECT_FALSE(std::get<std::optional<state::GSubInfo>>(bareSub->payload));
    // None of these three datagrams may log an error, since null and {} are valid payloads.
    EXPECT_TRUE(log.errors().empty());

    // The player's own probe: an empty record travels as an empty object, none as null, and
    // a property list carries the null too.
    const auto sentEmpty = GQuorlin::encodePayload(state::GScanInfo{}, PayloadType::json);
    ASSERT_TRUE(sentEmpty);
    // Two bytes are far under the plain limit, so the plain JSON format is kept.
    EXPECT_EQ(sentEmpty.value().format, PayloadType::json);
    EXPECT_EQ(sentEmpty.value().bytes, bytesOf("{}"));
    const auto sentNull =
        GQuorlin::encodePayload(std::optional<state::GScanInfo>{}, PayloadType::json);
    ASSERT_TRUE(sentNull);
    EXPECT_EQ(sentNull.value().bytes, bytesOf("null"));
    // A property list has to carry the absent record too and give back an empty optional.
    for (const PayloadType format : {PayloadType::json, PayloadType::plist}) {
        const auto sent = GQuorlin::encodePayload(std::optional<state::GScanInfo>{}, format);
        ASSERT_TRUE(sent);
        const auto back = GQuorlin::decodeMessage("scan", sent.value().bytes, format);
        ASSERT_TRUE(back);
        EXPECT_FALSE(std::get<std::optional<state::GScanInfo>>(back->payload));
    }
}

TEST(TypedMessage, LargeAnnouncementGoesLzfseAndDecodesBack) {
    state::GNodeInfo info = nodeInfo();
    // At 20000 bytes the announcement cannot travel plain even though plain JSON was requested.
    info.hwName = std::string(20000, 'h');
    const auto payload = GQuorlin::encodePayload(info, PayloadType::json);
    ASSERT_TRUE(payload);
    const Bytes sent = makeDatagram("ann", payload.value().format, payload.value().bytes);
    // In the plain datagrams used here, offset 8 holds the space after "Gquorlin"; a '$' there
    // marks the compressed form, which the test name ties to LZFSE.
    EXPECT_EQ(sent[8], '$');
    const auto received = GQuorlin::decodeDatagram(sent);
    ASSERT_TRUE(received);
    EXPECT_EQ(std::get<state::GNodeInfo>(received->payload), info);
}

TEST(TypedMessage, RecordThatFailsToDecodeIsLoggedAndDropped) {
    struct Case {
        const char* datagram;
        const char* name;
        // Only checked to appear somewhere after the prefix, not at a fixed position.
        const char* key;  // the failing field, named in the description
    };
    const Case cases[] = {
        {"Gquorlin ann {\"name\":\"a\",\"screens\":{}}", "ann", "guid"},
        {"Gquorlin ann {\"name\":\"a\",\"guid\":\"g\",\"screens\":{\"Main\":{\"local\":\"yes\"}}}",
         "ann", "local"},
        {"Gquorlin ann {\"name\":\"a\",\"guid\":\"g\",\"screens\":{},\"http\":70000}", "ann",
         "http"},
        {"Gquorlin scan {\"tolvaneSource\":5}", "scan", "tolvaneSource"},
        // One bad entry drops the whole table or list, good entries included.
        {"Gquorlin state-update {\"Main\":{\"playing\":true},\"Side\":{\"playing\":\"yes\"}}",
         "state-update", "Side"},
        {"Gquorlin set-state [{\"ids\":{},\"state\":{}},{\"ids\":{\"n\":[\"Main\"]}}]", "set-state",
         "state"},
        {"Gquorlin sub {\"mediaTime\":\"soon\"}", "sub", "mediaTime"},
        {"Gquorlin sub {\"defaults\":{\"diagnosticOverlay\":{\"timeCode\":1}}}", "sub", "timeCode"},
    };
    // A fresh capture for each case, so that the one expected error is counted per datagram.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.datagram);
        base::ScopedLogCapture log;
        EXPECT_FALSE(GQuorlin::decodeDatagram(bytesOf(c.datagram)));
        // The value-level reading still accepts it: the failure is the record's.
        EXPECT_TRUE(GQuorlin::decodeDatagramValue(bytesOf(c.datagram)));
        const auto errors = log.errors();
        ASSERT_EQ(errors.size(), 1u);
        const std::string prefix =
            std::string("*** ERROR .gquorlinReceive: Error processing ") + c.name + ": ";
        // rfind with position 0 equals 0 only when the error starts with the prefix.
        EXPECT_EQ(errors[0].rfind(prefix, 0), 0u) << errors[0];
        EXPECT_NE(errors[0].find(c.key, prefix.size()), std::string::npos) << errors[0];
    }
}

TEST(TypedMessage, RecordFailureInACompressedPropertyListIsLoggedAndDropped) {
    base::coding::Object missingGuid;
    // The filler name makes the payload long enough that plistLZ4 really compresses, which the
    // ASSERT_EQ below requires.
    missingGuid.set("name", Value::string(filler('n')));
    missingGuid.set("screens", Value::object({}));
    const auto payload =
        GQuorlin::encodePayload(Value::object(std::move(missingGuid)), PayloadType::plistLZ4);
    ASSERT_TRUE(payload);
    ASSERT_EQ(payload.value().format, PayloadType::plistLZ4);

    base::ScopedLogCapture log;
    EXPECT_FALSE(GQuorlin::decodeMessage("ann", payload.value().bytes, PayloadType::plistLZ4));
    const auto errors = log.errors();
    ASSERT_EQ(errors.size(), 1u);
    // The expected text ends in the missing field's name, guid.
    EXPECT_EQ(errors[0].rfind("*** ERROR .gquorlinReceive: Error processing ann: guid", 0), 0u)
        << errors[0];
}

}  // namespace
}  // namespace tolvane::wire
