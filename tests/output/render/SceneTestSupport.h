#pragma once

#include <QGuiApplication>
#include <QImage>
#include <QRect>
#include <QWindow>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "base/LoadedMachineWait.h"
#include "image/Image.h"
#include "output/XvfbServer.h"

namespace tolvane::output::testing {

// A private X server with a Qt application on it, for tests that put windows on screen. Each
// test runs in a process of its own, so each makes its own application.
class SceneTestDisplay {
  public:
    // `withOpenGL` false starts Qt without any GL integration, as on a machine where no GL
    // context can be made.
    explicit SceneTestDisplay(bool withOpenGL = true, const std::string& screen = "640x480x24");
    ~SceneTestDisplay();

    const XvfbServer& server() const { return server_; }
    bool ready() const { return app_ != nullptr; }

    // A frameless window at `geometry`, shown; null when it was never exposed.
    std::unique_ptr<QWindow> showWindow(const QRect& geometry,
                                        QSurface::SurfaceType type = QSurface::OpenGLSurface);

  private:
    XvfbServer server_;
    std::unique_ptr<QGuiApplication> app_;
};

// Keeps Mesa's software GL driver loaded to the end of the process, so that LeakSanitizer
// does not count the driver's own allocations as lost once the application closes its display.
void keepSoftwareGlDriverLoaded();

// Runs the event loop until `done` holds or `seconds` pass; whether it held.
bool runUntil(const std::function<bool()>& done,
              double seconds = tolvane::testing::kLoadedMachineWaitSeconds);

// What the X server shows in `rect` of the root window.
QImage grabScreen(const QRect& rect);

// Waits until the screen in `rect` matches `expected` within `tolerance` per channel (the X
// server may take a moment after a swap, and the software GL driver compiles its shaders at the
// first pictures, which takes long on a busy machine); the largest difference seen last.
int waitForScreen(const QRect& rect, const QImage& expected, int tolerance,
                  double seconds = tolvane::testing::kLoadedMachineWaitSeconds);

// Largest per-channel difference between two pictures of equal size (256 when they differ in
// size).
int largestDifference(const QImage& a, const QImage& b);

// A picture where every pixel tells its place: red = x mod 256, green = row from the top mod
// 256, blue = 64 + (x + y) mod 128.
image::Image positionPattern(int width, int height);
QImage positionPatternPicture(int width, int height);

// Constant colour over a rectangle given in output pixels (origin at the lower left).
image::Image colourRect(double r, double g, double b, double x, double y, double w, double h);

}  // namespace tolvane::output::testing
