// A monitor unplugged while the program runs, as a venue does on purpose: news for whoever
// reads the log, not an error.
#include <QTest>
#include <algorithm>
#include <string>
#include <vector>

#include "WholeProgram.h"
#include "base/Log.h"

namespace tolvane::app::testing {
namespace {

using output::testing::XvfbServer;

bool anyContains(const std::vector<std::string>& lines, const std::string& part) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find(part) != std::string::npos;
    });
}

class MonitorUnplug : public WholeProgram {
  protected:
    MonitorUnplug() : WholeProgram(XvfbServer::twoMonitorScreen) {}
    void prepare() override { ASSERT_TRUE(xvfb.setUpTwoMonitors()); }

    base::ScopedLogCapture log;
};

TEST_F(MonitorUnplug, IsLoggedAsNewsNotAsAnError) {
    const int status = runProgram([&] {
        ASSERT_TRUE(QTest::qWaitFor(
            [] {
                return playerOn(rectOf(XvfbServer::leftMonitor())) &&
                       playerOn(rectOf(XvfbServer::rightMonitor()));
            },
            waitMilliseconds));
        ASSERT_TRUE(xvfb.removeMonitor(XvfbServer::rightMonitor().name));
        // The line comes with the screen's removal, before the windows are rearranged.
        EXPECT_TRUE(QTest::qWaitFor([&] { return anyContains(log.traces(), "Screen RIGHT"); },
                                    waitMilliseconds))
            << "no line told of the monitor going";
        EXPECT_TRUE(QTest::qWaitFor(
            [] {
                return !playerOn(rectOf(XvfbServer::rightMonitor())) &&
                       playerOn(rectOf(XvfbServer::leftMonitor()));
            },
            waitMilliseconds));
        QTest::qWait(500);
        for (const std::string& line : log.errors()) {
            ADD_FAILURE() << "logged as an error: " << line;
        }
    });
    EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace tolvane::app::testing
