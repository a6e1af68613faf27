/*
 * Reads the display name from the Xlib connection Qt opened, reached from the running application
 * through its X11 native interface; any missing step gives an empty string.
 */
#include "app/startup/OpenedX11Display.h"

#include <QtGui/qguiapplication_platform.h>
#include <QGuiApplication>

// Last: Xlib's macros clash with Qt's names.
#include <X11/Xlib.h>

namespace tolvane::app {

std::string openedX11Display() {
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    auto* x11 =
        application ? application->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    if (!display) {
        return {};
    }
    const char* name = DisplayString(display);
    return name ? name : std::string();
}

}  // namespace tolvane::app
