#include <gmock/gmock.h>

#include "HttpServerFixture.h"
#include "remote/http/GQuorlinHttpCommand.h"
#include "wire/GQuorlin.h"

// Control messages sent as HTTP requests: decoded by the content type, queued for the node's
// next batch, and answered before they are handled.

namespace tolvane::remote::testing {
namespace {

using ::testing::HasSubstr;

class HttpCommandRouteTest : public HttpServerFixture {};

std::string encodedBody(const wire::Message& message, wire::PayloadType format) {
    auto encoded = wire::GQuorlin::encodePayload(wire::payloadValue(message), format);
    EXPECT_TRUE(encoded);
    EXPECT_EQ(encoded->format, format) << "the payload must be large enough to stay compressed";
    return std::string(encoded->bytes.begin(), encoded->bytes.end());
}

TEST_F(HttpCommandRouteTest, StateUpdateInEachContentTypeReachesTheServerAndIsAnswered) {
    const std::string trackID(3000, 'q');
    state::GScreenState screen;
    screen.trackID = trackID;
    const auto message = wire::Message::stateUpdate({{"Mac", screen}});

    struct Case {
        wire::PayloadType format;
        std::string contentType;
    };
    for (const Case& c : {Case{wire::PayloadType::json, "application/json; charset=utf-8"},
                          Case{wire::PayloadType::jsonZlib, "application/x-json+zlib"},
                          Case{wire::PayloadType::plistLZFSE, "application/x-plist+lzfse"}}) {
        SCOPED_TRACE(c.contentType);
        delegate_.states.clear();
        const auto reply = send(makeRequest("POST", "/Gquorlin/state-update",
                                            "Content-Type: " + c.contentType + "\r\n",
                                            encodedBody(message, c.format)));
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 200);
        EXPECT_EQ(reply->body, "");
        EXPECT_FALSE(reply->header("Content-Type"));

        // The answer came before the main thread handled anything; the node's batch then
        // hands the state over and answers the client's address, at the announcement port,
        // with an announcement.
        const auto announcement = announcements_.receive(pump());
        ASSERT_TRUE(announcement);
        EXPECT_EQ(announcement->name, "ann");
        ASSERT_EQ(delegate_.states.size(), 1u);
        EXPECT_EQ(delegate_.states[0].player, "Mac");
        EXPECT_EQ(delegate_.states[0].state.trackID, trackID);
    }
}

TEST_F(HttpCommandRouteTest, ScanWithoutRecordIsAnsweredWithAnAnnouncement) {
    const auto reply =
        send(makeRequest("POST", "/Gquorlin/scan", "Content-Type: application/json\r\n", "null"));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    const auto announcement = announcements_.receive(pump());
    ASSERT_TRUE(announcement);
    EXPECT_EQ(announcement->name, "ann");
    // Nothing goes to the port controllers listen on for other nodes.
    EXPECT_FALSE(controller_.receive(pump(), std::chrono::milliseconds(100)));
}

TEST_F(HttpCommandRouteTest, RefusedRequestsGetTheirAnswerAndQueueNothing) {
    struct Case {
        std::string method;
        std::string target;
        std::string contentType;  // empty: no header
        std::string body;
        int status;
        std::string expectedBody;
    };
    const std::string json = "application/json";
    const std::vector<Case> cases = {
        {"GET", "/Gquorlin/scan", "", "", 400, ""},
        {"PUT", "/Gquorlin/scan", json, "null", 400, ""},
        {"POST", "/Gquorlin/", json, "null", 400, R"({"error":"Missing command in request."})"},
        {"POST", "/Gquorlin/scan", "", "null", 400,
         R"({"error":"Unsupported payload content type."})"},
        {"POST", "/Gquorlin/scan", "Application/JSON", "null", 400,
         R"({"error":"Unsupported payload content type."})"},
        {"POST", "/Gquorlin/scan", "application/json ; charset=utf-8", "null", 400,
         R"({"error":"Unsupported payload content type."})"},
        {"POST", "/Gquorlin/hello", json, "{}", 400,
         R"({"error":"Unable to read command hello payload data."})"},
        {"POST", "/Gquorlin/state-update", json, "[1,", 400,
         R"({"error":"Unable to read command state-update payload data."})"},
        {"POST", "/Gquorlin/scan", "application/x-json+lzfse", "not lzfse at all", 400,
         R"({"error":"Unable to read command scan payload data."})"},
        // Names that try to climb out of the route or smuggle bytes are just unknown names.
        {"POST", "/Gquorlin/..%2F..%2Fetc%2Fpasswd", json, "null", 400,
         R"({"error":"Unable to read command ../../etc/passwd payload data."})"},
        {"POST", "/Gquorlin/../../etc", json, "null", 0, ""},
        {"POST", "/Gquorlin/sc%00an", json, "null", 400,
         R"({"error":"Unable to read command sc\u0000an payload data."})"},
        {"POST", "/Gquorlin/%FF%FE", json, "null", 400,
         "{\"error\":\"Unable to read command \xEF\xBF\xBD\xEF\xBF\xBD payload data.\"}"},
        {"POST", "/nowhere", json, "null", 404, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method + " " + c.target + " [" + c.contentType + "]");
        const std::string header =
            c.contentType.empty() ? "" : "Content-Type: " + c.contentType + "\r\n";
        const auto reply = send(makeRequest(c.method, c.target, header, c.body));
        ASSERT_TRUE(reply);
        if (c.status == 0) {
            // Whatever the library makes of a dot-dot path, it must not reach a message.
            EXPECT_NE(reply->status, 200);
            continue;
        }
        EXPECT_EQ(reply->status, c.status);
        EXPECT_EQ(reply->body, c.expectedBody);
        if (!c.expectedBody.empty()) {
            EXPECT_EQ(reply->header("Content-Type"), "application/json");
        }
    }
    EXPECT_EQ(node_->queuedMessageCount(), 0u);
    EXPECT_FALSE(announcements_.receive(pump(), std::chrono::milliseconds(100)));
    EXPECT_FALSE(controller_.receive(pump(), std::chrono::milliseconds(100)));

    // The server still serves after all of it.
    const auto page = send(makeRequest("GET", "/"));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
}

TEST_F(HttpCommandRouteTest, WithoutNodeThereIsNoService) {
    server_->setNode({});
    const auto reply =
        send(makeRequest("POST", "/Gquorlin/scan", "Content-Type: application/json\r\n", "null"));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 404);
    EXPECT_EQ(reply->body, R"({"error":"No Gquorlin service."})");
}

