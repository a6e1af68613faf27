/*
 * Tests Layer against a small composition built on the ShowTest fixture, with the fake container
 * and factory standing in for media. Layers learn of changes through the composition's readState
 * or their own setters. They find media through the container, build assets and frame sources
 * through the factory, and keep a loaded flag and a load error. The tests fix the loaded flag's
 * life and the order of change notifications. They also cover how names, keys, assets and trimmed
 * compositions follow from the record, how live inputs share one source per key, how image sources
 * wait for their image, and how the composition counts layers holding an error.
 */
#include "model/Layer.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <functional>
#include <vector>

#include "ShowFixture.h"

namespace tolvane::model {
namespace {

using namespace testing;

// Keeps pointers to the composition, its slide "s", base layer "b" and overlay "o", so tests can
// reach them directly and drop them to end their lives.
class LayerTest : public ShowTest {
  protected:
    // A composition with one slide "s" holding base layer "b", and overlay "o".
    void SetUp() override {
        ShowTest::SetUp();
        CompositionState s;
        s.items = items({ItemID::forSlide("s")});
        SlideState slide;
        // Two base layers, so tests can see slide-wide notifications reach more than one layer.
        slide.bases = ids({"b", "b2"});
        s.slide = CompositionState::SlideTable{{"s", slide}};
        s.overlays = ids({"o"});
        composition = makeComposition(s);
        // The slide and layer pointers are taken only after makeComposition has read the state,
        // since the layers exist only from then on.
        slide_ = slideOf(*composition, "s");
        base = slide_->baseLayers().at("b");
        overlay = composition->overlayLayers().at("o");
        // Building the composition posts notifications of its own; clearing here leaves each test
        // only the ones it causes.
        recorder.clear();
    }

    // Edits a layer's record through the composition, as a received state would.
    void receive(const std::string& layerID, const LayerState& change) {
        CompositionState c;
        SlideState s;
        s.base = SlideState::BaseTable{{layerID, change}};
        c.slide = CompositionState::SlideTable{{"s", s}};
        composition->readState(c);
    }

    // Passes the record in the composition's overlay table; because records merge, fields absent
    // from it keep their earlier values.
    void setOverlay(const LayerState& record) {
        CompositionState c;
        c.overlay = std::map<std::string, LayerState>{{"o", record}};
        composition->readState(c);
    }

    // Writes one byte so the path names a real file, since a located file URL without a file
    // yields no asset.
    std::filesystem::path makeFile(const std::string& name) {
        std::ofstream(staging / name) << "x";
        return staging / name;
    }

    static LayerState media(LayerKind kind, std::string media) {
        LayerState s;
        s.kind = kind;
        s.media = std::move(media);
        return s;
    }

