// Runs the program's start-up and shutdown with every outside step replaced by a line on
// standard output (after "shell: ", apart from what libraries print), so that tests can watch a
// launch, a second launch and a termination.
#include <QApplication>

#include <cstdio>
#include <string>

#include "app/startup/AppDelegate.h"

namespace {

std::function<void()> say(const char* line) {
    return [line] {
        std::printf("shell: %s\n", line);
        std::fflush(stdout);
    };
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    tolvane::app::ShellHooks hooks;
    hooks.cleanCaches = [](bool includingPersistent) {
        std::printf("shell: cleanCaches %s\n", includingPersistent ? "all" : "temporary");
        std::fflush(stdout);
    };
    hooks.removeAllPlayerStates = say("removeAllPlayerStates");
    hooks.resetPlayback = say("resetPlayback");
    hooks.reopen = say("reopen");
    hooks.alertSecondCopy = say("alertSecondCopy");
    hooks.showPlayerWindows = say("launched");
    hooks.startCursorAutoHide = say("startCursorAutoHide");
    hooks.hideApplication = say("hideApplication");
    hooks.saveState = say("saveState");
    hooks.restoreDisplayModes = say("restoreDisplayModes");
    tolvane::app::AppDelegate::Options options;
    options.hooks = std::move(hooks);
    tolvane::app::AppDelegate delegate(std::move(options));
    const int status = delegate.run(application);
    std::printf("shell: exit %d\n", status);
    return status;
}
