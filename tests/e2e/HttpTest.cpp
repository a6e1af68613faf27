#include <gmock/gmock.h>

#include "PlayerFixture.h"
#include "base/coding/Json.h"
#include "remote/HttpTestClient.h"

// The player's web page and reset commands, as someone at the venue uses them from a browser.

namespace tolvane::e2e {
namespace {

using namespace std::chrono_literals;
using remote::testing::exchangeRaw;
using remote::testing::Loopback;
using remote::testing::makeRequest;
using ::testing::HasSubstr;

using HttpTest = PlayerFixture;

// The section of the page about the output shown as `name`; empty when there is none.
std::string outputSection(const std::string& page, const std::string& name) {
    const auto start = page.find("<h2>" + name + "</h2>");
    if (start == std::string::npos) {
        return {};
    }
    return page.substr(start, page.find("</table>", start) - start);
}

TEST_F(HttpTest, TheStatusPageListsBothOutputs) {
    ASSERT_EQ(startPlayer(), "");
    const auto info = scanForBothOutputs();
    ASSERT_TRUE(info) << "no announcement listed two presenting outputs";

    // The page shows what the player last published, which may trail the announcement by a
    // moment; a visitor reloads.
    const auto showsBothScreens = [&](Loopback loopback) {
        const auto reply = exchangeRaw(loopback, kHttpPort, makeRequest("GET", "/"));
        if (!reply) {
            return false;
        }
        bool both = reply->status == 200;
        for (const auto& [output, screen] : info->screens) {
            // Its monitor's size and a measured refresh rate.
            const std::string section = outputSection(reply->body, screen.name.value_or("?"));
            both = both && section.find("<td>1920\u00d71080") != std::string::npos &&
                   section.find(" Hz") != std::string::npos &&
                   section.find("<td>0.00 Hz") == std::string::npos &&
                   section.find("<td>? Hz") == std::string::npos;
        }
        return both;
    };
    ASSERT_TRUE(waitUntil([&] { return showsBothScreens(Loopback::ipv4); }))
        << "the page never showed both outputs with their monitors' size and refresh rate";
    EXPECT_TRUE(showsBothScreens(Loopback::ipv6));

    const auto reply = exchangeRaw(Loopback::ipv4, kHttpPort, makeRequest("GET", "/"));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->header("Content-Type"), "text/html");
    EXPECT_THAT(reply->body, HasSubstr("<h1>" + info->name + "</h1>"));
}

TEST_F(HttpTest, ResetAnswersSuccessAndForgetsTheStoredShows) {
    ASSERT_EQ(startPlayer(), "");
    const auto info = scanForBothOutputs();
    ASSERT_TRUE(info) << "no announcement listed two presenting outputs";

    // A controller's state for both outputs, which the player keeps for the resume.
    ASSERT_TRUE(muteBothOutputs(*info)) << "the outputs did not take the controller's state";
    ASSERT_TRUE(waitUntil([&] { return storedPlayerStateCount() == 2; }))
        << storedPlayerStateCount() << " stored player states, not one per output";

    const auto reply = exchangeRaw(Loopback::ipv4, kHttpPort, makeRequest("POST", "/api/reset"));
    ASSERT_TRUE(reply) << "no answer on the HTTP port";
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->header("Content-Type"), "application/json");
    const auto answer = base::coding::parseJson(reply->body);
    ASSERT_TRUE(answer) << reply->body;
    const auto expected = base::coding::parseJson(R"({"success": true})");
    EXPECT_EQ(*answer, *expected) << reply->body;

    EXPECT_TRUE(waitUntil([&] { return storedPlayerStateCount() == 0; }))
        << "the stored player states outlived the reset";
    EXPECT_TRUE(scanForBothOutputs()) << "the outputs did not come back from the reset";
}

}  // namespace
}  // namespace tolvane::e2e