    std::shared_ptr<Composition> composition;
    std::shared_ptr<Slide> slide_;
    std::shared_ptr<Layer> base;
    std::shared_ptr<Layer> overlay;
};

TEST_F(LayerTest, EveryAppliedChangeClearsTheLoadedFlag) {
    const std::vector<std::pair<const char*, std::function<void()>>> changes{
        {"received alpha",
         [&] {
             receive("b", [] {
                 LayerState s;
                 s.alpha = 0.3;
                 return s;
             }());
         }},
        {"received empty record", [&] { base->readState(LayerState{}); }},
        {"own edit", [&] { base->modifyNew([](LayerState& s) { s.name = "n"; }); }},
        {"seek only (never merged)",
         [&] {
             base->setNew([] {
                 LayerState s;
                 s.seek = 3;
                 return s;
             }());
         }},
    };
    // Each round first makes a blank frame source, which marks the layer loaded, then applies one
    // change; even an empty record or a seek-only record clears the flag.
    for (const auto& [what, change] : changes) {
        base->makeFrameSource(factory);  // blank: marks it loaded
        ASSERT_TRUE(base->isLoaded()) << what;
        change();
        EXPECT_FALSE(base->isLoaded()) << what;
    }
}

TEST_F(LayerTest, ReceivedAlphaAnnouncesLayerThenSlideRepeatsForEveryBaseLayer) {
    auto b2 = slide_->baseLayers().at("b2");
    receive("b", [] {
        LayerState s;
        s.alpha = 0.3;
        return s;
    }());
    // Entries for other objects are filtered out, leaving those of b, b2 and the slide. Layer b
    // announces its data and then its state, the slide announces its state, and the slide then
    // repeats layerDataDidChange to every base layer, so b gets it twice.
    std::vector<NotificationRecorder::Entry> layerPart;
    for (const auto& e : recorder.entries()) {
        if (e.second == base.get() || e.second == b2.get() || e.second == slide_.get()) {
            layerPart.push_back(e);
        }
    }
    EXPECT_EQ(layerPart,
              (std::vector<NotificationRecorder::Entry>{{"layerDataDidChange", base.get()},
                                                        {"stateDidChange", base.get()},
                                                        {"stateDidChange", slide_.get()},
                                                        {"layerDataDidChange", base.get()},
                                                        {"layerDataDidChange", b2.get()}}));
    EXPECT_EQ(base->state().alpha, 0.3);
}

// A slide-level field change posts layerDataDidChange once to each of the slide's base layers; the
// overlay, which belongs to no slide, gets none.
TEST_F(LayerTest, SlideNameChangeReachesBaseLayersButNotOverlays) {
    CompositionState c;
    SlideState s;
    s.name = "renamed";
    c.slide = CompositionState::SlideTable{{"s", s}};
    composition->readState(c);
    EXPECT_EQ(recorder.count("layerDataDidChange", base.get()), 1u);
    EXPECT_EQ(recorder.count("layerDataDidChange", slide_->baseLayers().at("b2").get()), 1u);
    EXPECT_EQ(recorder.count("layerDataDidChange", overlay.get()), 0u);
}

TEST_F(LayerTest, EndingDependsOnBelongingToASlide) {
    struct Case {
        std::optional<LayerEnding> end;
        LayerEnding onBase;
        LayerEnding onOverlay;
    };
    // With no end a layer loops. goNextSlide holds only for a layer made with a slide and
    // otherwise becomes loop, while the other endings apply either way; loops() is true exactly
    // when the ending is loop.
    const std::vector<Case> cases{
        {std::nullopt, LayerEnding::loop, LayerEnding::loop},
        {LayerEnding::goNextSlide, LayerEnding::goNextSlide, LayerEnding::loop},
        {LayerEnding::showBlank, LayerEnding::showBlank, LayerEnding::showBlank},
        {LayerEnding::showLastFrame, LayerEnding::showLastFrame, LayerEnding::showLastFrame},
    };
    for (const Case& c : cases) {
        LayerState s;
        s.end = c.end;
        // The same record twice, once with slide_ as owner and once with none.
        auto b = Layer::make("x", composition, slide_, s, {});
        auto o = Layer::make("y", composition, {}, s, {});
        EXPECT_EQ(b->ending(), c.onBase);
        EXPECT_EQ(o->ending(), c.onOverlay);
        EXPECT_EQ(b->loops(), c.onBase == LayerEnding::loop);
        EXPECT_EQ(o->loops(), c.onOverlay == LayerEnding::loop);
    }
}

TEST_F(LayerTest, MediaNameAndKeyByKind) {
    struct Case {
        LayerState record;
        std::optional<MediaName> name;
        std::optional<MediaKey> key;
    };
    LayerState trimmed = media(LayerKind::videoFile, "m.mov");
    trimmed.inTimeTrim = 2;
    trimmed.outTimeTrim = -1;
    LayerState noMedia;
    noMedia.kind = LayerKind::videoNDI;
    // Only the file kinds have a media name. Streams, NDI and capture have a key built from the
    // media text, and blank and info have neither. Trims go into a video file key, as 0 and 0 when
    // unset, and an NDI layer without media text has no key.
    const std::vector<Case> cases{
        {LayerState{}, std::nullopt, std::nullopt},  // no kind: blank
        {media(LayerKind::blank, "m"), std::nullopt, std::nullopt},
        {media(LayerKind::info, "m"), std::nullopt, std::nullopt},
        {media(LayerKind::videoFile, "m.mov"), MediaName("m.mov"),
         MediaKey::videoFile(MediaName("m.mov"), 0, 0)},
        {trimmed, MediaName("m.mov"), MediaKey::videoFile(MediaName("m.mov"), 2, -1)},
        {media(LayerKind::imageFile, "p.png"), MediaName("p.png"),
         MediaKey::imageFile(MediaName("p.png"))},
        {media(LayerKind::videoStream, "http://h/s"), std::nullopt,
         MediaKey::videoStream("http://h/s")},
        {media(LayerKind::videoNDI, "HOST (cam)"), std::nullopt,
         MediaKey::videoNDI("HOST (cam)", false)},
        {media(LayerKind::videoCapture, "cam/id"), std::nullopt, MediaKey::videoCapture("cam/id")},
        {noMedia, std::nullopt, std::nullopt},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        auto layer = Layer::make("x", composition, {}, cases[i].record, {});
        EXPECT_EQ(layer->mediaName(), cases[i].name) << i;
        EXPECT_EQ(layer->mediaKey(), cases[i].key) << i;
    }
}

TEST_F(LayerTest, LayerWithoutKindIsBlank) {
    // No kind means blank: no URL, no asset, and a new blank source on each call, making a source
    // is enough to count as loaded.
    EXPECT_EQ(base->kind(), LayerKind::blank);
    EXPECT_FALSE(base->mediaURL());
    EXPECT_FALSE(base->asset(factory));
    auto source = base->makeFrameSource(factory);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->what, "blank");
    EXPECT_NE(base->makeFrameSource(factory), source);  // a new one each time
    EXPECT_TRUE(base->isLoaded());

