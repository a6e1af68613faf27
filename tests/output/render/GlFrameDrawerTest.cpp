/*
 * Tests the GL frame drawer against an offscreen 40 x 30 RGBA8 framebuffer, and checks how a
 * window's framebuffer size is read. The first test makes a headless context and fills the target
 * red before each draw. It then uses glReadPixels to check whether the drawer reported a clear and
 * what lands in the left half, the right half and beyond the job's size. The second test shows a
 * window on a private X server and waits for its default framebuffer's size to follow a resize.
 */
#include "output/render/GlFrameDrawer.h"

#include <gtest/gtest.h>

#include <epoxy/gl.h>
#include <QOpenGLContext>
#include <QWindow>
#include <array>
#include <vector>

#include "image/gl/HeadlessGlContext.h"
#include "output/render/FramebufferSize.h"
#include "output/render/SceneTestSupport.h"

namespace tolvane::output {
namespace {

using testing::colourRect;

// A framebuffer of 8-bit colour, as a window's, filled with red before each draw so that a
// missing clear or a pixel left undrawn shows.
struct RedFramebuffer {
    // The probes at (5,5), (25,5) and (35,25) fall in the left half, in the right half, and
    // outside a 30 x 20 job.
    static constexpr int kWidth = 40, kHeight = 30;
    GLuint texture = 0, framebuffer = 0;

    RedFramebuffer() {
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        // Null data leaves the texture's contents undefined, so fillRed must run before any pixel
        // is read.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     nullptr);
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        // Needs a current GL context; `context` is declared before `target`, so it is also
        // destroyed after it and is still current in the destructor.
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    }
    ~RedFramebuffer() {
        glDeleteFramebuffers(1, &framebuffer);
        glDeleteTextures(1, &texture);
    }
    void fillRed() const {
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glClearColor(1, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    // glReadPixels counts y from the bottom row and reads from the framebuffer bound just above,
    // one pixel into four bytes.
    std::array<std::uint8_t, 4> pixel(int x, int y) const {
        std::array<std::uint8_t, 4> p{};
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
        return p;
    }
};

using Rgba8 = std::array<std::uint8_t, 4>;
constexpr Rgba8 kBlack{0, 0, 0, 255}, kGreen{0, 255, 0, 255}, kRed{255, 0, 0, 255},
    kTransparent{0, 0, 0, 0};

TEST(GlFrameDrawer, ClearsOnlyWhereThePictureLeavesPixelsOfTheFramebufferUnset) {
    std::string error;
    auto context = image::gl::HeadlessGlContext::create(error);
    ASSERT_TRUE(context) << error;
    RedFramebuffer target;
    // The size read back from the bound attachment must equal the texture's 40 x 30.
    EXPECT_EQ(currentFramebufferSize(target.framebuffer),
              (FramebufferSize{RedFramebuffer::kWidth, RedFramebuffer::kHeight}));
    const image::Image black = image::Image::constantColor({0, 0, 0, 1});
    // Green on the left half of the framebuffer.
    const image::Image green = colourRect(0, 1, 0, 0, 0, 20, 30);
    // Case 1 covers every pixel, so no clear is reported. In case 2 the job is 30 x 20, and
    // (35,25) outside it still reads black. In case 3 the right half is left unset and reads
    // transparent.
    const struct {
        const char* name;
        image::Image picture;
        int width, height;
        bool cleared;
        Rgba8 right;   // what the right half shows
        Rgba8 beyond;  // what the framebuffer shows beyond the job's size
    } cases[] = {
        {"over endless black, as large as the framebuffer", green.compositedOver(black), 40, 30,
         false, kBlack, kBlack},
        {"over endless black, smaller than the framebuffer (it grew)", green.compositedOver(black),
         30, 20, true, kBlack, kBlack},
        {"not over black: the right half is transparent", green, 40, 30, true, kTransparent,
         kTransparent},
    };
    GlFrameDrawer drawer;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Refilling red gives every case the same start, so a pixel the drawer never touched reads
        // kRed.
        target.fillRed();
        SceneDrawJob job;
        job.image = c.picture;
        job.pixelWidth = c.width;
        job.pixelHeight = c.height;
        // One drawer serves all cases, so clearedLastDraw reflects only the draw just made.
        ASSERT_TRUE(drawer.draw(job, target.framebuffer, error)) << error;
        EXPECT_EQ(drawer.clearedLastDraw(), c.cleared);
        EXPECT_EQ(target.pixel(5, 5), kGreen);
        EXPECT_EQ(target.pixel(25, 5), c.right);
        EXPECT_EQ(target.pixel(35, 25), c.beyond);
    }
    // A covering picture draws every pixel itself.
    target.fillRed();
    // Fields in order: image, pixel width 40, height 30, serial 0 and an empty vblank.
    SceneDrawJob job{green.compositedOver(black), 40, 30, 0, {}};
    ASSERT_TRUE(drawer.draw(job, target.framebuffer, error)) << error;
    // Steps of 29 and 39 visit only the four corners: (0,0), (39,0), (0,29) and (39,29).
    for (int y = 0; y < 30; y += 29) {
        for (int x = 0; x < 40; x += 39) {
            EXPECT_NE(target.pixel(x, y), kRed) << x << "," << y;
        }
    }
}

TEST(FramebufferSize, AWindowsFramebufferIsAsLargeAsTheWindowIsNow) {
    testing::SceneTestDisplay display;
    ASSERT_TRUE(display.ready()) << display.server().error();
    auto window = display.showWindow({10, 10, 160, 120});
    ASSERT_TRUE(window);
    QOpenGLContext context;
    context.setFormat(window->format());
    ASSERT_TRUE(context.create());
    ASSERT_TRUE(context.makeCurrent(window.get()));
    // Read only after makeCurrent, as the window's framebuffer belongs to this context's surface.
    const unsigned framebuffer = context.defaultFramebufferObject();
    EXPECT_EQ(currentFramebufferSize(framebuffer), (FramebufferSize{160, 120}));
    window->resize(200, 150);
    // The resize reaches the X server asynchronously, so this polls through the event loop. On
    // failure it prints the last width seen, or a default FramebufferSize's width when none could
    // be read.
    EXPECT_TRUE(testing::runUntil([&] {
        return currentFramebufferSize(framebuffer) == FramebufferSize{200, 150};
    })) << "still "
        << currentFramebufferSize(framebuffer).value_or(FramebufferSize{}).width;
    context.doneCurrent();
}

}  // namespace
}  // namespace tolvane::output
