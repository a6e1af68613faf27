#pragma once

#include <QObject>
#include <QString>

#include <memory>

#include "app/startup/ShellHooks.h"
#include "base/NotificationCenter.h"

class QCoreApplication;

namespace tolvane::base {
class UserDefaults;
}

namespace tolvane::app {

class ScreenSleepInhibitor;
class SingleInstance;
class TerminationSignals;

// Start-up and shutdown of the program around the Qt event loop: one copy per user session,
// the registered defaults and the clean-up they ask for, the display kept awake, and one
// termination path for Quit, SIGTERM, SIGINT and SIGHUP. Main thread only.
class AppDelegate {
  public:
    struct Options {
        base::UserDefaults* defaults = nullptr;      // nullptr: UserDefaults::standard()
        base::NotificationCenter* center = nullptr;  // where `defaults` posts; nullptr: default
        QString instanceFolder;                      // empty: the user's runtime folder
        ShellHooks hooks;
    };

    explicit AppDelegate(Options options);
    ~AppDelegate();
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // The whole life of the program on `application`: returns the exit status. A second copy
    // shows its alert, hands its reopen request to the first and returns 0, touching nothing
    // else.
    int run(QCoreApplication& application);

    // The steps of run(), for callers that drive the loop themselves.
    // False when another copy runs and took over.
    bool checkSingleInstance();
    void launchSetup();
    // Runs once, whatever asked for the end; later calls do nothing.
    void willTerminate();

  private:
    void userDefaultsDidChange();
    void resetStoredContent();

    base::UserDefaults& defaults_;
    base::NotificationCenter& center_;
    QString instanceFolder_;
    ShellHooks hooks_;
    std::unique_ptr<SingleInstance> instance_;
    std::unique_ptr<ScreenSleepInhibitor> inhibitor_;
    std::unique_ptr<TerminationSignals> signals_;
    base::ScopedObserver defaultsObserver_;
    bool terminated_ = false;
    // The context of the steps due after the start: the application can outlive this delegate
    // and run its event loop again, and their timers go with it.
    QObject dueSteps_;
};

}  // namespace tolvane::app
