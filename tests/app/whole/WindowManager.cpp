/*
 * Starts openbox on a given X server with a temporary config that turns off the minimise
 * animation, then waits until openbox announces itself through the root window's
 * _NET_SUPPORTING_WM_CHECK property. Failures are kept as text for error() instead of being
 * thrown, so the test decides how to report them. The destructor stops the process, first with a
 * terminate request and then by force.
 */
#include "WindowManager.h"

#include <xcb/xcb.h>

#include <QProcessEnvironment>
#include <QTest>
#include <cstdlib>
#include <memory>

#include "base/LoadedMachineWait.h"

namespace tolvane::app::testing {

namespace {

constexpr int startMilliseconds = tolvane::testing::kLoadedMachineWaitMilliseconds;

// Whether a window manager announces itself on the server's root window, as the desktop
// standards ask of one that is up.
bool managed(const std::string& display) {
    // This is a fresh connection on each poll, separate from Qt's own connection, and it is closed
    // again below whether or not it succeeded.
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    bool found = false;
    if (!xcb_connection_has_error(connection)) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        const char name[] = "_NET_SUPPORTING_WM_CHECK";
        // The atom is looked up with only_if_exists set. If no client has interned the name, the
        // reply holds XCB_ATOM_NONE and the check fails. Replies are allocated by xcb, hence
        // std::free as the deleter.
        const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, sizeof name - 1, name),
                                  nullptr),
            &std::free);
        if (atom && atom->atom != XCB_ATOM_NONE) {
            // This asks for a single 32-bit window value starting at offset 0 of the root window's
            // property.
            const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> property(
                xcb_get_property_reply(
                    connection,
                    xcb_get_property(connection, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1),
                    nullptr),
                &std::free);
            // The value length is in bytes, so 4 or more means one window id is present.
            found = property && xcb_get_property_value_length(property.get()) >= 4;
        }
    }
    xcb_disconnect(connection);
    return found;
}

}  // namespace

WindowManager::WindowManager(const std::string& display) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", QString::fromStdString(display));
    process_.setProcessEnvironment(environment);
    // openbox's error output shows among the test's output, while its standard output is
    // discarded.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.setStandardOutputFile(QProcess::nullDevice());
    // Windows minimise at once, without the animation of their frame that a test would race.
    if (config_.open()) {
        config_.write(R"(<?xml version="1.0"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <theme><animateIconify>no</animateIconify></theme>
</openbox_config>
)");
        config_.flush();
    }
    process_.start(
        QStringLiteral("openbox"),
        {QStringLiteral("--sm-disable"), QStringLiteral("--config-file"), config_.fileName()});
    if (!process_.waitForStarted(startMilliseconds)) {
        error_ = "openbox could not be started (scripts/install-deps.sh installs it)";
        return;
    }
    // Being started is not enough: the process only counts once it has announced itself on the
    // root window, which is when windows get framed.
    if (!QTest::qWaitFor([&] { return managed(display); }, startMilliseconds)) {
        error_ = "openbox did not take over the X server's windows";
    }
}

WindowManager::~WindowManager() {
    // There is nothing to stop when the process never started or has already exited.
    if (process_.state() == QProcess::NotRunning) {
        return;
    }
    // A terminate request comes first so openbox can exit on its own. It is killed only if it
    // outlasts the wait.
    process_.terminate();
    if (!process_.waitForFinished(startMilliseconds)) {
        process_.kill();
        process_.waitForFinished();
    }
}

}  // namespace tolvane::app::testing
