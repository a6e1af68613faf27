// Launch set-up, reset while running and the termination steps, driven in this process.
#include "app/startup/AppDelegate.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <functional>
#include <string>
#include <vector>

#include "QtTestSupport.h"
#include "base/Log.h"

namespace tolvane::app {
namespace {

class AppDelegateLaunch : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::testApplication();
        // No session bus: the hold on the display fails with its one line.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tolvane-bus");
    }

    // The hooks append one word per shell action to steps, so each test compares the order of
    // calls. more runs after these hooks are set, so what it assigns replaces them.
    std::unique_ptr<AppDelegate> makeDelegate(const std::function<void(ShellHooks&)>& more = {}) {
        ShellHooks hooks;
        hooks.cleanCaches = [this](bool all) {
            steps.push_back(all ? "cleanCaches all" : "cleanCaches temporary");
        };
        hooks.removeAllPlayerStates = [this] { steps.push_back("removeAllPlayerStates"); };
        hooks.resetPlayback = [this] { steps.push_back("resetPlayback"); };
        hooks.hideApplication = [this] { steps.push_back("hideApplication"); };
        hooks.saveState = [this] { steps.push_back("saveState"); };
        hooks.restoreDisplayModes = [this] { steps.push_back("restoreDisplayModes"); };
        if (more) {
            more(hooks);
        }
        // The delegate reads and writes the scratch defaults and uses its centre. The instance
        // folder is a fresh temporary one, so checkSingleInstance finds no earlier instance.
        return std::make_unique<AppDelegate>(AppDelegate::Options{
            .defaults = scratch.defaults.get(),
            .center = &scratch.center,
            .instanceFolder = instanceFolder.path(),
            .hooks = std::move(hooks),
        });
    }

    testing::ScratchDefaults scratch;
    QTemporaryDir instanceFolder;
    std::vector<std::string> steps;
};

TEST_F(AppDelegateLaunch, FirstLaunchRegistersTheDefaultsAndCleansOnlyTheTemporaryCaches) {
    base::ScopedLogCapture log;
    auto delegate = makeDelegate();
    ASSERT_TRUE(delegate->checkSingleInstance());
    delegate->launchSetup();

    // With an empty file, every value read here comes from the registered defaults.
    base::UserDefaults& defaults = *scratch.defaults;
    EXPECT_FALSE(defaults.boolForKey("resetOnReopen"));
    EXPECT_TRUE(defaults.boolForKey("remoteControlEnabled"));
    EXPECT_TRUE(defaults.boolForKey("autoResumeEnabled"));
    EXPECT_TRUE(defaults.boolForKey("localLoop"));
    EXPECT_FALSE(defaults.boolForKey("localMute"));
    // Registered values are never written to the user's file.
    EXPECT_TRUE(defaults.storedValues().empty());
    EXPECT_EQ(steps, std::vector<std::string>{"cleanCaches temporary"});
    // The single trace line comes from the screen hold failing on the missing bus set in SetUp.
    EXPECT_EQ(log.traces(), std::vector<std::string>{"Failed to disable screen sleep"});
}

TEST_F(AppDelegateLaunch, StoredDefaultsDecideWhatIsRemovedAtLaunch) {
    struct Case {
        const char* key;
        bool value;
        std::vector<std::string> steps;
    };
    // resetOnReopen cleans every cache and removes player states. autoResumeEnabled false keeps
    // the temporary clean but also removes player states; true does only the temporary clean.
    const Case cases[] = {
        {"resetOnReopen", true, {"cleanCaches all", "removeAllPlayerStates"}},
        {"autoResumeEnabled", false, {"cleanCaches temporary", "removeAllPlayerStates"}},
        {"autoResumeEnabled", true, {"cleanCaches temporary"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + (c.value ? "true" : "false"));
        testing::ScratchDefaults fresh;
        // Each case starts from an empty defaults file of its own, opened through a fresh object.
        scratch.defaults = fresh.reopen();
        scratch.defaults->set(c.key, c.value);
        steps.clear();
        auto delegate = makeDelegate();
        delegate->launchSetup();
        EXPECT_EQ(steps, c.steps);
        // Launch clears resetOnReopen, so a stored true acts on one launch only.
        EXPECT_FALSE(scratch.defaults->boolForKey("resetOnReopen"));
        // Released while fresh still exists, because this object refers to fresh's folder and
        // centre.
        scratch.defaults.reset();
    }
}

TEST_F(AppDelegateLaunch, ResetOnReopenSetWhileRunningResetsOnceAndClearsTheKey) {
    auto delegate = makeDelegate();
    delegate->launchSetup();
    steps.clear();

    // A change to any other key starts no step.
    scratch.defaults->set("localMute", true);
    EXPECT_TRUE(steps.empty());

    // Setting the key while running resets at once, with resetPlayback after the launch-time
    // steps.
    scratch.defaults->set("resetOnReopen", true);
    EXPECT_EQ(steps, (std::vector<std::string>{"cleanCaches all", "removeAllPlayerStates",
                                               "resetPlayback"}));
    EXPECT_FALSE(scratch.defaults->boolForKey("resetOnReopen"));
    // The cleared value is written to the file too, since a new object over it reads false.
    EXPECT_FALSE(scratch.reopen()->boolForKey("resetOnReopen"));
}

TEST_F(AppDelegateLaunch, TerminationRunsItsStepsInOrderOnce) {
    auto delegate = makeDelegate();
    delegate->launchSetup();
    steps.clear();
    delegate->willTerminate();
    // The second call must add nothing to steps.
    delegate->willTerminate();
    EXPECT_EQ(steps, (std::vector<std::string>{"hideApplication", "saveState",
                                               "restoreDisplayModes", "cleanCaches temporary"}));
    // After the end a late defaults change starts nothing.
    steps.clear();
    scratch.defaults->set("resetOnReopen", true);
    EXPECT_TRUE(steps.empty());
}

TEST_F(AppDelegateLaunch, StepsDueAfterARunThatEndedEarlyNeverReachTheGoneDelegate) {
    // The windows are shown at once and the program ends there, before the pointer is due to
    // hide; the application lives on, as it does between the runs of one test process.
    auto delegate = makeDelegate([this](ShellHooks& hooks) {
        hooks.showPlayerWindows = [] { QCoreApplication::quit(); };
        hooks.startCursorAutoHide = [this] { steps.push_back("startCursorAutoHide"); };
    });
    // run returns once the quit called from showPlayerWindows ends the event loop.
    delegate->run(testing::testApplication());
    delegate.reset();
    steps.clear();
    // Events are pumped for 500 ms so any step still due is delivered now; none may reach the
    // hooks of the destroyed delegate.
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 500) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    EXPECT_TRUE(steps.empty());
}

}  // namespace
}  // namespace tolvane::app
