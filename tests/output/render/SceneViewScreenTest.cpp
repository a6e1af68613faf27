#include <gtest/gtest.h>

#include <QWindow>
#include <algorithm>

#include "base/Log.h"
#include "output/render/RasterPicture.h"
#include "output/render/SceneTestSupport.h"
#include "output/render/SceneView.h"
#include "playback/Frame.h"

namespace tolvane::output {
namespace {

using testing::colourRect;
using testing::SceneTestDisplay;

playback::Frame frameOf(const image::Image& image) {
    playback::Frame frame;
    frame.image = image;
    return frame;
}

// Four quadrants of a 320 x 240 output: red and green below, blue and white above.
image::Image quadrants() {
    return colourRect(1, 0, 0, 0, 0, 160, 120)
        .compositedOver(colourRect(0, 1, 0, 160, 0, 160, 120))
        .compositedOver(colourRect(0, 0, 1, 0, 120, 160, 120))
        .compositedOver(colourRect(1, 1, 1, 160, 120, 160, 120));
}

QImage quadrantsPicture() {
    QImage picture(320, 240, QImage::Format_RGB32);
    for (int y = 0; y < 240; ++y) {
        for (int x = 0; x < 320; ++x) {
            const bool right = x >= 160, top = y < 120;
            picture.setPixel(x, y,
                             top ? (right ? qRgb(255, 255, 255) : qRgb(0, 0, 255))
                                 : (right ? qRgb(0, 255, 0) : qRgb(255, 0, 0)));
        }
    }
    return picture;
}

bool presented(const SceneView& view, std::uint64_t serial) {
    for (const PresentedFrame& p : view.presentedFrames()) {
        if (p.frameSerial == serial) {
            return true;
        }
    }
    return false;
}

// The window is placed away from the screen's corner so that a picture drawn at the wrong place
// on the screen, upside down or shifted by a row shows.
const QRect windowRect(100, 60, 320, 240);

class SceneViewOnScreen : public ::testing::TestWithParam<bool> {};

TEST_P(SceneViewOnScreen, ShowsEachFramePixelExactInItsWindow) {
    const bool withOpenGL = GetParam();
    SceneTestDisplay display(withOpenGL);
    ASSERT_TRUE(display.ready()) << display.server().error();
    auto window = display.showWindow(windowRect);
    ASSERT_TRUE(window);
    SceneView view(*window, {.presentedLogCapacity = 64});
    EXPECT_EQ(view.renderStack(), withOpenGL ? "OpenGL" : "CoreGraphics");
    EXPECT_EQ(view.drawableSize(), QSize(320, 240));

    // Before the first frame the window is black.
    QImage black(320, 240, QImage::Format_RGB32);
    black.fill(Qt::black);
    EXPECT_EQ(testing::waitForScreen(windowRect, black, 0), 0);

    view.renderer().setFrame(frameOf(quadrants()));
    EXPECT_EQ(testing::waitForScreen(windowRect, quadrantsPicture(), 0), 0);

    // Each pixel names its own place, so a shift by one pixel or a flip shows.
    view.renderer().setFrame(frameOf(testing::positionPattern(320, 240)));
    EXPECT_LE(testing::waitForScreen(windowRect, testing::positionPatternPicture(320, 240), 1), 1);

    // A half-transparent picture lies over black; values beyond the standard range are
    // shown clamped.
    view.renderer().setFrame(
        frameOf(image::Image::constantColor({0.5f, 0.25f, 0, 0.5f})
                    .cropped({0, 0, 160, 240})
                    .compositedOver(image::Image::constantColor({2.0f, -1.0f, 0.5f, 1}))));
    QImage mixed(320, 240, QImage::Format_RGB32);
    for (int x = 0; x < 320; ++x) {
        for (int y = 0; y < 240; ++y) {
            // Over the overbright colour: 0.5 + 0.5 * 2 = 1.5, 0.25 + 0.5 * -1 = -0.25.
            mixed.setPixel(x, y, x < 160 ? qRgb(255, 0, 64) : qRgb(255, 0, 128));
        }
    }
    EXPECT_LE(testing::waitForScreen(windowRect, mixed, 1), 1);

    // Filtering, blurs and colour stages: the software path draws what OpenGL draws.
    const image::Image soft = testing::positionPattern(320, 240)
                                  .transformed(image::AffineTransform::rotation(0.1))
                                  .gaussianBlurred(3)
                                  .colorControls(1.3, 0.05, 1.1)
                                  .compositedOver(colourRect(0.2, 0.4, 0.6, 0, 0, 320, 240));
    view.renderer().setFrame(frameOf(soft));
    EXPECT_LE(testing::waitForScreen(windowRect, rasterPicture(soft, 320, 240), 2), 2);

    // Frames without image: the view goes black.
    view.renderer().setFrame(playback::Frame::empty());
    EXPECT_EQ(testing::waitForScreen(windowRect, black, 0), 0);
    EXPECT_TRUE(view.renderer().cleared());
}

TEST_P(SceneViewOnScreen, DrawsOnlyWhenSomethingVisibleChanged) {
    SceneTestDisplay display(GetParam());
    ASSERT_TRUE(display.ready()) << display.server().error();
    auto window = display.showWindow(windowRect);
    ASSERT_TRUE(window);
    SceneView view(*window, {.presentedLogCapacity = 64});
    SceneRenderer& renderer = view.renderer();

    renderer.setFrame(frameOf(quadrants()));
    EXPECT_EQ(view.drawCount(), 1u);
    ASSERT_TRUE(testing::runUntil([&] { return presented(view, renderer.frameSerial()); }));

    // Refreshes without a new frame hand nothing to the renderer: nothing is drawn, and the
    // picture stays on screen. (A late expose of the window may show the same picture again.)
    const std::uint64_t shown = renderer.frameSerial();
    testing::runUntil([] { return false; }, 0.3);
    EXPECT_EQ(view.drawCount(), 1u);
    const auto log = view.presentedFrames();
    EXPECT_EQ(log.back().frameSerial, shown);
    EXPECT_EQ(testing::waitForScreen(windowRect, quadrantsPicture(), 0), 0);

    // Every new picture is drawn once.
    renderer.setFrame(frameOf(colourRect(0, 0, 1, 0, 0, 320, 240)));
    renderer.setFrame(frameOf(colourRect(0, 1, 0, 0, 0, 320, 240)));
    EXPECT_EQ(view.drawCount(), 3u);

    // The first empty frame clears the view; those after it cost nothing.
    renderer.setFrame(playback::Frame::empty());
    renderer.setFrame(std::nullopt);
    renderer.setFrame(playback::Frame::empty());
    EXPECT_EQ(view.drawCount(), 4u);
    ASSERT_TRUE(testing::runUntil([&] { return presented(view, renderer.frameSerial() - 2); }));
    testing::runUntil([] { return false; }, 0.3);
    EXPECT_EQ(view.drawCount(), 4u);

    // A change of the overlay settings is drawn when asked for.
    renderer.setFrame(frameOf(colourRect(0, 0, 1, 0, 0, 320, 240)));
    renderer.setEditingInfo({true, colourRect(1, 1, 0, 10, 10, 20, 20)});
    renderer.setNeedsRedraw(true);
    view.setNeedsDisplay();
    EXPECT_EQ(view.drawCount(), 6u);
    QImage boxed(320, 240, QImage::Format_RGB32);
    boxed.fill(qRgb(0, 0, 255));
    for (int x = 10; x < 30; ++x) {
        for (int y = 240 - 30; y < 240 - 10; ++y) {
            boxed.setPixel(x, y, qRgb(255, 255, 0));
        }
    }
    EXPECT_EQ(testing::waitForScreen(windowRect, boxed, 0), 0);
}

TEST_P(SceneViewOnScreen, LogsPresentedFramesInOrderWithTheirRefreshes) {
    SceneTestDisplay display(GetParam());
    ASSERT_TRUE(display.ready()) << display.server().error();
    auto window = display.showWindow(windowRect);
    ASSERT_TRUE(window);
    SceneView view(*window, {.presentedLogCapacity = 1000});
    SceneRenderer& renderer = view.renderer();
    ASSERT_TRUE(testing::runUntil([&] { return view.presentedCount() >= 1; }));

    // Handed over one per refresh, each waited for: every one is presented, in order.
    std::vector<std::uint64_t> handed;
    for (std::uint64_t refresh = 1; refresh <= 20; ++refresh) {
        view.setVBlank({refresh, refresh / 60.0});
        renderer.setFrame(frameOf(colourRect(refresh / 20.0, 0, 0, 0, 0, 320, 240)));
        handed.push_back(renderer.frameSerial());
        ASSERT_TRUE(testing::runUntil([&] { return presented(view, handed.back()); }));
    }
    // Handed over faster than they can be drawn: the newest wins, never an older one after it.
    for (std::uint64_t refresh = 21; refresh <= 220; ++refresh) {
        view.setVBlank({refresh, refresh / 60.0});
        renderer.setFrame(frameOf(colourRect(0, refresh / 220.0, 0, 0, 0, 320, 240)));
    }
    const std::uint64_t last = renderer.frameSerial();
    ASSERT_TRUE(testing::runUntil([&] { return presented(view, last); }));

    std::vector<PresentedFrame> log = view.presentedFrames();
    // The expose of the new window drew black first.
    const auto first = std::find_if(log.begin(), log.end(), [&](const PresentedFrame& p) {
        return p.frameSerial == handed.front();
    });
    log.erase(log.begin(), first);
    ASSERT_GE(log.size(), 21u);
    for (std::size_t i = 0; i < handed.size(); ++i) {
        EXPECT_EQ(log[i].frameSerial, handed[i]);
        EXPECT_EQ(log[i].vblank.counter, i + 1);
        EXPECT_DOUBLE_EQ(log[i].vblank.hostTime, (i + 1) / 60.0);
    }
    for (std::size_t i = 1; i < log.size(); ++i) {
        EXPECT_GT(log[i].frameSerial, log[i - 1].frameSerial);
        EXPECT_GT(log[i].vblank.counter, log[i - 1].vblank.counter);
        EXPECT_GE(log[i].presentedAt, log[i - 1].presentedAt);
        // Serial and refresh travel together.
        EXPECT_EQ(log[i].frameSerial - log[i].vblank.counter, handed[0] - 1);
    }
    EXPECT_EQ(log.back().frameSerial, last);
}

INSTANTIATE_TEST_SUITE_P(Render, SceneViewOnScreen, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "OpenGL" : "Raster"; });

TEST(SceneViewOnScreen, AWindowThatRefusesOpenGLFallsBackToTheSoftwarePathWithOneLogLine) {
    SceneTestDisplay display;
    ASSERT_TRUE(display.ready()) << display.server().error();
    auto window = display.showWindow(windowRect, QSurface::RasterSurface);
    ASSERT_TRUE(window);
    base::ScopedLogCapture log;
    SceneView view(*window, {.presentedLogCapacity = 16});
    EXPECT_EQ(view.renderStack(), "OpenGL");
    view.renderer().setFrame(frameOf(quadrants()));
    ASSERT_TRUE(testing::runUntil([&] { return view.renderStack() == "CoreGraphics"; }));
    EXPECT_EQ(testing::waitForScreen(windowRect, quadrantsPicture(), 0), 0);
    ASSERT_EQ(log.errors().size(), 1u);
    EXPECT_NE(log.errors()[0].find("drawing without OpenGL"), std::string::npos) << log.errors()[0];
}

TEST(SceneViewOnScreen, TwoWindowsDrawTheirOwnFramesEachOnItsRenderThread) {
    SceneTestDisplay display;
    ASSERT_TRUE(display.ready()) << display.server().error();
    const QRect leftRect(0, 0, 320, 240), rightRect(320, 240, 320, 240);
    auto left = display.showWindow(leftRect);
    auto right = display.showWindow(rightRect);
    ASSERT_TRUE(left && right);
    SceneView leftView(*left), rightView(*right);
    EXPECT_EQ(leftView.renderStack(), "OpenGL");
    EXPECT_EQ(rightView.renderStack(), "OpenGL");
    leftView.renderer().setFrame(frameOf(quadrants()));
    rightView.renderer().setFrame(frameOf(testing::positionPattern(320, 240)));
    EXPECT_EQ(testing::waitForScreen(leftRect, quadrantsPicture(), 0), 0);
    EXPECT_LE(testing::waitForScreen(rightRect, testing::positionPatternPicture(320, 240), 1), 1);

    // One window going away leaves the other drawing.
    rightView.renderer().setFrame(std::nullopt);
    left.reset();
    QImage black(320, 240, QImage::Format_RGB32);
    black.fill(Qt::black);
    EXPECT_EQ(testing::waitForScreen(rightRect, black, 0), 0);
    EXPECT_EQ(rightView.renderStack(), "OpenGL");
}

TEST(SceneViewOnScreen, TheSoftwarePathDrawsIntoAnOpenGLWindow) {
    // As after a lost GL context: the window was made for OpenGL, the view draws without it.
    SceneTestDisplay display;
    ASSERT_TRUE(display.ready()) << display.server().error();
    auto window = display.showWindow(windowRect);
    ASSERT_TRUE(window);
    SceneView view(*window, {.allowOpenGL = false});
    EXPECT_EQ(view.renderStack(), "CoreGraphics");
    view.renderer().setFrame(frameOf(quadrants()));
    EXPECT_EQ(testing::waitForScreen(windowRect, quadrantsPicture(), 0), 0);
}

TEST(SceneViewOnScreen, WindowsOfNoSizeOrOfAnImpossibleSizeAreNotDrawn) {
    SceneTestDisplay display;
    ASSERT_TRUE(display.ready()) << display.server().error();
    auto window = display.showWindow(windowRect);
    ASSERT_TRUE(window);
    SceneView view(*window, {.presentedLogCapacity = 16});
    SceneRenderer& renderer = view.renderer();
    ASSERT_TRUE(testing::runUntil([&] { return view.presentedCount() >= 1; }));
    base::ScopedLogCapture log;

    for (const QSize size : {QSize(0, 0), QSize(32768, 32768), QSize(32768, 32768)}) {
        window->resize(size);
        renderer.setFrame(frameOf(image::Image::constantColor({0, 1, 0, 1})));
        testing::runUntil([] { return false; }, 0.2);
        EXPECT_FALSE(presented(view, renderer.frameSerial())) << size.width();
    }
    EXPECT_EQ(log.errors().size(), 1u);

    window->resize(windowRect.size());
    renderer.setFrame(frameOf(quadrants()));
    EXPECT_EQ(testing::waitForScreen(windowRect, quadrantsPicture(), 0), 0);
    EXPECT_EQ(view.renderStack(), "OpenGL");
}

TEST(SceneViewOnScreen, AWindowGoingAwayMidRenderStopsTheViewWithOneLogLine) {
    SceneTestDisplay display;
    ASSERT_TRUE(display.ready()) << display.server().error();
    auto window = display.showWindow(windowRect);
    ASSERT_TRUE(window);
    base::ScopedLogCapture log;
    SceneView view(*window);
    // Large frames keep the render thread busy while the window is destroyed.
    for (int i = 0; i < 30; ++i) {
        view.renderer().setFrame(
            frameOf(colourRect(1, 0, 0, 0, 0, 320, 240).gaussianBlurred(20).gaussianBlurred(20)));
    }
    window.reset();
    EXPECT_EQ(view.renderStack(), std::nullopt);
    EXPECT_EQ(view.drawableSize(), QSize());
    view.renderer().setFrame(frameOf(colourRect(0, 1, 0, 0, 0, 320, 240)));
    ASSERT_EQ(log.errors().size(), 1u);
    EXPECT_NE(log.errors()[0].find("window went away"), std::string::npos) << log.errors()[0];
}

}  // namespace
}  // namespace tolvane::output