    setOverlay(media(LayerKind::info, ""));
    auto info = overlay->makeFrameSource(factory);
    // Info layers all receive the factory's single shared info source.
    EXPECT_EQ(info, overlay->makeFrameSource(factory));  // the one shared info source
    EXPECT_TRUE(overlay->isLoaded());
}

TEST_F(LayerTest, MediaURLFindsTheFileOrReportsARecordedFailure) {
    setOverlay(media(LayerKind::videoFile, "m.mov"));
    // With nothing located and nothing recorded the layer is still waiting, so it is neither
    // loaded nor in error.
    EXPECT_FALSE(overlay->mediaURL());  // nowhere, nothing recorded
    EXPECT_FALSE(overlay->isLoaded());
    EXPECT_FALSE(overlay->loadError());

    container->recorded.emplace("m.mov", MediaLoadError::failedDownload("404"));
    // A recorded download failure counts as a finished load that carries the error.
    EXPECT_FALSE(overlay->mediaURL());
    EXPECT_TRUE(overlay->isLoaded());
    EXPECT_EQ(overlay->loadError(), MediaLoadError::failedDownload("404"));

    const auto url = MediaURL::forFile(makeFile("m.mov"));
    container->located.emplace("m.mov", url);
    // Once the file is located, the URL wins over the recorded failure and the error is cleared.
    EXPECT_EQ(overlay->mediaURL(), url);
    EXPECT_TRUE(overlay->isLoaded());
    EXPECT_FALSE(overlay->loadError());

    // kinds without a medium to locate never ask
    setOverlay(media(LayerKind::videoNDI, "m.mov"));
    // checks is read before and after to show that an NDI layer does not consult the container.
    const int asked = container->checks;
    EXPECT_FALSE(overlay->mediaURL());
    EXPECT_EQ(container->checks, asked);
}

TEST_F(LayerTest, AssetIsMadeOncePerKindTrimsAndURL) {
    setOverlay(media(LayerKind::videoFile, "m.mov"));
    // Two ways to fail without reaching the factory: no URL at all, or a file URL whose file does
    // not exist.
    EXPECT_FALSE(overlay->asset(factory));  // not found anywhere
    container->located.emplace("gone.mov", MediaURL::forFile(staging / "gone.mov"));
    setOverlay(media(LayerKind::videoFile, "gone.mov"));
    EXPECT_FALSE(overlay->asset(factory));  // a file URL without a file
    EXPECT_EQ(factory.assetsMade, 0);

    container->located.emplace("m.mov", MediaURL::forFile(makeFile("m.mov")));
    container->located.emplace("n.mov", MediaURL::forFile(makeFile("n.mov")));
    setOverlay(media(LayerKind::videoFile, "m.mov"));
    auto first = overlay->asset(factory);
    ASSERT_TRUE(first);
    // The second call returns the cached asset without asking the factory again.
    EXPECT_EQ(overlay->asset(factory), first);
    EXPECT_EQ(factory.assetsMade, 1);

    setOverlay(media(LayerKind::videoFile, "n.mov"));
    EXPECT_NE(overlay->asset(factory), first);
    EXPECT_EQ(factory.assetsMade, 2);

    // setOverlay merges, so this keeps n.mov and adds an in trim of 1 second; the asset is made
    // again (count 3) and composed from 1/1, one second in.
    LayerState trim;
    trim.inTimeTrim = 1;
    setOverlay(trim);
    auto trimmed = std::dynamic_pointer_cast<FakeAsset>(overlay->asset(factory));
    EXPECT_EQ(factory.assetsMade, 3);
    ASSERT_TRUE(trimmed && trimmed->composedRange);
    EXPECT_EQ(trimmed->composedRange->start, (MediaTime{1, 1}));

    // streams are located by URL and never trimmed
    container->located.emplace("http://h/live", MediaURL::forRemote("http://h/live"));
    setOverlay(media(LayerKind::videoStream, "http://h/live"));
    auto stream = std::dynamic_pointer_cast<FakeAsset>(overlay->asset(factory));
    ASSERT_TRUE(stream);
    // The stream asset comes back as made, not wrapped in a composition.
    EXPECT_FALSE(stream->composedFrom);
}

TEST_F(LayerTest, MakeCompositionPlaysTheTrimmedRange) {
    struct Case {
        const char* what;
        double trimIn;
        double trimOut;
        std::optional<std::pair<double, double>> range;  // none: the asset itself
    };
    // Against the 10-second asset, trims 2 and -1 give 2 to 9 s, the negative out trim being taken
    // off the end (10 - 1). A positive out trim and a negative in trim are ignored, so -4 and -2
    // give 0 to 8, and an in trim of 12 gives an empty range at 12. With zero trims and a count of
    // 1 the asset itself is returned.
    const std::vector<Case> cases{
        {"no trims", 0, 0, std::nullopt},
        {"trims 2 and -1", 2, -1, std::pair{2.0, 9.0}},
        {"positive out trim trims nothing", 0, 3, std::nullopt},
        {"in trim past the end", 12, 0, std::pair{12.0, 12.0}},
        {"negative in trim trims nothing", -4, -2, std::pair{0.0, 8.0}},
        {"fractional trims", 0.5, -0.25, std::pair{0.5, 9.75}},
    };
    auto asset = FakeAsset::ofSeconds(10);
    for (const Case& c : cases) {
        auto made =
            Layer::makeComposition(factory, asset, LayerKind::videoFile, c.trimIn, c.trimOut, 1);
        if (!c.range) {
            EXPECT_EQ(made, asset) << c.what;
            continue;
        }
        auto composed = std::dynamic_pointer_cast<FakeAsset>(made);
        ASSERT_TRUE(composed && composed->composedRange) << c.what;
        EXPECT_EQ(composed->composedFrom, asset);
        EXPECT_EQ(composed->composedRange->start.seconds(), c.range->first) << c.what;
        EXPECT_EQ(composed->composedRange->end().seconds(), c.range->second) << c.what;
    }
    // A stream keeps its asset whatever the trims are.
    EXPECT_EQ(Layer::makeComposition(factory, asset, LayerKind::videoStream, 2, -1, 1), asset);
    // With no trims but a count of 3 a composition is still made, and it carries the count.
    auto repeated = std::dynamic_pointer_cast<FakeAsset>(
        Layer::makeComposition(factory, asset, LayerKind::videoFile, 0, 0, 3));
    ASSERT_TRUE(repeated);
    EXPECT_EQ(repeated->composedCount, 3);
}

TEST_F(LayerTest, CompositionThatCannotBeMadeIsLoggedAndTheAssetPlays) {
    factory.compositionError = "no room";
    auto asset = FakeAsset::ofSeconds(10, "clip");
    ::testing::internal::CaptureStdout();
    // On a factory error a line naming the asset's description and the error goes to standard
    // output, and the untrimmed asset is returned in place of the composition.
    auto made = Layer::makeComposition(factory, asset, LayerKind::videoFile, 2, 0, 1);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(made, asset);
    EXPECT_EQ(out, "failed to make composition out of asset clip: no room\n");
}

TEST_F(LayerTest, PlayerItemCarriesTheLayerKey) {
    container->located.emplace("m.mov", MediaURL::forFile(makeFile("m.mov")));
    setOverlay(media(LayerKind::videoFile, "m.mov"));
    // A located video file yields a queue source whose player item carries the layer's media key.
    auto source = overlay->makeFrameSource(factory);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->what, "queue");
    ASSERT_TRUE(source->item);
    EXPECT_EQ(source->item->mediaKey, MediaKey::videoFile(MediaName("m.mov"), 0, 0));
    EXPECT_TRUE(overlay->isLoaded());

