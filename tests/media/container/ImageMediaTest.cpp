/*
 * Tests still-image decoding and the image caches of the media container. Each fixture is drawn in
 * memory with Qt, encoded as PNG or JPEG, and written to a temporary folder. It is then decoded
 * through decodedPixels or decodeStillImage and checked for size, orientation, scaling limits,
 * colour-profile conversion and the banded fallback when no prerender buffer can be had. WeakCache
 * is checked on its own for lookups and purging. The ImageRequests fixture puts files in a harness
 * container's staging folder and checks shared decodes, synchronous answers from the caches,
 * unremembered failures and cleared waiting lists.
 */
#include <gtest/gtest.h>

#include <QColorSpace>
#include <QImage>
#include <optional>

#include "base/Log.h"
#include "image/cpu/ReferenceRenderer.h"
#include "media/container/ContainerHarness.h"
#include "media/container/StillFixtures.h"
#include "media/container/WeakCache.h"

namespace tolvane::media {
namespace {
namespace fs = std::filesystem;
using model::MediaName;
using testing::ContainerHarness;
using testing::decodedPixels;
using testing::encoded;
using testing::pixel;
using Rgba = testing::Rgba8;

// A w x h picture whose top-left pixel is red and every other pixel blue.
QImage marked(int w, int h) {
    // RGBA8888 carries an alpha channel, which is why the decoded PNG is expected not to be marked
    // opaque.
    QImage image(w, h, QImage::Format_RGBA8888);
    image.fill(QColor(0, 0, 255));
    // The lone red pixel at (0,0) shows whether a decode flipped, turned or shifted the picture.
    image.setPixelColor(0, 0, QColor(255, 0, 0));
    return image;
}

// Inserts an EXIF block with the given orientation right after the JPEG start marker.
std::string withOrientation(const std::string& jpeg, std::uint8_t orientation) {
    const unsigned char exif[] = {
        0xFF, 0xE1,        0x00, 0x22,              // APP1, length 34
        'E',  'x',         'i',  'f',  0, 0,        // EXIF header
        'M',  'M',         0x00, 0x2A, 0, 0, 0, 8,  // big-endian TIFF, first IFD at 8
        0x00, 0x01,                                 // one entry
        0x01, 0x12,        0x00, 0x03, 0, 0, 0, 1,  // orientation, SHORT, count 1
        0x00, orientation, 0,    0,                 // value
        0,    0,           0,    0,                 // no next IFD
    };
    // The first two bytes of the JPEG stay in front, the APP1 block follows, then everything from
    // byte 2 on. sizeof gives the byte count because the array is of unsigned char.
    return jpeg.substr(0, 2) + std::string(reinterpret_cast<const char*>(exif), sizeof exif) +
           jpeg.substr(2);
}

TEST(StillImageDecoder, DecodesUprightPremultipliedRgba) {
    testing::TemporaryFolder temp;
    const fs::path png = temp.path() / "a.png";
    testing::writeFile(png, encoded(marked(4, 2), "PNG"));
    const auto pixels = decodedPixels(png);
    ASSERT_TRUE(pixels);
    EXPECT_EQ(pixels->width, 4);
    EXPECT_EQ(pixels->height, 2);
    EXPECT_EQ(pixels->format, image::PixelFormat::rgba8);
    EXPECT_TRUE(pixels->premultiplied);
    EXPECT_FALSE(pixels->opaque) << "a PNG with an alpha channel may hold transparency";
    EXPECT_TRUE(pixels->isValid());
    // Red still at (0,0) with no blue means the PNG was neither flipped nor turned.
    const Rgba red = pixel(*pixels, 0, 0);
    EXPECT_EQ(red.r, 255);
    EXPECT_EQ(red.b, 0);

    // Orientation 6: turned a quarter clockwise, so the red left half becomes the top half.
    QImage halves(32, 16, QImage::Format_RGBA8888);
    halves.fill(QColor(0, 0, 255));
    // Columns 0 to 15 of the 32 are painted red, so the stored picture is red on the left and blue
    // on the right.
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            halves.setPixelColor(x, y, QColor(255, 0, 0));
        }
    }
    const fs::path jpeg = temp.path() / "turned.jpg";
    testing::writeFile(jpeg, withOrientation(encoded(halves, "JPEG"), 6));
    const auto turned = decodedPixels(jpeg);
    ASSERT_TRUE(turned) << "JPEG support missing";
    EXPECT_TRUE(turned->opaque) << "JPEG has no alpha channel";
    // A quarter turn swaps the sides: stored 32 wide and 16 tall, it is delivered 16 wide and 32
    // tall.
    EXPECT_EQ(turned->width, 16);
    EXPECT_EQ(turned->height, 32);
    // (8,4) lies in the top half and (8,27) in the bottom half. The loose thresholds of 200 and 60
    // leave room for JPEG's lossy colours near the edge.
    EXPECT_GT(pixel(*turned, 8, 4).r, 200);
    EXPECT_LT(pixel(*turned, 8, 27).r, 60);
}