// The node answers and subscribes an IPv4 sender only: an IPv6 client's message is refused with
// the reason before its body is read, whether the body is sound or not, and nothing is queued.
TEST_F(HttpCommandRouteTest, AnIPv6ClientsControlMessageIsRefusedUnreadWithTheReason) {
    state::GMultiScreenState element;
    element.ids["node"] = {"Mac"};
    element.state.mute = true;
    const struct {
        const char* name;
        std::string path;
        std::string contentType;
        std::string body;
    } cases[] = {
        {"a scan", "/Gquorlin/scan", "application/json", "null"},
        {"a state", "/Gquorlin/setState", "application/json",
         encodedBody(wire::Message::setState({element}), wire::PayloadType::json)},
        {"a compressed body that is not one", "/Gquorlin/setState",
         "application/x-json+lzma", "not lzma at all"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto reply =
            send(makeRequest("POST", c.path, "Content-Type: " + c.contentType + "\r\n", c.body),
                 Loopback::ipv6);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 400);
        EXPECT_EQ(reply->body, R"({"error":")" + std::string(kIPv4Only) + R"("})");
        EXPECT_EQ(node_->queuedMessageCount(), 0u);
    }
    // The same over IPv4 is taken.
    const auto reply =
        send(makeRequest("POST", "/Gquorlin/scan", "Content-Type: application/json\r\n", "null"));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(node_->queuedMessageCount(), 1u);
}

}  // namespace
}  // namespace tolvane::remote::testing
