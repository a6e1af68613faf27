/*
 * Tests that a FrameSourceLayer picks its base source by the layer's kind and follows its layer
 * record. Each test builds a show with makeShow, gets a source for one layer with sourceFor, and
 * drives it with refresh, which gives no frame when nothing is new. Still, blank, video file,
 * stream, NDI, capture and info kinds are covered, as is a missing layer. Visibility comes from
 * the overlay's visibleOn table against the canvas's slide, or from the slide's base selection
 * against the canvas's player.
 */
#include <gtest/gtest.h>

#include "LayerSourceSupport.h"
#include "playback/FrameSourceAVQueue.h"
#include "playback/FrameSourceBlank.h"
#include "playback/FrameSourceImage.h"
#include "playback/FrameSourceNDI.h"
#include "playback/FrameSourceVideoCapture.h"
#include "playback/SharedFrameSource.h"

using namespace tolvane;
using namespace tolvane::playback;
using namespace tolvane::playback::testing;
using model::LayerKind;

using LayerSourceKinds = LayerSourceTest;

TEST_F(LayerSourceKinds, StillImageShowsOnceDecodedAndFollowsItsRecord) {
    addPicture("pic.png", 8, 4);
    makeShow({}, {{"o1", layerOfKind(LayerKind::imageFile, "pic.png")}});
    auto source = sourceFor(overlay("o1"));
    // An imageFile layer whose file is present gets a FrameSourceImage as its base.
    ASSERT_TRUE(dynamic_cast<FrameSourceImage*>(source->base().get()));
    EXPECT_EQ(source->currentMediaKey(), model::MediaKey::imageFile(model::MediaName("pic.png")));
    // The decoded image arrives on a later turn of the main queue.
    EXPECT_FALSE(source->acquireFrame(queue.clock().now()));
    auto shown = refresh(*source);
    ASSERT_TRUE(shown && shown->image);
    EXPECT_FALSE(shown->dimmed);
    // The 8 x 4 picture fills the whole 80 x 40 canvas, so nothing is left uncovered.
    EXPECT_EQ(coverage(*shown->image, {0, 0, 80, 40}), (image::Rect{0, 0, 80, 40}));
    EXPECT_EQ(corners(*shown->image, {0, 0, 80, 40}), "RGBY");
    EXPECT_FALSE(refresh(*source));  // nothing new

    // A record change is processed at the next refresh without a new frame from the base.
    model::LayerState change;
    // The change carries only alpha and layout; every field it leaves absent keeps its value in
    // the held record.
    change.alpha = 0.5;
    change.layout = model::LayerLayout::rectBox;
    overlay("o1")->readState(change);
    shown = refresh(*source);
    ASSERT_TRUE(shown && shown->image);
    EXPECT_EQ(coverage(*shown->image, {0, 0, 80, 40}), std::nullopt);  // alpha 0.5 everywhere
    EXPECT_NEAR(pixelAt(*shown->image, 31, 21).a, 0.5f, 1e-3);
    EXPECT_EQ(source->layoutEditingMode(), LayoutEditingMode::box);
    // With the rectBox layout and no rectBox given, the box is 20 x 20 at 30,10 on the 80 x 40
    // canvas, the same extent the blank test below expects.
    EXPECT_EQ(source->editingFrame(), (image::Rect{30, 10, 20, 20}));

    // Hidden on the current slide: an empty frame.
    change = {};
    change.visibleOn = std::map<std::string, bool>{{"s1", false}};
    overlay("o1")->readState(change);
    shown = refresh(*source);
    ASSERT_TRUE(shown);
    // Hiding yields a frame with no image rather than no frame, so the output is cleared.
    EXPECT_FALSE(shown->image);
    EXPECT_FALSE(source->isVisible());
}

TEST_F(LayerSourceKinds, AnOverlayShowsOnlyOnTheSlidesItsTableSetsVisible) {
    addPicture("pic.png", 8, 4);
    using Table = std::optional<std::map<std::string, bool>>;
    auto table = [](std::map<std::string, bool> entries) { return Table(std::move(entries)); };
    struct Case {
        const char* name;
        Table visibleOn;
        std::optional<std::string> slide;
        bool visible;
    } cases[] = {
        {"listed as visible", table({{"s1", true}}), "s1", true},
        {"listed as hidden", table({{"s1", false}}), "s1", false},
        {"another slide listed only", table({{"s2", true}}), "s1", false},
        {"an empty table", table({}), "s1", false},
        {"no table", Table{}, "s1", false},
        {"no slide shown", table({{"s1", true}}), std::nullopt, false},
    };
    // Each case makes a fresh show and source, so no visibility state carries over between cases.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model::LayerState record = layerOfKind(LayerKind::imageFile, "pic.png");
        record.visibleOn = c.visibleOn;
        makeShow({}, {{"o1", record}});
        auto source = sourceFor(overlay("o1"));
        CanvasInfo canvas = source->canvasInfo();
        // A canvas with no slideID stands for no slide being shown, which hides even a layer
        // listed as visible.
        canvas.slideID = c.slide;
        source->setCanvasInfo(canvas);
        EXPECT_EQ(source->isVisible(), c.visible);
        std::optional<Frame> shown;
        // Several refreshes, because the decoded picture arrives on a later turn of the main
        // queue; the last frame given is kept.
        for (int i = 0; i < 3; ++i) {
            if (auto f = refresh(*source)) {
                shown = f;
            }
        }
        EXPECT_EQ(shown && shown->image && !shown->image->isEmpty(), c.visible);
        // Drops this case's source before the next makeShow.
        sources.clear();
    }
}