TEST(StillImageDecoder, HugeImagesAreScaledDownWhileDecoding) {
    testing::TemporaryFolder temp;
    const fs::path png = temp.path() / "wide.png";
    testing::writeFile(png, encoded(marked(400, 100), "PNG"));
    // 400x100 is 40000 pixels. A pixel limit of 2500 takes each side to a quarter, giving 100x25 =
    // 2500, with the 4:1 shape kept.
    const auto byPixels = decodedPixels(png, StillImageLimits{2500, 16384});
    ASSERT_TRUE(byPixels);
    EXPECT_EQ(byPixels->width, 100);
    EXPECT_EQ(byPixels->height, 25);
    // Here only the side limit binds: 400 halves to 200 and 100 to 50. The resulting 10000 pixels
    // are far under the million allowed.
    const auto bySide = decodedPixels(png, StillImageLimits{1'000'000, 200});
    ASSERT_TRUE(bySide);
    EXPECT_EQ(bySide->width, 200);
    EXPECT_EQ(bySide->height, 50);
}

// Pixel values of a picture with an embedded profile mean colours of that profile; shown as
// sRGB values they would look duller. Expected values worked out from the profiles' primaries
// and transfer curves.
TEST(StillImageDecoder, EmbeddedColourProfilesAreConvertedToSrgb) {
    testing::TemporaryFolder temp;
    struct Case {
        const char* what;
        std::optional<QColorSpace::NamedColorSpace> profile;
        Rgba expected;
    };
    // The same stored value 200,30,30 is written under each profile. The wider gamuts turn it into
    // a more saturated sRGB value, while sRGB and no profile leave it as it is.
    const Case cases[] = {
        {"Display P3", QColorSpace::DisplayP3, {218, 0, 6, 255}},
        {"Adobe RGB", QColorSpace::AdobeRgb, {233, 24, 24, 255}},
        {"sRGB", QColorSpace::SRgb, {200, 30, 30, 255}},
        {"no profile", std::nullopt, {200, 30, 30, 255}},
    };
    for (const Case& c : cases) {
        // RGB32 has no alpha, so every case expects alpha 255.
        QImage picture(4, 4, QImage::Format_RGB32);
        picture.fill(QColor(200, 30, 30));
        if (c.profile) {
            picture.setColorSpace(QColorSpace(*c.profile));
        }
        // One file name serves every case; each round overwrites the previous picture.
        const fs::path file = temp.path() / "profiled.png";
        testing::writeFile(file, encoded(picture, "PNG"));
        const auto pixels = decodedPixels(file);
        ASSERT_TRUE(pixels) << c.what;
        const Rgba got = pixel(*pixels, 2, 2);
        // A tolerance of 2 per channel absorbs rounding in the profile conversion.
        EXPECT_NEAR(got.r, c.expected.r, 2) << c.what;
        EXPECT_NEAR(got.g, c.expected.g, 2) << c.what;
        EXPECT_NEAR(got.b, c.expected.b, 2) << c.what;
        EXPECT_EQ(got.a, 255) << c.what;
    }
}

