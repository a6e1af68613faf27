/*
 * Helpers for tests that put windows on a private X server: a display fixture that starts a Qt
 * application there, a window shower, an event-loop wait, and screen grabbing and comparison. The
 * fixture sets DISPLAY and the Qt platform variables before the QGuiApplication is made, since Qt
 * reads them when it starts. Tests grab what the server shows from the root window and compare it
 * channel by channel until it matches or time runs out. The position pattern is built once as an
 * image to draw and once as a QImage to expect, from the same formula.
 */
#include "output/render/SceneTestSupport.h"

#include <dlfcn.h>
#include <QElapsedTimer>
#include <QPixmap>
#include <QScreen>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "image/PixelBuffer.h"
#include "output/render/SceneSurfaceFormat.h"

namespace tolvane::output::testing {

// Mesa's software GL driver keeps a few allocations reachable only from its own globals. When
// the application closes its display the driver is unloaded, and LeakSanitizer then counts
// them as lost; keeping the driver loaded to the end keeps them reachable.
void keepSoftwareGlDriverLoaded() {
    // With the error_code overloads, a missing /usr/lib does not throw; the loop simply runs zero
    // times.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/usr/lib", error)) {
        // Looks for dri/swrast_dri.so in each direct subdirectory of /usr/lib.
        const std::filesystem::path driver = entry.path() / "dri" / "swrast_dri.so";
        if (std::filesystem::exists(driver, error)) {
            ::dlopen(driver.c_str(), RTLD_NOW | RTLD_NODELETE);
        }
    }
}

namespace {

// QGuiApplication keeps references to argc and argv, so they live at namespace scope for the whole
// process; argv ends with nullptr.
int argc = 1;
char programName[] = "output_tests";
char* argv[] = {programName, nullptr};

}  // namespace

SceneTestDisplay::SceneTestDisplay(bool withOpenGL, const std::string& screen) : server_(screen) {
    // Without a display name app_ stays null, so ready() is false and the test's ASSERT stops it.
    if (server_.displayName().empty()) {
        return;
    }
    ::setenv("DISPLAY", server_.displayName().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    // Unsetting lets Qt choose its default GL integration; "none" starts it without any.
    if (withOpenGL) {
        ::unsetenv("QT_XCB_GL_INTEGRATION");
    } else {
        ::setenv("QT_XCB_GL_INTEGRATION", "none", 1);
    }
    // Loaded before the application, so before any GL use.
    keepSoftwareGlDriverLoaded();
    app_ = std::make_unique<QGuiApplication>(argc, argv);
}

SceneTestDisplay::~SceneTestDisplay() = default;

std::unique_ptr<QWindow> SceneTestDisplay::showWindow(const QRect& geometry,
                                                      QSurface::SurfaceType type) {
    auto window = std::make_unique<QWindow>();
    window->setSurfaceType(type);
    window->setFormat(sceneSurfaceFormat());
    window->setFlags(Qt::Window | Qt::FramelessWindowHint);
    window->setGeometry(geometry);
    window->show();
    // Exposure arrives asynchronously; a window never exposed within the wait gives null.
    if (!runUntil([&] { return window->isExposed(); })) {
        return nullptr;
    }
    return window;
}

bool runUntil(const std::function<bool()>& done, double seconds) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        // done is checked first, so a condition already true returns true even with zero seconds.
        if (timer.elapsed() > seconds * 1000) {
            return false;
        }
        // Handles events for up to 10 ms, then sleeps 2 ms between polls.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

QImage grabScreen(const QRect& rect) {
    QScreen* screen = QGuiApplication::primaryScreen();
    // Window id 0 grabs from the root window at screen coordinates; RGB32 makes every grab the
    // same format.
    return screen->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

int largestDifference(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) {
        // 256 exceeds any channel difference (at most 255), so a size mismatch fails every
        // tolerance.
        return 256;
    }
    // Alpha is not compared; only red, green and blue count.
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    int largest = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            largest = std::max({largest, std::abs(qRed(p[col]) - qRed(q[col])),
                                std::abs(qGreen(p[col]) - qGreen(q[col])),
                                std::abs(qBlue(p[col]) - qBlue(q[col]))});
        }
    }
    return largest;
}

int waitForScreen(const QRect& rect, const QImage& expected, int tolerance, double seconds) {
    // runUntil checks at least once, so this always holds the last grab's difference; its own
    // result is not needed.
    int difference = 256;
    runUntil(
        [&] {
            difference = largestDifference(grabScreen(rect), expected);
            return difference <= tolerance;
        },
        seconds);
    return difference;
}

image::Image positionPattern(int width, int height) {
    auto buffer = image::PixelBuffer::make(width, height, image::PixelFormat::rgba8);
    // Marked opaque because every alpha written below is 255.
    buffer->opaque = true;
    const QImage picture = positionPatternPicture(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const QRgb c = picture.pixel(x, y);
            // Widening to size_t before multiplying keeps large sizes from overflowing int; for
            // x=3, y=2, width 320 the offset is (640 + 3) * 4 = 2572.
            std::uint8_t* p = &buffer->bytes[(static_cast<std::size_t>(y) * width + x) * 4];
            p[0] = static_cast<std::uint8_t>(qRed(c));
            p[1] = static_cast<std::uint8_t>(qGreen(c));
            p[2] = static_cast<std::uint8_t>(qBlue(c));
            p[3] = 255;
        }
    }
    return image::Image::fromPixels(std::move(buffer));
}

QImage positionPatternPicture(int width, int height) {
    QImage picture(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // For example, (300, 10) gives red 44, green 10 and blue 64 + 310 % 128 = 118.
            picture.setPixel(x, y, qRgb(x % 256, y % 256, 64 + (x + y) % 128));
        }
    }
    return picture;
}

image::Image colourRect(double r, double g, double b, double x, double y, double w, double h) {
    // Alpha is fixed at 1, and cropping leaves nothing outside the rectangle.
    return image::Image::constantColor(
               {static_cast<float>(r), static_cast<float>(g), static_cast<float>(b), 1})
        .cropped({x, y, w, h});
}

}  // namespace tolvane::output::testing
