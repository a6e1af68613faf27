/*
 * Drives the program from launch to exit around the Qt event loop. run() claims the single
 * instance and returns if another copy took over. It then runs launchSetup(), queues the delayed
 * steps and runs the loop. Every way out ends in willTerminate(), which the terminated_ flag lets
 * run only once, and each empty ShellHooks entry is skipped.
 */
#include "app/startup/AppDelegate.h"

#include <QCoreApplication>
#include <QTimer>

#include "app/startup/RegisteredDefaults.h"
#include "app/startup/ScreenSleepInhibitor.h"
#include "app/startup/SingleInstance.h"
#include "app/startup/TerminationSignals.h"
#include "base/UserDefaults.h"

namespace tolvane::app {

namespace {

constexpr int cursorAutoHideDelayMilliseconds = 200;

void runStep(const std::function<void()>& step) {
    if (step) {
        step();
    }
}

}  // namespace

AppDelegate::AppDelegate(Options options)
    : defaults_(options.defaults ? *options.defaults : base::UserDefaults::standard()),
      center_(options.center ? *options.center : base::NotificationCenter::defaultCenter()),
      instanceFolder_(std::move(options.instanceFolder)),
      hooks_(std::move(options.hooks)) {}

AppDelegate::~AppDelegate() = default;

int AppDelegate::run(QCoreApplication& application) {
    if (!checkSingleInstance()) {
        return 0;
    }
    launchSetup();
    // Both steps run from the event loop once exec() starts: the windows on its first pass, cursor
    // auto-hide after 200 ms. Their context is dueSteps_, so they are dropped if this delegate is
    // destroyed first.
    QTimer::singleShot(cursorAutoHideDelayMilliseconds, &dueSteps_,
                       [this] { runStep(hooks_.startCursorAutoHide); });
    QTimer::singleShot(0, &dueSteps_, [this] { runStep(hooks_.showPlayerWindows); });
    signals_ = std::make_unique<TerminationSignals>([] { QCoreApplication::quit(); });
    // Disconnected on the way out: the application may outlive this delegate and quit again.
    const QMetaObject::Connection terminating = QObject::connect(
        &application, &QCoreApplication::aboutToQuit, &application, [this] { willTerminate(); });
    const int status = application.exec();
    QObject::disconnect(terminating);
    // Called again after the loop ends in case aboutToQuit did not run it; the terminated_ flag
    // makes a repeated call do nothing.
    willTerminate();
    return status;
}

bool AppDelegate::checkSingleInstance() {
    instance_ = std::make_unique<SingleInstance>(instanceFolder_);
    if (instance_->claim(hooks_.alertSecondCopy) == SingleInstance::Outcome::handedOver) {
        instance_.reset();
        return false;
    }
    instance_->setReopenHandler([this] { runStep(hooks_.reopen); });
    return true;
}

void AppDelegate::launchSetup() {
    defaults_.registerDefaults(registeredDefaults());
    // A pending reset wipes all caches, persistent ones included, and all player states. Otherwise
    // only the non-persistent caches are cleaned, and player states are removed only when
    // auto-resume is off.
    if (defaults_.boolForKey(kResetOnReopenKey)) {
        resetStoredContent();
    } else {
        if (hooks_.cleanCaches) {
            hooks_.cleanCaches(/*includingPersistent=*/false);
        }
        if (!defaults_.boolForKey(kAutoResumeEnabledKey)) {
            runStep(hooks_.removeAllPlayerStates);
        }
    }
    defaultsObserver_ =
        center_.observe(std::string(base::UserDefaults::didChangeNotification), &defaults_,
                        [this](const base::Notification&) { userDefaultsDidChange(); });
    inhibitor_ = std::make_unique<ScreenSleepInhibitor>();
    inhibitor_->inhibit();
}

void AppDelegate::userDefaultsDidChange() {
    // After termination no reset runs. Otherwise, setting the reset key while the program runs
    // resets the stored content and then playback.
    if (terminated_ || !defaults_.boolForKey(kResetOnReopenKey)) {
        return;
    }
    resetStoredContent();
    runStep(hooks_.resetPlayback);
}

void AppDelegate::resetStoredContent() {
    // The key is cleared first, so a change notification caused by this write finds it false and
    // does not reset again.
    defaults_.set(std::string(kResetOnReopenKey), false);
    if (hooks_.cleanCaches) {
        hooks_.cleanCaches(/*includingPersistent=*/true);
    }
    runStep(hooks_.removeAllPlayerStates);
}

void AppDelegate::willTerminate() {
    if (terminated_) {
        return;
    }
    terminated_ = true;
    defaultsObserver_.cancel();
    runStep(hooks_.hideApplication);
    runStep(hooks_.saveState);
    runStep(hooks_.restoreDisplayModes);
    if (hooks_.cleanCaches) {
        hooks_.cleanCaches(/*includingPersistent=*/false);
    }
    if (inhibitor_) {
        inhibitor_->release();
    }
    signals_.reset();
}

}  // namespace tolvane::app
