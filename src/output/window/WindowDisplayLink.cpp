#include "output/window/WindowDisplayLink.h"

#include <QtGui/qguiapplication_platform.h>
#include <QGuiApplication>
#include <QScreen>
#include <atomic>
#include <string>

#include "base/Log.h"
#include "output/display/DisplayLink.h"
#include "output/display/PresentVBlankSource.h"
#include "output/display/TimerVBlankSource.h"
#include "output/window/PlayerWindow.h"
#include "output/window/QtMainQueue.h"

// Xlib's macros (None, Bool, ...) would clash with Qt's names: it comes last.
#include <X11/Xlib.h>

namespace tolvane::output {

namespace {

double refreshRateOf(const PlayerWindow& window) {
    const QScreen* screen = window.screen();
    return screen ? screen->refreshRate() : 60;
}

// The X display Qt is connected to (which a -display argument may have chosen).
std::string xDisplayName() {
    if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
        if (Display* display = x11->display()) {
            return DisplayString(display);
        }
    }
    return qEnvironmentVariable("DISPLAY").toStdString();
}

// Refreshes come through a queue of their own, so that they can be told from other work: a
// refresh is no news about what the output shows.
struct RefreshQueue {
    QtMainQueue queue{QtMainQueue::News::changesNoPicture};
};

class WindowLink final : private RefreshQueue, public DisplayLink {
  public:
    WindowLink(SourceFactory makeSource, double nominalRate)
        : DisplayLink(std::move(makeSource), nominalRate, RefreshQueue::queue) {}
};

}  // namespace

std::unique_ptr<DisplayLink> makeWindowDisplayLink(PlayerWindow& window) {
    auto makeSource = [&window]() -> std::unique_ptr<VBlankSource> {
        std::string whyNot;
        if (QGuiApplication::platformName() == QLatin1String("xcb")) {
            if (auto present = PresentVBlankSource::open(
                    xDisplayName(), static_cast<std::uint32_t>(window.winId()), &whyNot)) {
                return present;
            }
        } else {
            whyNot = "the platform is not X11";
        }
        const double rate = refreshRateOf(window);
        // The server will not grow the extension later: once per process is enough.
        static std::atomic<bool> told{false};
        if (!told.exchange(true)) {
            base::logError(base::Topic::displayLink, "No v-blank events:", whyNot,
                           "- pacing refreshes on a timer at", rate, "Hz");
        }
        return std::make_unique<TimerVBlankSource>(rate);
    };
    return std::make_unique<WindowLink>(std::move(makeSource), refreshRateOf(window));
}

}  // namespace tolvane::output