    setOverlay(media(LayerKind::videoFile, "absent.mov"));
    // An unlocated file yields no source and leaves the layer not loaded.
    EXPECT_FALSE(overlay->makeFrameSource(factory));
    EXPECT_FALSE(overlay->isLoaded());
}

TEST_F(LayerTest, LiveInputsShareOneSourcePerKeyWhileWrapped) {
    auto one = Layer::make("n1", composition, {}, media(LayerKind::videoNDI, "HOST (cam)"), {});
    auto two = Layer::make("n2", composition, slide_, media(LayerKind::videoNDI, "HOST (cam)"), {});
    // An overlay and a slide layer with the same NDI key get separate wrappers around one shared
    // source. The factory opens a single receiver for them, at full bandwidth since the key was
    // made with false.
    auto w1 = one->makeFrameSource(factory);
    auto w2 = two->makeFrameSource(factory);
    ASSERT_TRUE(w1 && w2);
    EXPECT_NE(w1, w2);
    EXPECT_EQ(w1->what, "wrapper");
    EXPECT_EQ(w1->shared, w2->shared);
    EXPECT_EQ(w1->shared->base->detail, "HOST (cam) full");
    EXPECT_EQ(factory.liveSourcesMade, 1);
    EXPECT_TRUE(one->isLoaded() && two->isLoaded());

    w1.reset();
    w2.reset();
    // Once both wrappers are released a new receiver is opened, so the composition does not keep
    // the shared source alive by itself.
    auto w3 = one->makeFrameSource(factory);
    EXPECT_EQ(factory.liveSourcesMade, 2);  // the last wrapper took the receiver with it

    auto cam = Layer::make("c", composition, {}, media(LayerKind::videoCapture, "cam/1"), {});
    EXPECT_EQ(cam->makeFrameSource(factory)->shared->base->what, "capture");
    // Keys that are not live inputs get no shared source.
    EXPECT_FALSE(composition->sharedFrameSource(MediaKey::imageFile(MediaName("p")), factory));

    // without a composition: no source, but nothing to wait for either
    auto orphan = Layer::make("x", std::weak_ptr<Composition>{}, {},
                              media(LayerKind::videoNDI, "HOST (cam)"), {});
    // With no composition there is nothing to share through: the layer gives no source but is not
    // left waiting.
    EXPECT_FALSE(orphan->makeFrameSource(factory));
    EXPECT_TRUE(orphan->isLoaded());
}