TEST_F(LayerSourceKinds, UndecodableStillShowsNothing) {
    addPicture("broken.png", 8, 4);
    // The file stays known but its decoded picture is removed, so a frame still comes but carries
    // no image, unlike the missing file below, which gets a blank base.
    container->pictures.erase("broken.png");
    makeShow({}, {{"o1", layerOfKind(LayerKind::imageFile, "broken.png")}});
    auto source = sourceFor(overlay("o1"));
    auto shown = refresh(*source);
    ASSERT_TRUE(shown);
    EXPECT_FALSE(shown->image);
}

TEST_F(LayerSourceKinds, MissingStillFileGivesABlankBase) {
    makeShow({}, {{"o1", layerOfKind(LayerKind::imageFile, "absent.png")}});
    auto source = sourceFor(overlay("o1"));
    EXPECT_TRUE(dynamic_cast<FrameSourceBlank*>(source->base().get()));
    EXPECT_EQ(source->currentMediaKey(), std::nullopt);
}

TEST_F(LayerSourceKinds, BlankFillsItsPlaceWithDimmedBlack) {
    model::LayerState blank = layerOfKind(LayerKind::blank);
    blank.layout = model::LayerLayout::rectBox;
    makeShow({{"b1", blank}});
    auto source = sourceFor(baseLayer("b1"));
    EXPECT_TRUE(source->isVisible());  // the slide's only base layer
    auto shown = refresh(*source);
    ASSERT_TRUE(shown && shown->image);
    // A blank frame is marked dimmed, and it draws only inside its box, in black.
    EXPECT_TRUE(shown->dimmed);
    EXPECT_EQ(shown->image->extent(), (image::Rect{30, 10, 20, 20}));
    EXPECT_EQ(colourAt(*shown->image, 35, 15), 'K');
    // A blank gives its frame once; later refreshes have nothing new.
    EXPECT_FALSE(refresh(*source));
}

TEST_F(LayerSourceKinds, SlideLayerShowsOnlyWhereThePlayerSelectsIt) {
    makeShow({{"a", layerOfKind(LayerKind::blank)}, {"b", layerOfKind(LayerKind::blank)}});
    model::SlideState selection;
    selection.baseSelection.emplace();
    // Player p2 is set to show base layer b; a canvas without a player ID falls back to the
    // slide's first base layer, a.
    selection.baseSelection->values[std::optional<std::string>("p2")] = "b";
    composition->slides().front()->readState(selection);
    auto a = sourceFor(baseLayer("a"));
    auto b = sourceFor(baseLayer("b"));
    EXPECT_TRUE(a->isVisible());
    EXPECT_FALSE(b->isVisible());
    CanvasInfo canvas = b->canvasInfo();
    canvas.playerID = "p2";
    // Both sources get the same canvas, now naming p2, which flips which one is visible.
    a->setCanvasInfo(canvas);
    b->setCanvasInfo(canvas);
    EXPECT_FALSE(a->isVisible());
    EXPECT_TRUE(b->isVisible());
}

TEST_F(LayerSourceKinds, VideoFilePlaysOverTheQueuePlayer) {
    addClip("clip.mp4", media::testing::counterClip1s());
    makeShow({}, {{"o1", layerOfKind(LayerKind::videoFile, "clip.mp4")}});
    // A 160 x 90 canvas, on which the counter clip's shown index can be read.
    auto source = sourceFor(overlay("o1"), {0, 0, 160, 90});
    auto* video = dynamic_cast<FrameSourceAVQueue*>(source->base().get());
    ASSERT_TRUE(video);
    EXPECT_TRUE(video->wantsPrerolling());
    // An overlay loops: the player holds the item and copies to cover 15 s ahead (at most 10).
    EXPECT_EQ(video->player().items().size(), 10u);
    // Indices may repeat across refreshes, since a picture can stay for more than one refresh, but
    // they never go back.
    const auto shown = play(*source, 10);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front(), 0);
    for (std::size_t i = 1; i < shown.size(); ++i) {
        EXPECT_GE(shown[i], shown[i - 1]);
    }
    EXPECT_EQ(source->currentMediaKey(),
              model::MediaKey::videoFile(model::MediaName("clip.mp4"), 0, 0));
}