TEST(StillImageDecoder, PictureIsStillDeliveredWhenItsPrerenderBufferCannotBeHad) {
    base::ScopedLogCapture log;
    testing::TemporaryFolder temp;
    QImage picture(6, 40, QImage::Format_RGB32);
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 6; ++x) {
            // Red rises with the row (0 to 234), green falls (250 to 16) and blue rises with the
            // column (0 to 200), so any row or column mix-up changes some value.
            picture.setPixelColor(x, y, QColor(y * 6, 250 - y * 6, x * 40));
        }
    }
    const fs::path file = temp.path() / "rows.png";
    testing::writeFile(file, encoded(picture, "PNG"));

    StillImagePrerendering noMemory;
    // Throwing bad_alloc from the buffer factory stands for a failed allocation and forces the
    // fallback path.
    noMemory.makeBuffer = [](int, int) -> std::shared_ptr<image::PixelBuffer> {
        throw std::bad_alloc();
    };
    // 6 pixels x 4 bytes x 7 rows = 168 bytes a band. The 40 rows therefore make five full bands
    // and a last band of 5.
    noMemory.fallbackBandBytes = 6 * 4 * 7;  // seven rows a band, the last one shorter
    const auto fallback = decodeStillImage(file, {}, noMemory);
    ASSERT_TRUE(fallback);
    EXPECT_EQ(log.errors(), std::vector<std::string>{
                                "*** ERROR .mediaContainer: Unable to allocate pixel buffer for "
                                "prerendering CIImage, falling back to standard CIImage "
                                "initialization"});
    EXPECT_FALSE(fallback->isPrerendered());
    EXPECT_EQ(fallback->width(), 6);
    EXPECT_EQ(fallback->height(), 40);
    // 6 x 40 pixels at 4 bytes each is 960 bytes, with no padding between rows.
    EXPECT_EQ(fallback->byteCount(), 6u * 40u * 4u);

    // Drawn, it is the same picture as the pre-rendered one, row for row.
    const auto prerendered = decodeStillImage(file);
    ASSERT_TRUE(prerendered && prerendered->isPrerendered());
    const image::Rect extent{0, 0, 6, 40};
    ASSERT_EQ(fallback->image().extent(), extent);
    const auto expected = image::cpu::renderReference(prerendered->image(), extent);
    const auto drawn = image::cpu::renderReference(fallback->image(), extent);
    // Both are rendered over the same 6x40 extent, so the RGBA arrays must match byte for byte.
    EXPECT_EQ(drawn.rgba, expected.rgba);
    // Row 0 of a raster is the bottom row: the picture's last row, blue-green.
    EXPECT_NEAR(drawn.at(0, 0).r, 234 / 255.0, 1e-6);
    // Picture row y has red y*6. Drawn row 0 is picture row 39 (red 234), and drawn row 39 is
    // picture row 0 (red 0).
    EXPECT_NEAR(drawn.at(0, 39).r, 0.0, 1e-6);
}

TEST(StillImageDecoder, RefusesWhatIsNoImageFile) {
    testing::TemporaryFolder temp;
    testing::writeFile(temp.path() / "garbage.png", "not an image");
    // Bytes that are no image, a file that does not exist, a folder and an endless device each
    // give no pixels.
    EXPECT_FALSE(decodedPixels(temp.path() / "garbage.png"));
    EXPECT_FALSE(decodedPixels(temp.path() / "missing.png"));
    EXPECT_FALSE(decodedPixels(temp.path()));  // a folder
    EXPECT_FALSE(decodedPixels("/dev/zero"));
}