TEST_F(LayerTest, ImageSourceIsKeptAliveUntilItsImageArrives) {
    setOverlay(media(LayerKind::imageFile, "p.png"));
    // Without a file no source is made and no image is requested.
    EXPECT_FALSE(overlay->makeFrameSource(factory));  // no file
    EXPECT_FALSE(overlay->isLoaded());
    EXPECT_TRUE(container->imageRequests.empty());

    makeFile("p.png");
    std::weak_ptr<playback::FrameSource> weak = overlay->makeFrameSource(factory);
    EXPECT_TRUE(overlay->isLoaded());
    ASSERT_EQ(container->imageRequests.size(), 1u);
    EXPECT_EQ(container->imageRequests[0].first, "p.png");
    auto held = weak.lock();
    // The only strong holder left is the completion queued in the container, so the source
    // outlives the test's own reference.
    ASSERT_TRUE(held);  // alive through the pending request alone
    held.reset();
    ASSERT_FALSE(weak.expired());
    // Running the queued completion delivers the image to the source.
    container->imageRequests[0].second(std::make_shared<media::ImageMedia>("decoded"));
    held = weak.lock();
    ASSERT_TRUE(held);
    EXPECT_TRUE(held->imageDelivered);
    EXPECT_EQ(held->image->name, "decoded");
    held.reset();
    // Dropping the queued completion releases the last holder.
    container->imageRequests.clear();
    EXPECT_TRUE(weak.expired());
}