TEST_F(LayerSourceKinds, VideoStreamPlaysFromItsAddress) {
    media::testing::LoopbackHttpServer server(media::testing::transportStream(), true);
    model::LayerState record = layerOfKind(LayerKind::videoStream, server.url());
    // One item: the test server serves one connection at a time.
    record.end = model::LayerEnding::showLastFrame;
    makeShow({}, {{"o1", record}});
    auto source = sourceFor(overlay("o1"), {0, 0, 160, 90});
    auto* video = dynamic_cast<FrameSourceAVQueue*>(source->base().get());
    ASSERT_TRUE(video);
    // The queue's one item is a stream item, not a file.
    EXPECT_EQ(video->player().items().front()->source().kind, media::ItemSource::Kind::stream);
    EXPECT_EQ(source->currentMediaKey(), model::MediaKey::videoStream(server.url()));
    const auto shown = play(*source, 30);
    ASSERT_GE(shown.size(), 10u);
    EXPECT_EQ(shown.front(), 0);
    for (std::size_t i = 1; i < shown.size(); ++i) {
        // Each stream picture follows the previous one by exactly one: none are skipped or
        // repeated.
        EXPECT_EQ(shown[i], shown[i - 1] + 1);
    }
}

TEST_F(LayerSourceKinds, LiveInputsShowTheirUnavailableSources) {
    makeShow({}, {{"ndi", layerOfKind(LayerKind::videoNDI, "Studio (Camera 1)")},
                  {"cam", layerOfKind(LayerKind::videoCapture, "F")},
                  {"info", layerOfKind(LayerKind::info)}});
    auto ndi = sourceFor(overlay("ndi"));
    auto cam = sourceFor(overlay("cam"));
    auto info = sourceFor(overlay("info"));
    // NDI and capture bases sit inside a FrameSourceSharedWrapper; the real source is reached
    // through shared().
    auto* ndiWrapper = dynamic_cast<FrameSourceSharedWrapper*>(ndi->base().get());
    ASSERT_TRUE(ndiWrapper);
    auto* ndiBase = dynamic_cast<FrameSourceNDI*>(ndiWrapper->shared()->base().get());
    ASSERT_TRUE(ndiBase);
    EXPECT_EQ(ndiBase->params().stream, "Studio (Camera 1)");
    EXPECT_FALSE(ndiBase->params().lowBandwidth);
    EXPECT_EQ(ndiBase->stallingDelay, 1.0);
    auto* camWrapper = dynamic_cast<FrameSourceSharedWrapper*>(cam->base().get());
    ASSERT_TRUE(camWrapper);
    EXPECT_TRUE(dynamic_cast<FrameSourceVideoCapture*>(camWrapper->shared()->base().get()));
    // An info layer shares the one blank source rather than owning its own.
    EXPECT_EQ(info->base(), FrameSourceBlank::shared());

    // NDI: nothing ever. Capture: one grey picture, then nothing. Info: nothing ever.
    EXPECT_FALSE(refresh(*ndi));
    const auto grey = refresh(*cam);
    ASSERT_TRUE(grey && grey->image);
    // The centre of the 80 x 40 canvas.
    const image::Rgba c = pixelAt(*grey->image, 40, 20);
    EXPECT_NEAR(c.r, 0.5f, 1e-3);
    EXPECT_NEAR(c.a, 1.0f, 1e-3);
    EXPECT_FALSE(refresh(*cam));
    EXPECT_FALSE(refresh(*info));
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(refresh(*ndi));
    }
}

TEST_F(LayerSourceKinds, NoLayerIsASilentInvisibleBlank) {
    // A source with no layer and no base.
    auto source = FrameSourceLayer::make(nullptr, nullptr, services());
    sources.push_back(source);
    EXPECT_TRUE(dynamic_cast<FrameSourceBlank*>(source->base().get()));
    // Rate and volume from the owner do not reach the blank base, which stays at 0 for both.
    source->setRate(1);
    source->setVolume(1);
    EXPECT_EQ(source->base()->rate(), 0.0f);
    EXPECT_EQ(source->base()->volume(), 0.0f);
    EXPECT_FALSE(source->isVisible());
    const auto shown = refresh(*source);
    ASSERT_TRUE(shown);
    EXPECT_FALSE(shown->image);
    // With no layer there is no box to edit, so the mode is fill.
    EXPECT_EQ(source->layoutEditingMode(), LayoutEditingMode::fill);
}