TEST(WeakCache, FindsLiveObjectsAndPurgesDeadOnesWhenFull) {
    WeakCache<int, std::string> cache;
    // The test holds kept, so its entry stays live.
    auto kept = std::make_shared<std::string>("kept");
    cache.setObject(kept, 0);
    for (int i = 1; i < static_cast<int>(WeakCache<int, std::string>::kInitialCapacity); ++i) {
        // Each temporary string's only owner is dropped when the call returns, so its weak entry
        // expires at once.
        cache.setObject(std::make_shared<std::string>("dead"), i);  // released at once
    }
    EXPECT_EQ(cache.object(0), kept);
    // Key 1 is still stored and counted, but its object is gone, so the lookup yields null.
    EXPECT_EQ(cache.object(1), nullptr);
    const std::size_t full = WeakCache<int, std::string>::kInitialCapacity;
    EXPECT_EQ(cache.entryCount(), full);
    // Full: the dead entries go before the new key is stored.
    auto fresh = std::make_shared<std::string>("fresh");
    // At capacity, storing key 100 first purges the expired entries. Only kept and fresh remain,
    // hence two.
    cache.setObject(fresh, 100);
    EXPECT_EQ(cache.entryCount(), 2u);
    EXPECT_EQ(cache.object(100), fresh);
    cache.removeAll(false);
    // After removeAll even the object the test still holds is no longer found.
    EXPECT_EQ(cache.object(0), nullptr);
}

// Each test gets a harness and a container made from it. put writes into the container's staging
// folder, where requests by plain name find the file.
class ImageRequests : public ::testing::Test {
  protected:
    void put(const std::string& name, const std::string& bytes) {
        testing::writeFile(container->stagingDirectoryURL() / name, bytes);
    }
    ContainerHarness h;
    // Members initialise in declaration order, so h exists before h.make() runs and outlives the
    // container.
    std::shared_ptr<MediaContainer> container = h.make();
};

TEST_F(ImageRequests, WaitingRequestsShareOneDecode) {
    put("a.png", encoded(marked(3, 3), "PNG"));
    std::vector<std::string> order;
    std::vector<std::shared_ptr<ImageMedia>> delivered;
    // who is captured by value because each call passes a different literal; order and delivered
    // are shared by reference.
    auto completion = [&](const char* who) {
        return [&, who](std::shared_ptr<ImageMedia> media) {
            order.push_back(who);
            delivered.push_back(std::move(media));
        };
    };
    int announced = 0;
    // The observer counts announcements from this container only. One decode should announce once
    // however many requests wait.
    auto token = h.center.observe(std::string(kMediaContainerNewImageMediaAvailable),
                                  container.get(), [&](const base::Notification&) { ++announced; });

    // While nothing is decoded yet, each request returns null and its completion waits. A null
    // completion is accepted and adds nothing to deliver.
    EXPECT_EQ(container->requestImage(MediaName("a.png"), completion("first")), nullptr);
    EXPECT_EQ(container->requestImage(MediaName("a.png"), completion("second")), nullptr);
    EXPECT_EQ(container->requestImage(MediaName("a.png"), nullptr), nullptr);
    ASSERT_TRUE(h.runUntil([&] { return delivered.size() == 2; }));
    // Waiting completions are answered in the order they were requested, all with the one decoded
    // object.
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second"}));
    ASSERT_NE(delivered[0], nullptr);
    EXPECT_EQ(delivered[0], delivered[1]);
    EXPECT_EQ(delivered[0]->width(), 3);
    EXPECT_FALSE(delivered[0]->image().isEmpty());
    EXPECT_EQ(announced, 1);

    // Decoded: answered at once, completion first, same object.
    bool calledBeforeReturn = false;
    // Once decoded, the completion runs before requestImage returns, the result comes back
    // directly, and no queue work is added.
    const auto again = container->requestImage(
        MediaName("a.png"), [&](std::shared_ptr<ImageMedia>) { calledBeforeReturn = true; });
    EXPECT_TRUE(calledBeforeReturn);
    EXPECT_EQ(again, delivered[0]);
    EXPECT_EQ(h.queue.pendingCount(), 0u);
}