TEST_F(LayerTest, DidLoadMediaSetsTheLoadStateAndPassesTheResultOn) {
    std::vector<MediaLoadResult> passed;
    auto completion = [&](const MediaLoadResult& r) { passed.push_back(r); };
    // An error result leaves the layer not loaded and holding that error; a URL result marks it
    // loaded and clears the error. The completion sees each result as given, and an empty
    // completion is also accepted.
    base->didLoadMedia(MediaLoadError::noURL(), completion);
    EXPECT_FALSE(base->isLoaded());
    EXPECT_EQ(base->loadError(), MediaLoadError::noURL());
    const MediaLoadResult ok = MediaURL::forFile("/tmp/m.mov");
    base->didLoadMedia(ok, completion);
    EXPECT_TRUE(base->isLoaded());
    EXPECT_FALSE(base->loadError());
    ASSERT_EQ(passed.size(), 2u);
    EXPECT_EQ(passed[1], ok);
    // a later change clears only the flag; the error is kept until the next result
    base->didLoadMedia(MediaLoadError::downloadDisabled(), {});
    receive("b", layerNamed("n"));
    EXPECT_EQ(base->loadError(), MediaLoadError::downloadDisabled());
}

// A report of the show's failures skips walking the show while this count is zero: every way a
// layer gains or drops an error must move it, including a layer let go of while it holds one.
TEST_F(LayerTest, TheShowCountsItsLayersThatHoldALoadErrorThroughEveryChange) {
    // Counts errors among the layers the show still lists, to compare with the composition's own
    // count.
    const auto inShow = [&] {
        std::size_t holding = 0;
        for (const auto& [id, layer] : composition->overlayLayers()) {
            holding += layer->loadError().has_value();
        }
        for (const auto& slide : composition->slides()) {
            for (const auto& [id, layer] : slide->baseLayers()) {
                holding += layer->loadError().has_value();
            }
        }
        return holding;
    };
    struct Step {
        const char* what;
        std::function<void()> act;
        std::size_t counted;
        std::size_t shown;  // of those, the layers the show still lists
    };
    // Repeating a failure keeps the count at 1, and clearing without a failure leaves it at 0.
    // Taking b off its slide keeps it counted though no longer listed, until its last pointer is
    // dropped.
    const std::vector<Step> steps{
        {"a load fails", [&] { base->didLoadMedia(MediaLoadError::noURL(), {}); }, 1, 1},
        {"and fails again otherwise",
         [&] { base->didLoadMedia(MediaLoadError::downloadDisabled(), {}); }, 1, 1},
        {"another layer cannot play here",
         [&] { overlay->cannotPlayHere(MediaLoadError::noURL()); }, 2, 2},
        {"the first load succeeds",
         [&] { base->didLoadMedia(MediaURL::forFile("/tmp/m.mov"), {}); }, 1, 1},
        {"a failure is cleared for another try", [&] { overlay->clearLoadFailure(); }, 0, 0},
        {"a clear without a failure", [&] { overlay->clearLoadFailure(); }, 0, 0},
        {"a medium cannot be decoded", [&] { base->mediumCannotBeDecoded("damaged"); }, 1, 1},
        {"nor the next time", [&] { base->mediumCannotBeDecoded("damaged"); }, 1, 1},
        {"a failed download is on record",
         [&] {
             setOverlay(media(LayerKind::videoFile, "m.mov"));
             // Recorded before the lookup, so mediaURL turns the record into the layer's error.
             container->recorded.emplace("m.mov", MediaLoadError::failedDownload("404"));
             overlay->mediaURL();
         },
         2, 2},
        {"the file is found after all",
         [&] {
             container->located.emplace("m.mov", MediaURL::forFile(makeFile("m.mov")));
             overlay->mediaURL();
         },
         1, 1},
        {"the layer holding one leaves its slide",
         [&] {
             SlideState s;
             s.bases = ids({"b2"});
             CompositionState c;
             c.slide = CompositionState::SlideTable{{"s", s}};
             composition->readState(c);
         },
         1, 0},
        {"and is let go of", [&] { base.reset(); }, 0, 0},
    };
    for (const auto& step : steps) {
        step.act();
        EXPECT_EQ(composition->layersWithLoadError(), step.counted) << step.what;
        EXPECT_EQ(inShow(), step.shown) << step.what;
    }

    // A layer that outlives its show with an error lets go of it without the show.
    overlay->cannotPlayHere(MediaLoadError::noURL());
    // The composition is released first, so the overlay drops its error after the show is gone;
    // this teardown order must simply complete.
    composition.reset();
    slide_.reset();
    overlay.reset();
}

}  // namespace
}  // namespace tolvane::model
