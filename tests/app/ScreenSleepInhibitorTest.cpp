// Keeping the display awake: the desktop's service first, the X server's own screen saver when
// there is no such service, and one log line when neither is there.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "QtTestSupport.h"
#include "XScreenSaverProbe.h"
#include "app/startup/ScreenSleepInhibitor.h"
#include "app/startup/XScreenSaverSuspension.h"
#include "base/Log.h"
#include "output/XvfbServer.h"

namespace tolvane::app {
namespace {

// Longer than the screen saver timeout the tests set, so an unheld saver comes on meanwhile.
constexpr int heldMilliseconds = 3000;
constexpr int waitMilliseconds = 15'000;

class RecordingHold final : public ScreenSleepHold {
  public:
    RecordingHold(std::string name, bool available, std::vector<std::string>& log)
        : name_(std::move(name)), available_(available), log_(log) {}
    bool acquire() override {
        log_.push_back("acquire " + name_);
        return available_;
    }
    void release() override { log_.push_back("release " + name_); }

  private:
    std::string name_;
    bool available_;
    std::vector<std::string>& log_;
};

TEST(ScreenSleepInhibitor, HoldsByTheFirstWayThatWorksAndReleasesOnlyThat) {
    struct Case {
        bool busWorks;
        bool xWorks;
        std::vector<std::string> expected;
        bool writesTheLine;
    };
    const std::vector<Case> cases = {
        {true, true, {"acquire bus", "release bus"}, false},
        {false, true, {"acquire bus", "acquire x", "release x"}, false},
        {false, false, {"acquire bus", "acquire x", "acquire bus", "acquire x"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.busWorks << c.xWorks);
        base::CapturingLogSink sink;
        base::LogSink* previous = base::installLogSink(&sink);
        std::vector<std::string> log;
        {
            std::vector<std::unique_ptr<ScreenSleepHold>> ways;
            ways.push_back(std::make_unique<RecordingHold>("bus", c.busWorks, log));
            ways.push_back(std::make_unique<RecordingHold>("x", c.xWorks, log));
            ScreenSleepInhibitor inhibitor(std::move(ways));
            EXPECT_EQ(inhibitor.inhibit(), !c.writesTheLine);
            EXPECT_EQ(inhibitor.inhibit(), !c.writesTheLine);  // held once, not twice
            EXPECT_EQ(inhibitor.holds(), !c.writesTheLine);
        }  // going away releases
        base::installLogSink(previous);
        EXPECT_EQ(log, c.expected);
        // Each attempt that finds no way says so.
        const auto lines = sink.lines(base::LogChannel::trace);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "Failed to disable screen sleep"),
                  c.writesTheLine ? 2 : 0);
    }
}

TEST(XScreenSaverSuspension, KeepsTheServersSaverOffUntilReleased) {
    testing::testApplication();
    output::testing::XvfbServer server("640x480x24");
    ASSERT_FALSE(server.displayName().empty()) << server.error();
    const testing::XScreenSaverProbe probe(server.displayName());
    // The saver comes on after a second without input.
    ASSERT_EQ(server.run({"xset", "s", "1", "0"}), 0);

    XScreenSaverSuspension suspension(server.displayName());
    ASSERT_TRUE(suspension.acquire());
    EXPECT_TRUE(suspension.acquire());
    ASSERT_EQ(server.run({"xset", "s", "reset"}), 0);
    EXPECT_FALSE(probe.waitForSaver(heldMilliseconds));

    suspension.release();
    EXPECT_TRUE(probe.waitForSaver(waitMilliseconds));
    suspension.release();  // nothing held: nothing happens
}

TEST(XScreenSaverSuspension, WithoutAnXServerThereIsNothingToHold) {
    for (const std::string& display : {std::string(":65000"), std::string("not a display")}) {
        SCOPED_TRACE(display);
        XScreenSaverSuspension suspension(display);
        EXPECT_FALSE(suspension.acquire());
        suspension.release();
    }
}

}  // namespace
}  // namespace tolvane::app