TEST_F(ImageRequests, WeakCacheFindsAnImageTheStrongCacheDoesNotKeep) {
    // A separate harness with its own caches and centre backs a container whose strong cache is 10
    // bytes. No image fits there, so only the weak cache can find it.
    ContainerHarness small;
    MediaContainer::Options options;
    options.cachesFolder = small.caches;
    options.center = &small.center;
    options.imageCacheBytes = 10;  // smaller than any image
    auto tight = MediaContainer::make(model::MediaCachePolicy::persistent, options);
    testing::writeFile(tight->stagingDirectoryURL() / "b.png", encoded(marked(4, 4), "PNG"));

    std::shared_ptr<ImageMedia> held;
    tight->requestImage(MediaName("b.png"), [&](std::shared_ptr<ImageMedia> m) { held = m; });
    ASSERT_TRUE(small.runUntil([&] { return held != nullptr; }));
    EXPECT_EQ(tight->strongImageCount(), 0u);
    // The test still holds the image, so the weak entry is live and answers without decoding.
    EXPECT_EQ(tight->requestImage(MediaName("b.png"), nullptr), held);  // from the weak cache

    // Dropping the last holder lets the weak entry expire.
    held.reset();
    // Nobody holds it any more: a new decode starts.
    EXPECT_EQ(tight->requestImage(MediaName("b.png"), nullptr), nullptr);
    // The new decode must finish and leave the queue empty before the harness goes.
    ASSERT_TRUE(small.runUntil(
        [&] { return tight->pendingImageDecodes() == 0 && small.queue.pendingCount() == 0; }));
}

TEST_F(ImageRequests, FailedDecodeIsNotRememberedAndClearingEmptiesBothCaches) {
    put("c.png", "garbage");
    int answers = 0;
    std::shared_ptr<ImageMedia> last;
    auto completion = [&](std::shared_ptr<ImageMedia> m) {
        ++answers;
        last = std::move(m);
    };
    // The garbage file fails to decode, and the completion receives null.
    container->requestImage(MediaName("c.png"), completion);
    ASSERT_TRUE(h.runUntil([&] { return answers == 1; }));
    EXPECT_EQ(last, nullptr);

    put("c.png", encoded(marked(2, 2), "PNG"));
    // The same name decodes anew once the file is valid, so the earlier failure was not cached.
    container->requestImage(MediaName("c.png"), completion);
    ASSERT_TRUE(h.runUntil([&] { return answers == 2; }));
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(container->strongImageCount(), 1u);
    EXPECT_EQ(container->weakImageEntryCount(), 1u);

    // A notified clean empties both caches of every live container.
    MediaContainer::cleanCaches(h.caches, true, true, VolumeFreeSpace::shared(), h.center);
    EXPECT_EQ(container->strongImageCount(), 0u);
    EXPECT_EQ(container->weakImageEntryCount(), 0u);
}

TEST_F(ImageRequests, ClearingDropsWaitingCompletions) {
    put("d.png", encoded(marked(2, 2), "PNG"));
    int first = 0;
    int waiting = 0;
    // The second request joins the first's waiting list instead of starting its own decode.
    container->requestImage(MediaName("d.png"), [&](std::shared_ptr<ImageMedia>) { ++first; });
    container->requestImage(MediaName("d.png"), [&](std::shared_ptr<ImageMedia>) { ++waiting; });
    // Clearing drops the waiting list. The first load either never runs or answers only its own
    // requester.
    container->clearMemoryCaches();
    // The load either never starts (and its completion goes with it) or delivers to its own
    // requester only; the waiting list is gone. A new request shows the queue moved on.
    bool fresh = false;
    container->requestImage(MediaName("d.png"),
                            [&](std::shared_ptr<ImageMedia> m) { fresh = m != nullptr; });
    // The wait ends only when the new request has an image and no decode or queued work is left.
    ASSERT_TRUE(h.runUntil([&] {
        return fresh && container->pendingImageDecodes() == 0 && h.queue.pendingCount() == 0;
    }));
    EXPECT_LE(first, 1);
    EXPECT_EQ(waiting, 0);
}

}  // namespace
}  // namespace tolvane::media
