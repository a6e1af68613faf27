// The program's start-up and termination as whole processes: one copy per session, the display
// kept awake from launch to exit, and SIGTERM, SIGINT and SIGHUP
// ending it like Quit.
#include <gtest/gtest.h>
#include <signal.h>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include "QtTestSupport.h"
#include "ScreenSaverStandIn.h"
#include "XScreenSaverProbe.h"
#include "output/PrivateBus.h"
#include "output/XvfbServer.h"

namespace tolvane::app {
namespace {

constexpr int waitMilliseconds = 15'000;
// Longer than the X screen saver timeout the tests set, so an unheld saver comes on meanwhile.
constexpr int heldMilliseconds = 3000;
constexpr const char* noBus = "unix:path=/nonexistent/tolvane-bus";

// One launch of the shell host, with the session's folders and bus given by the test.
class ShellHost {
  public:
    // Without `display` the host has no X server to turn to.
    ShellHost(const QString& runtimeFolder, const QString& configFolder,
              const std::string& busAddress, const std::string& display = {}) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("DISPLAY");
        if (!display.empty()) {
            environment.insert("DISPLAY", QString::fromStdString(display));
        }
        environment.insert("XDG_RUNTIME_DIR", runtimeFolder);
        environment.insert("XDG_CONFIG_HOME", configFolder);
        environment.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromStdString(busAddress));
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        process_.setProcessEnvironment(environment);
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.start(QStringLiteral(TOLVANE_SHELL_HOST), {});
    }
    ~ShellHost() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished();
        }
    }

    // Waits, serving this process's event loop (and so the stand-in on the bus).
    bool waitForStep(const QString& step) {
        return QTest::qWaitFor([&] { return steps().contains(step); }, waitMilliseconds);
    }
    bool waitForExit() {
        return QTest::qWaitFor([&] { return process_.state() == QProcess::NotRunning; },
                               waitMilliseconds);
    }
    QStringList lines() {
        output_ += QString::fromUtf8(process_.readAllStandardOutput());
        return output_.split('\n', Qt::SkipEmptyParts);
    }
    // The steps the shell took, without what libraries print on their own.
    QStringList steps() {
        QStringList steps;
        for (const QString& line : lines()) {
            if (line.startsWith("shell: ")) {
                steps << line.mid(7);
            }
        }
        return steps;
    }
    QProcess& process() { return process_; }

  private:
    QProcess process_;
    QString output_;
};

class ShellProcess : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::testApplication();
        ASSERT_FALSE(bus.address().empty()) << bus.error();
        ASSERT_TRUE(runtime.isValid() && config.isValid());
    }

    ShellHost launch(const std::string& busAddress, const std::string& display = {}) {
        return ShellHost(runtime.path(), config.path(), busAddress, display);
    }

    output::testing::PrivateBus bus;
    QTemporaryDir runtime;
    QTemporaryDir config;
};

TEST_F(ShellProcess, SecondLaunchHandsItsReopenToTheFirstAndEndsAtOnce) {
    testing::ScreenSaverStandIn screenSaver(bus.address());
    ASSERT_TRUE(screenSaver.ready());
    ShellHost first = launch(bus.address());
    ASSERT_TRUE(first.waitForStep("launched")) << first.lines().join('\n').toStdString();

    ShellHost second = launch(bus.address());
    ASSERT_TRUE(second.waitForExit());
    EXPECT_EQ(second.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.process().exitCode(), 0);
    // It told why and took no step of a launch: no clean-up, no windows, no hold on the display.
    EXPECT_EQ(second.steps(), (QStringList{"alertSecondCopy", "exit 0"}));
    ASSERT_TRUE(first.waitForStep("reopen"));
    EXPECT_EQ(screenSaver.calls().size(), 1u);

    // The first copy still answers later launches.
    ShellHost third = launch(bus.address());
    ASSERT_TRUE(third.waitForExit());
    EXPECT_EQ(third.process().exitCode(), 0);
    EXPECT_EQ(third.steps(), (QStringList{"alertSecondCopy", "exit 0"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.steps().count("reopen") == 2; }));
}

TEST_F(ShellProcess, TerminationSignalsTakeTheQuitPathAndReleaseTheDisplay) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        testing::ScreenSaverStandIn screenSaver(bus.address());
        ASSERT_TRUE(screenSaver.ready());
        ShellHost host = launch(bus.address());
        ASSERT_TRUE(host.waitForStep("startCursorAutoHide"));
        ASSERT_EQ(screenSaver.calls().size(), 1u);
        EXPECT_EQ(screenSaver.calls()[0].member, "Inhibit");

        ::kill(static_cast<pid_t>(host.process().processId()), signal);
        ASSERT_TRUE(host.waitForExit());
        EXPECT_EQ(host.process().exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(host.process().exitCode(), 0);
        const QStringList expected = {"cleanCaches temporary", "launched",  "startCursorAutoHide",
                                      "hideApplication",       "saveState", "restoreDisplayModes",
                                      "cleanCaches temporary", "exit 0"};
        EXPECT_EQ(host.steps(), expected);
        ASSERT_EQ(screenSaver.calls().size(), 2u);
        EXPECT_EQ(screenSaver.calls()[1].member, "UnInhibit");
        EXPECT_EQ(screenSaver.calls()[1].cookie, screenSaver.calls()[0].cookie);
    }
}

TEST_F(ShellProcess, WithoutAScreenSaverServiceOrBusOneLineIsWrittenAndTheLaunchGoesOn) {
    for (const std::string& address : {bus.address(), std::string(noBus)}) {
        SCOPED_TRACE(address);
        ShellHost host = launch(address);
        ASSERT_TRUE(host.waitForStep("launched"));
        EXPECT_EQ(host.lines().count("Failed to disable screen sleep"), 1);
        host.process().terminate();
        ASSERT_TRUE(host.waitForExit());
        EXPECT_EQ(host.process().exitCode(), 0);
    }
}

TEST_F(ShellProcess, WithoutASessionBusTheXScreenSaverIsSuspendedFromLaunchToTermination) {
    output::testing::XvfbServer server("640x480x24");
    ASSERT_FALSE(server.displayName().empty()) << server.error();
    const testing::XScreenSaverProbe probe(server.displayName());
    ShellHost host = launch(noBus, server.displayName());
    ASSERT_TRUE(host.waitForStep("launched"));
    EXPECT_EQ(host.lines().count("Failed to disable screen sleep"), 0);

    // A second without input would blank the screen, were it not held.
    ASSERT_EQ(server.run({"xset", "s", "1", "0"}), 0);
    ASSERT_EQ(server.run({"xset", "s", "reset"}), 0);
    EXPECT_FALSE(probe.waitForSaver(heldMilliseconds));

    ::kill(static_cast<pid_t>(host.process().processId()), SIGTERM);
    ASSERT_TRUE(host.waitForExit());
    EXPECT_EQ(host.process().exitCode(), 0);
    EXPECT_TRUE(host.steps().endsWith("exit 0"));
    EXPECT_TRUE(probe.waitForSaver(waitMilliseconds));
}

}  // namespace
}  // namespace tolvane::app
