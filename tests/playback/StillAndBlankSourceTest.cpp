/*
 * Checks the two simplest frame sources: an image source that yields one frame once its image
 * media is set, and a blank source that yields one black, dimmed frame. acquireFrame reports
 * whether a new frame was produced; later calls report false while currentFrame stays set.
 */
#include <gtest/gtest.h>

#include "PictureSupport.h"
#include "media/container/ImageMedia.h"
#include "playback/FrameSourceBlank.h"
#include "playback/FrameSourceImage.h"

using namespace tolvane;
using namespace tolvane::playback;

TEST(FrameSourceImage, OneFrameOnceTheImageArrives) {
    FrameSourceImage source;
    // Before setImageMedia there is nothing to show, whatever the time.
    EXPECT_FALSE(source.acquireFrame(1));
    EXPECT_FALSE(source.acquireFrame(2));
    auto pixels = image::PixelBuffer::make(4, 2, image::PixelFormat::rgba8);
    // Every byte set to 255 gives opaque white pixels, expected to read back as 'W'.
    pixels->bytes.assign(pixels->bytes.size(), 255);
    source.setImageMedia(std::make_shared<media::ImageMedia>(pixels));
    ASSERT_TRUE(source.acquireFrame(3));
    const Frame& f = *source.currentFrame;
    ASSERT_TRUE(f.image);
    EXPECT_EQ(f.image->extent(), (image::Rect{0, 0, 4, 2}));
    EXPECT_EQ(playback::testing::colourAt(*f.image, 1, 1), 'W');
    EXPECT_FALSE(f.dimmed);
    EXPECT_FALSE(f.wantsExtendedDynamicRange);
    EXPECT_EQ(f.blending, model::LayerBlending::normal);
    EXPECT_FALSE(source.acquireFrame(4));
    EXPECT_TRUE(source.currentFrame);  // kept
}

TEST(FrameSourceImage, UndecodableImageGivesOneFrameWithoutImage) {
    FrameSourceImage source;
    // A null media still yields a single frame, with no image.
    source.setImageMedia(nullptr);
    ASSERT_TRUE(source.acquireFrame(1));
    EXPECT_FALSE(source.currentFrame->image);
    EXPECT_FALSE(source.acquireFrame(2));
}

TEST(FrameSourceBlank, OneBlackDimmedFrameAndTheSharedBlankNone) {
    FrameSourceBlank blank;
    ASSERT_TRUE(blank.acquireFrame(1));
    EXPECT_TRUE(blank.currentFrame->dimmed);
    // A point far outside any canvas still reads 'K', so the blank image is not limited to a small
    // area.
    EXPECT_EQ(playback::testing::colourAt(*blank.currentFrame->image, -500, 700), 'K');
    EXPECT_FALSE(blank.acquireFrame(2));
    // shared() returns the same object on each call; it has no frame to give and a stalling delay
    // of zero.
    const auto& shared = FrameSourceBlank::shared();
    EXPECT_EQ(shared, FrameSourceBlank::shared());
    EXPECT_FALSE(shared->acquireFrame(1));
    EXPECT_EQ(shared->stallingDelay, 0.0);
}
