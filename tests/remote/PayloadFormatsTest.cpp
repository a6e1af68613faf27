/*
 * Sends one message of each of the five kinds to the fixture's node in every payload format and
 * checks that the node read it. An announcement gets no reply, and every other kind is answered
 * with an announcement. States reach the fake server delegate with their track intact, and a
 * subscription sets the environment's media base. The suite is parameterised by format, with one
 * instance per format.
 */
#include <gmock/gmock.h>

#include "NodeFixture.h"

// Every message kind in each of the twelve payload formats. The payloads are large enough that
// the size rules keep every requested compression, so each format really travels as asked.

namespace tolvane::remote::testing {
namespace {

// Put in the field of each message that the test reads back, so a damaged decode shows up as a
// changed text.
const std::string kLongText(3000, 'q');

wire::Message messageOfKind(wire::MessageKind kind) {
    switch (kind) {
        case wire::MessageKind::ann: {
            state::GNodeInfo info;
            info.name = kLongText;
            info.guid = "other";
            return wire::Message::ann(info);
        }
        case wire::MessageKind::scan:
            return wire::Message::scan(state::GScanInfo{kLongText});
        case wire::MessageKind::stateUpdate: {
            state::GScreenState s;
            s.trackID = kLongText;
            return wire::Message::stateUpdate({{"Mac", s}});
        }
        case wire::MessageKind::setState: {
            state::GMultiScreenState multi;
            // Keyed by the node's own identifier, so the setState names this node's output "Mac".
            multi.ids[kMachineGUID] = {"Mac"};
            multi.state.trackID = kLongText;
            return wire::Message::setState({multi});
        }
        case wire::MessageKind::sub: {
            state::GSubInfo info;
            info.mediaTime = 5;
            info.mediaBase = kLongText;
            return wire::Message::sub(info);
        }
    }
    // Reached only by a kind that the switch does not list.
    return wire::Message::scan(std::nullopt);
}

class PayloadFormatsTest : public NodeFixture,
                           public ::testing::WithParamInterface<wire::PayloadType> {};

TEST_P(PayloadFormatsTest, EveryMessageKindIsReadInThisFormat) {
    const wire::PayloadType format = GetParam();
    for (auto kind :
         {wire::MessageKind::ann, wire::MessageKind::scan, wire::MessageKind::stateUpdate,
          wire::MessageKind::setState, wire::MessageKind::sub}) {
        SCOPED_TRACE(std::string(wire::wireName(kind)));
        // Cleared each round so that the checks below see only what this kind did.
        delegate_.states.clear();
        environment_.setMediaBase(std::nullopt);

        // send returns the format character it used; matching formatCharacter shows the requested
        // format was kept on the wire.
        EXPECT_EQ(controller_.send(messageOfKind(kind), format), *wire::formatCharacter(format));
        // An ann is never answered, so a 150 ms wait is enough to show that; the other kinds get
        // up to three seconds for their reply.
        const auto reply = controller_.receive(
            pump(), std::chrono::milliseconds(kind == wire::MessageKind::ann ? 150 : 3000));
        if (kind == wire::MessageKind::ann) {
            EXPECT_FALSE(reply);
            continue;
        }
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->name, "ann");
        if (kind == wire::MessageKind::stateUpdate || kind == wire::MessageKind::setState) {
            ASSERT_EQ(delegate_.states.size(), 1u);
            EXPECT_EQ(delegate_.states[0].state.trackID, kLongText);
        }
        if (kind == wire::MessageKind::sub) {
            EXPECT_EQ(environment_.mediaBase(), kLongText);
        }
    }
}

// Each instance is named "format" followed by the format's integer value.
INSTANTIATE_TEST_SUITE_P(
    AllFormats, PayloadFormatsTest,
    ::testing::Values(wire::PayloadType::json, wire::PayloadType::jsonLZMA,
                      wire::PayloadType::jsonZlib, wire::PayloadType::jsonLZ4,
                      wire::PayloadType::jsonLZ4Raw, wire::PayloadType::jsonLZFSE,
                      wire::PayloadType::plist, wire::PayloadType::plistLZMA,
                      wire::PayloadType::plistZlib, wire::PayloadType::plistLZ4,
                      wire::PayloadType::plistLZ4Raw, wire::PayloadType::plistLZFSE),
    [](const auto& info) { return "format" + std::to_string(static_cast<int>(info.param)); });

}  // namespace
}  // namespace tolvane::remote::testing
