// Loading the media of a show: one layer at a time, with retries, and never recursively.
#include <algorithm>

#include "ManagerFixture.h"
#include "base/Log.h"
#include "media/container/MediaContainer.h"

namespace tolvane::output::testing {
namespace {

// Longer than the longest pause between two tries of a failing medium.
constexpr double kAllPauses = 120;

// A blank layer, an info layer and a video layer with no medium are all settled during make
// itself, so none of them reaches the loader.
TEST_F(ManagerTest, LayersWithoutAFileAreLoadedBeforeTheConstructionReturns) {
    model::LayerState noName;
    noName.kind = model::LayerKind::videoFile;
    model::LayerState info;
    info.kind = model::LayerKind::info;
    auto m = makeManager(showRecord({{"s1", {{"a", blankLayer()}, {"b", noName}, {"c", info}}}}));
    EXPECT_FALSE(m->isLoading());
    EXPECT_TRUE(loader->calls.empty());
    for (const auto& layer : m->loadingList()) {
        EXPECT_TRUE(layer->isLoaded());
        EXPECT_FALSE(layer->loadError().has_value());
    }
}

// Only one download runs at a time, and overlay layers load before slide layers. A loadNextMedia
// call made while a download is running starts nothing but keeps its go-to slide.
TEST_F(ManagerTest, DownloadsRunOneAtATimeOverlaysFirst) {
    loader->atOnce = false;
    auto m = makeManager(showRecord(
        {{"s1", {{"l1", pictureLayer("one.png")}}}, {"s2", {{"l2", pictureLayer("two.png")}}}},
        {{"o", pictureLayer("overlay.png")}}));
    EXPECT_TRUE(m->isLoading());
    EXPECT_EQ(loader->calls, std::vector<std::string>{"overlay.png"});
    ASSERT_TRUE(m->loadingInfo().has_value());
    EXPECT_EQ(m->loadingInfo()->layer->identifier(), "o");

    // A pass asked for meanwhile only records its go-to.
    m->loadNextMedia(false, m->composition()->slides()[1], std::nullopt);
    EXPECT_EQ(loader->calls.size(), 1u);

    // Deliveries are posted, so one turn delivers overlay.png and starts the next download,
    // one.png.
    queue.runPending();
    EXPECT_EQ(loader->calls, (std::vector<std::string>{"overlay.png", "one.png"}));
    queue.runUntilIdle();
    EXPECT_EQ(loader->calls, (std::vector<std::string>{"overlay.png", "one.png", "two.png"}));
    EXPECT_FALSE(m->isLoading());
    // When the last load ends, the go-to slide s2 that was recorded earlier is shown and playing
    // at rate 1.
    EXPECT_EQ(m->compositionFrameSource()->rate(), 1.0f);
    EXPECT_EQ(currentSlideID(*m), "s2");
}

TEST_F(ManagerTest, AFailingMediumIsTriedUpToTheLimitThenGivenUpWithItsError) {
    loader->failing = {"bad.png"};
    const auto show = showRecord({{"s1", {{"l1", pictureLayer("bad.png", "Bad")}}},
                                  {"s2", {{"l2", pictureLayer("good.png")}}}});
    // Each row gives the controller's retry count, the FileTransferRetries default and the
    // expected tries. The controller's value wins over the default: in the third row, 0 over 5
    // gives one try. Retries add to the first try, so 2 gives 3 and a default of 1 gives 2, and
    // with neither set there is one try.
    const struct {
        std::optional<std::int64_t> controller;
        std::optional<std::int64_t> userDefault;
        std::size_t attempts;
    } cases[] = {
        {std::nullopt, std::nullopt, 1}, {2, std::nullopt, 3}, {0, 5, 1}, {std::nullopt, 1, 2}};
    for (const auto& c : cases) {
        loader->calls.clear();
        // Removed between cases so the last call checked below is a fresh load of good.png by this
        // case's manager.
        fs::remove(folder / "media" / "good.png");
        defaults->remove("FileTransferRetries");
        if (c.userDefault) {
            defaults->set("FileTransferRetries", *c.userDefault);
        }
        state::PlaybackDefaults controller;
        controller.retry = c.controller;
        environment->setPlaybackDefaults(controller);

        base::ScopedLogCapture log;
        auto m = makeManager(show);
        queue.advanceBy(kAllPauses);
        const auto tries = std::count(loader->calls.begin(), loader->calls.end(), "bad.png");
        EXPECT_EQ(static_cast<std::size_t>(tries), c.attempts);
        EXPECT_EQ(loader->calls.back(), "good.png");
        EXPECT_FALSE(m->isLoading());
        EXPECT_EQ(m->retry(), 0);
        const auto layer = m->loadingList().front();
        EXPECT_TRUE(layer->isLoaded());
        ASSERT_TRUE(layer->loadError().has_value());
        // One error line for each failed try.
        EXPECT_EQ(log.errors().size(), c.attempts);

        // A pass that clears failures tries the medium again.
        loader->calls.clear();
        // Passing true clears the recorded failures, so the medium gets the same number of tries
        // again.
        m->loadNextMedia(true, nullptr, std::nullopt);
        queue.advanceBy(kAllPauses);
        EXPECT_EQ(loader->calls.size(), c.attempts);
    }
}

TEST_F(ManagerTest, AThousandImmediateFailuresLeaveTheStackFlat) {
    loader->failing = {"bad.png"};
    state::PlaybackDefaults controller;
    // Failures arrive inside load, so a retry made straight from the completion would nest one
    // frame deeper for each of the thousand tries.
    controller.retry = 1000;
    environment->setPlaybackDefaults(controller);
    base::ScopedLogCapture log;
    auto m = makeManager(showRecord({{"s1", {{"l1", pictureLayer("bad.png")}}}}));
    // Each retry waits for its own turn of the main queue.
    EXPECT_EQ(loader->calls.size(), 1u);
    EXPECT_TRUE(m->isLoading());
    queue.advanceBy(1000 * kAllPauses);
    // The first try plus a thousand retries.
    ASSERT_EQ(loader->calls.size(), 1001u);
    EXPECT_FALSE(m->isLoading());
    // The first mark comes from the call made inside make, at a different depth from the calls
    // made by queue turns, so the spread is measured from the second mark. All later calls must
    // lie within 4096 bytes of one another.
    const auto [low, high] =
        std::minmax_element(loader->stackMarks.begin() + 1, loader->stackMarks.end());
    EXPECT_LT(*high - *low, 4096u);
}

// Without a limit a medium that fails at once, or a download refused at once, is tried again
// and again; the pauses between tries double up to a ceiling, so it costs a few tries and log
// lines a minute while the output stays loading.
TEST_F(ManagerTest, WithoutALimitAFailingMediumIsTriedLessAndLessOften) {
    // Runs once with failures delivered inside load and once with them posted to a later turn.
    for (const bool atOnce : {true, false}) {
        SCOPED_TRACE(atOnce ? "fails at once" : "fails on a later turn");
        loader->atOnce = atOnce;
        loader->calls.clear();
        loader->callTimes.clear();
        loader->failing = {"bad.png"};
        state::PlaybackDefaults controller;
        // A negative retry count sets no limit.
        controller.retry = -1;
        environment->setPlaybackDefaults(controller);
        base::ScopedLogCapture log;
        auto m = makeManager(showRecord({{"s1", {{"l1", pictureLayer("bad.png")}}}}));
        queue.runUntilIdle(3000);
        // At most two tries happen before a pause has to pass on the fake clock.
        EXPECT_LE(loader->calls.size(), 2u);

        const double span = 600;
        queue.advanceBy(span);
        EXPECT_TRUE(m->isLoading());
        EXPECT_FALSE(m->loadingList().front()->isLoaded());
        const auto& times = loader->callTimes;
        ASSERT_GE(times.size(), 10u);
        EXPECT_LE(times.size(), 60u);
        EXPECT_EQ(log.errors().size(), times.size());
        // The gaps never shrink: each pause is at least as long as the one before it.
        for (std::size_t i = 2; i < times.size(); ++i) {
            EXPECT_GE(times[i] - times[i - 1], times[i - 1] - times[i - 2]) << "try " << i;
        }
        // The last gap shows the ceiling: at least ten seconds, and no more than kAllPauses.
        const double longest = times.back() - times[times.size() - 2];
        EXPECT_GE(longest, 10.0);
        EXPECT_LE(longest, kAllPauses);

        // A new show is not held up by the pause of the old one's failing medium.
        loader->calls.clear();
        fs::remove(folder / "media" / "good.png");
        // The old show's failing medium is replaced, so its pending pause must not delay loading
        // of good.png.
        m->setComposition(show(showRecord({{"s2", {{"l2", pictureLayer("good.png")}}}})));
        m->loadNextMedia(false, nullptr, std::nullopt);
        queue.runUntilIdle();
        EXPECT_EQ(loader->calls, std::vector<std::string>{"good.png"});
        EXPECT_FALSE(m->isLoading());
    }
}

TEST_F(ManagerTest, AHundredThousandLayersLoadInOnePass) {
    std::vector<std::pair<std::string, model::LayerState>> bases;
    for (int i = 0; i < 100000; ++i) {
        bases.emplace_back("b" + std::to_string(i), blankLayer());
    }
    // Every one of the hundred thousand blank layers settles before make returns; the look applied
    // afterwards must not turn any of them into a load failure.
    auto m = makeManager(showRecord({{"s1", bases}}));
    EXPECT_FALSE(m->isLoading());
    EXPECT_EQ(m->loadingList().size(), 100000u);
    state::GScreenState look;
    look.saturation = 0.3;
    m->apply(look, false);
    EXPECT_TRUE(m->screenInfo({}).loadFailures->empty());
}

// The real container refuses a medium named by a path: the layer is given up with "no URL",
// and nothing is looked for outside the container's folder.
TEST_F(ManagerTest, AMediaNameThatIsAPathIsRefused) {
    // A real container with persistent caching stands in for the folder container, and
    // ContainerMediaLoader replaces the fake loader.
    media::MediaContainer::Options options;
    options.cachesFolder = folder / "caches";
    options.environment = [] { return media::DownloadEnvironment{}; };
    auto realContainer = media::MediaContainer::make(model::MediaCachePolicy::persistent, options);
    auto services = this->services();
    services.mediaLoader = std::make_shared<ContainerMediaLoader>();
    const std::string outside = (folder / "outside.png").string();
    // A real file outside the container, so a loader that followed the path would find it.
    std::ofstream(outside) << "not for the player";

    base::ScopedLogCapture log;
    auto m = PlaybackManager::make(
        model::Composition::make(realContainer, nullptr,
                                 showRecord({{"s1",
                                              {{"a", pictureLayer(outside, "Absolute")},
                                               {"b", pictureLayer("../outside.png", "Up")},
                                               {"c", pictureLayer("..", "Dots")}}}})),
        0, services);
    queue.runUntilIdle();
    EXPECT_FALSE(m->isLoading());
    for (const auto& layer : m->loadingList()) {
        ASSERT_TRUE(layer->loadError().has_value()) << layer->identifier();
        EXPECT_EQ(layer->loadError()->kind, model::MediaLoadError::Case::noURL);
    }
    // Failures are listed by layer name, in slide order.
    EXPECT_EQ(*m->screenInfo({}).loadFailures,
              (std::vector<std::string>{"Absolute", "Up", "Dots"}));
    // Nothing was copied into the caches under that name.
    EXPECT_FALSE(fs::exists(folder / "caches" / "outside.png"));
}

}  // namespace
}  // namespace tolvane::output::testing
