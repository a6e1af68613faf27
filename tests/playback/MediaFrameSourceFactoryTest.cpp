/*
 * Checks how MediaFrameSourceFactory turns layers and URLs into player items, frame sources,
 * assets and compositions, on the shared layer-source fixture. Media names are looked up only
 * through the folder container. So a name shaped like a path never reaches a file, a stream stays
 * a stream and a capture string stays a device id.
 */
#include <gtest/gtest.h>

#include "LayerSourceSupport.h"
#include "playback/FrameSourceAVQueue.h"
#include "playback/FrameSourceBlank.h"
#include "playback/FrameSourceVideoCapture.h"
#include "playback/PlayerItemTag.h"
#include "playback/SharedFrameSource.h"
#include "playback/VideoAsset.h"

using namespace tolvane;
using namespace tolvane::playback;
using namespace tolvane::playback::testing;
using model::LayerKind;

using MediaFrameSourceFactoryTest = LayerSourceTest;

// A 3 s clip trimmed 1 s in and 0.5 s out gives a range from 1 lasting 3 − 1 − 0.5 = 1.5. The
// tag's key is built from the name and both trims.
TEST_F(MediaFrameSourceFactoryTest, TrimmedFileBecomesARangeOfTheFileTaggedWithItsKey) {
    addClip("clip.mp4", media::testing::counterClip3s());
    model::LayerState record = layerOfKind(LayerKind::videoFile, "clip.mp4");
    record.inTimeTrim = 1;
    record.outTimeTrim = -0.5;
    makeShow({}, {{"o1", record}});
    auto item = overlay("o1")->makePlayerItem(*factory);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->source().kind, media::ItemSource::Kind::file);
    EXPECT_EQ(item->source().location, media::testing::counterClip3s());
    EXPECT_DOUBLE_EQ(item->timeRange().start, 1);
    ASSERT_TRUE(item->timeRange().duration);
    EXPECT_DOUBLE_EQ(*item->timeRange().duration, 1.5);
    const PlayerItemTag* tag = tagOf(*item);
    ASSERT_TRUE(tag);
    EXPECT_EQ(tag->key, model::MediaKey::videoFile(model::MediaName("clip.mp4"), 1, -0.5));
    EXPECT_DOUBLE_EQ(knownDuration(*item), 1.5);
    // The asset reports the medium's timing for the trims.
    auto asset = std::make_shared<VideoAsset>(
        model::MediaURL::forFile(media::testing::counterClip3s()), media::OpenLimits{});
    // The untrimmed asset reports the whole 3 s. The counter clip has orientation 1 and the
    // rotated clip does not.
    EXPECT_DOUBLE_EQ(asset->duration().seconds(), 3);
    EXPECT_EQ(model::videoOrientation(asset->firstVideoTrackTransform()), 1);
    auto rotated = std::make_shared<VideoAsset>(
        model::MediaURL::forFile(media::testing::rotatedClip()), media::OpenLimits{});
    EXPECT_NE(model::videoOrientation(rotated->firstVideoTrackTransform()), 1);
}

TEST_F(MediaFrameSourceFactoryTest, AKeyNeverTurnsIntoAPath) {
    // A file next to the container's folder, reachable by a relative name: only the
    // container's own answer leads to a file, so the layer gets no medium.
    addClip("clip.mp4", media::testing::counterClip1s());
    std::filesystem::copy_file(media::testing::counterClip1s(), folder.parent_path() / "x.mp4",
                               std::filesystem::copy_options::overwrite_existing);
    makeShow({}, {{"up", layerOfKind(LayerKind::videoFile, "../x.mp4")},
                  {"abs", layerOfKind(LayerKind::imageFile, "/etc/passwd")},
                  {"stream", layerOfKind(LayerKind::videoStream, "file:///etc/passwd")},
                  {"cam", layerOfKind(LayerKind::videoCapture, "X/..%2F..%2Fdev%2Fvideo0")}});
    // Neither "../x.mp4" nor "/etc/passwd" is in the container's files, so both layers fall back
    // to a blank source.
    auto up = sourceFor(overlay("up"));
    EXPECT_TRUE(dynamic_cast<FrameSourceBlank*>(up->base().get()));
    auto abs = sourceFor(overlay("abs"));
    EXPECT_TRUE(dynamic_cast<FrameSourceBlank*>(abs->base().get()));
    // A stream is played as a stream: the player opens network protocols only, never a file.
    auto stream = sourceFor(overlay("stream"));
    auto* video = dynamic_cast<FrameSourceAVQueue*>(stream->base().get());
    ASSERT_TRUE(video);
    const auto& item = video->player().items().front();
    EXPECT_EQ(item->source().kind, media::ItemSource::Kind::stream);
    EXPECT_TRUE(std::isinf(knownDuration(*item)));
    for (int i = 0; i < 5; ++i) {
        refresh(*stream);
    }
    EXPECT_NE(item->status(), media::ItemStatus::readyToPlay);
    // A capture string stays a device name.
    auto cam = sourceFor(overlay("cam"));
    auto* wrapper = dynamic_cast<FrameSourceSharedWrapper*>(cam->base().get());
    ASSERT_TRUE(wrapper);
    const auto& params =
        dynamic_cast<FrameSourceVideoCapture&>(*wrapper->shared()->base()).params();
    EXPECT_EQ(params.deviceType, FrameSourceVideoCapture::DeviceType::external);
    // The escapes decode, yet the id is matched only against backend device ids.
    EXPECT_EQ(params.deviceID, "../../dev/video0");  // only ever compared with device identities
    std::filesystem::remove(folder.parent_path() / "x.mp4");
}

TEST_F(MediaFrameSourceFactoryTest, CompositionsAreOnlyMadeOfWholeFiles) {
    auto file = factory->makeAsset(model::MediaURL::forFile(media::testing::counterClip1s()));
    auto stream = factory->makeAsset(model::MediaURL::forRemote("http://127.0.0.1:9/live"));
    // makeComposition gives an asset on success and a message string otherwise. Only the file with
    // this half range and a last argument of 1 succeeds. The stream, a last argument of 2 and the
    // empty range all give a string.
    const model::TimeRange half{{0, 600}, {300, 600}};
    EXPECT_TRUE(std::holds_alternative<std::shared_ptr<model::MediaAsset>>(
        factory->makeComposition(file, half, 1)));
    EXPECT_TRUE(std::holds_alternative<std::string>(factory->makeComposition(stream, half, 1)));
    EXPECT_TRUE(std::holds_alternative<std::string>(factory->makeComposition(file, half, 2)));
    EXPECT_TRUE(std::holds_alternative<std::string>(
        factory->makeComposition(file, {{0, 600}, {0, 600}}, 1)));
    // An unreadable file has no timing but does not fail.
    auto missing = factory->makeAsset(model::MediaURL::forFile(folder / "missing.mp4"));
    EXPECT_EQ(missing->duration().value, 0);
    EXPECT_TRUE(missing->videoAndMuxedTrackRanges().empty());
}
