/*
 * Shared setup for the playback-manager tests. ManagerTest builds each manager over the real
 * frame-source factory, wrapped in CountingFactory so tests can count the base sources made, with
 * media brought in by FakeMediaLoader and outputs registered with CountingServer. The fixture
 * installs its manual main queue and sets its fake clock before building anything that reads them,
 * and the loader and factory both read that clock. All files live under a temporary folder named
 * for the process and the test. The constructor empties that folder, and the destructor removes it
 * once the managers are dropped and pending saves have finished.
 */
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <unistd.h>

#include "FakePlaybackDisplay.h"
#include "FolderContainer.h"
#include "base/ManualMainQueue.h"
#include "base/NotificationCenter.h"
#include "base/UserDefaults.h"
#include "media/bridges/capture/FakeCaptureBackend.h"
#include "media/container/DownloadTask.h"
#include "model/Composition.h"
#include "model/Layer.h"
#include "model/Slide.h"
#include "output/displaymode/DisplayModes.h"
#include "output/displaymode/FakeDisplayModeBackend.h"
#include "output/manager/PlaybackManager.h"
#include "output/manager/PlaybackServing.h"
#include "playback/FrameSourcePlayer.h"
#include "playback/FrameSourceSlideQueue.h"
#include "playback/MediaFrameSourceFactory.h"
#include "playback/PlaybackEnvironment.h"
#include "playback/ShowSupport.h"
#include "state/PlaybackPersistance.h"

namespace tolvane::output::testing {

namespace fs = std::filesystem;

// The program's factory, counting the base sources it makes.
class CountingFactory final : public model::FrameSourceFactory {
  public:
    explicit CountingFactory(std::shared_ptr<playback::MediaFrameSourceFactory> real)
        : real_(std::move(real)) {}

    // Total of the four counters only. Assets, compositions, player items, shared sources, shared
    // wrappers and the info source pass through without being counted.
    int sourcesMade() const { return queueSources + imageSources + blankSources + liveSources; }

    std::shared_ptr<model::MediaAsset> makeAsset(const model::MediaURL& url) override {
        return real_->makeAsset(url);
    }
    CompositionResult makeComposition(const std::shared_ptr<model::MediaAsset>& asset,
                                      const model::TimeRange& range, int count) override {
        return real_->makeComposition(asset, range, count);
    }
    std::shared_ptr<media::PlayerItem> makePlayerItem(
        const std::shared_ptr<model::MediaAsset>& asset,
        const std::optional<model::MediaKey>& key) override {
        return real_->makePlayerItem(asset, key);
    }
    Source makeQueueSource(std::shared_ptr<media::PlayerItem> item) override {
        ++queueSources;
        return real_->makeQueueSource(std::move(item));
    }
    Source makeNDISource(const std::string& name, bool low) override {
        // NDI and capture sources both count as live sources.
        ++liveSources;
        return real_->makeNDISource(name, low);
    }
    Source makeCaptureSource(const std::string& device) override {
        ++liveSources;
        return real_->makeCaptureSource(device);
    }
    std::shared_ptr<playback::SharedFrameSource> makeSharedFrameSource(Source base) override {
        return real_->makeSharedFrameSource(std::move(base));
    }
    Source makeSharedWrapper(std::shared_ptr<playback::SharedFrameSource> shared) override {
        return real_->makeSharedWrapper(std::move(shared));
    }
    ImageSource makeImageSource() override {
        ++imageSources;
        return real_->makeImageSource();
    }
    Source makeBlankSource() override {
        ++blankSources;
        return real_->makeBlankSource();
    }
    Source sharedInfoSource() override { return real_->sharedInfoSource(); }

    int queueSources = 0;
    int imageSources = 0;
    int blankSources = 0;
    int liveSources = 0;

  private:
    std::shared_ptr<playback::MediaFrameSourceFactory> real_;
};

// Brings media into the test folder, at once or on a later turn of the main queue; names in
// `failing` fail instead. Notes every call and how deep the stack was.
class FakeMediaLoader final : public MediaLoader {
  public:
    explicit FakeMediaLoader(fs::path folder) : folder_(std::move(folder)) {}

    std::shared_ptr<media::DownloadProgress> load(const std::shared_ptr<model::Layer>& layer,
                                                  const model::MediaName& name, model::LayerKind,
                                                  playback::PlaybackEnvironment&,
                                                  Completion completion) override {
        const char mark = 0;
        // The address of a local on this frame marks how deep the stack was at the call. A test
        // compares the spread of these addresses to check that retries do not nest inside one
        // another.
        stackMarks.push_back(reinterpret_cast<std::uintptr_t>(&mark));
        calls.push_back(name.rawValue);
        // Zero when no clock has been given.
        callTimes.push_back(clock ? clock->now() : 0);
        // Starts as a refused download and is replaced by the written file's URL unless the name
        // is listed in `failing`.
        model::MediaLoadResult result = model::MediaLoadError::failedDownload("refused");
        if (!failing.count(name.rawValue)) {
            const auto given = contents.find(name.rawValue);
            const bool picture = name.rawValue.ends_with(".png");
            // Every successful call writes the file again, so a test that deletes it between
            // managers still gets it on the next load. A name missing from `contents` gets the
            // built-in picture if it ends in ".png", and the bytes "medium" otherwise.
            std::ofstream(folder_ / name.rawValue, std::ios::binary)
                << (given != contents.end() ? given->second
                    : picture               ? std::string(kTinyPicture)
                                            : std::string("medium"));
            result = model::MediaURL::forFile(folder_ / name.rawValue);
        }
        // The layer, result and completion are captured by value, so delivery can run after load
        // has returned.
        auto deliver = [layer, result, completion = std::move(completion)] {
            layer->didLoadMedia(result, completion);
        };
        // Immediate delivery calls back into the layer before load returns and hands back no
        // progress object. Otherwise the result is posted to the main queue and a fresh progress
        // object is returned.
        if (atOnce) {
            deliver();
            return nullptr;
        }
        base::MainQueue::shared().post(std::move(deliver));
        return std::make_shared<media::DownloadProgress>();
    }

    bool atOnce = true;
    std::set<std::string> failing;
    // What a medium's file holds when it arrives; a picture by default for a ".png" name.
    std::map<std::string, std::string> contents;
    std::vector<std::string> calls;
    // The fake time of each call.
    std::vector<double> callTimes;
    const base::Clock* clock = nullptr;
    std::vector<std::uintptr_t> stackMarks;

  private:
    fs::path folder_;
};

// Stands in for the current playback server. It counts state-change notices, keeps the registered
// outputs keyed by local name, and records the names whose state arrived locally rather than from
// a remote.
class CountingServer final : public PlaybackServing {
  public:
    void playbackStateDidChange() override { ++refreshes; }
    // Smallest non-negative tag that no registered output uses; for example, outputs tagged 0 and
    // 2 give 1, and no outputs give 0.
    int lowestFreeTag() const override {
        int tag = 0;
        while (std::any_of(outputs.begin(), outputs.end(),
                           [&](const auto& o) { return o->tag() == tag; })) {
            ++tag;
        }
        return tag;
    }
    void registerPlaybackManager(std::shared_ptr<PlaybackOutput> output) override {
        // Registering again under the same local name replaces the earlier output instead of
        // adding a second one.
        removePlaybackManager(output->localName());
        outputs.push_back(std::move(output));
    }
    void removePlaybackManager(const std::string& localName) override {
        std::erase_if(outputs, [&](const auto& o) { return o->localName() == localName; });
    }
    void receiveState(const state::GScreenState&, const std::string& localName,
                      bool fromRemote) override {
        if (!fromRemote) {
            resumed.push_back(localName);
        }
    }
    // `node` lets a test decide whether a node is present, while subscribers and controller links
    // are always reported absent.
    bool hasNode() const override { return node; }
    bool hasSubscribers() const override { return false; }
    ControllerLinks controllerLinks() const override { return {}; }

    std::vector<std::string> names() const {
        std::vector<std::string> result;
        for (const auto& o : outputs) {
            result.push_back(o->localName());
        }
        return result;
    }

    int refreshes = 0;
    bool node = true;
    std::vector<std::shared_ptr<PlaybackOutput>> outputs;
    std::vector<std::string> resumed;
};

using playback::testing::showRecord;
using playback::testing::SlideOutline;

// The optional name is what the manager's load-failure list reports for this layer.
inline model::LayerState pictureLayer(const std::string& media,
                                      std::optional<std::string> name = {}) {
    model::LayerState s;
    s.kind = model::LayerKind::imageFile;
    s.media = media;
    s.name = std::move(name);
    return s;
}

inline model::LayerState clipLayer(const std::string& media, const std::string& name) {
    model::LayerState s;
    s.kind = model::LayerKind::videoFile;
    s.media = media;
    s.name = name;
    return s;
}

// Whole file as a byte string; a path that cannot be opened gives an empty string.
inline std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline model::LayerState blankLayer() {
    model::LayerState s;
    s.kind = model::LayerKind::blank;
    return s;
}

// n slides "s1".."sn", each one picture "p<i>.png".
inline model::CompositionState pictureShow(int slides) {
    // For example, pictureShow(2) gives slide s1 with layer l1 showing p1.png named "picture 1",
    // and slide s2 with layer l2 showing p2.png named "picture 2".
    std::vector<SlideOutline> outline;
    for (int i = 1; i <= slides; ++i) {
        const std::string n = std::to_string(i);
        outline.push_back({"s" + n, {{"l" + n, pictureLayer("p" + n + ".png", "picture " + n)}}});
    }
    return showRecord(outline);
}

// n slides "s1".."sn" of one blank layer each.
inline model::CompositionState blankShow(int slides) {
    std::vector<SlideOutline> outline;
    for (int i = 1; i <= slides; ++i) {
        const std::string n = std::to_string(i);
        outline.push_back({"s" + n, {{"l" + n, blankLayer()}}});
    }
    return showRecord(outline);
}

// A manager on a manual main queue and fake clock, over the real frame-source tree; media,
// view, display modes, store and machine are the test's.
class ManagerTest : public ::testing::Test {
  protected:
    // Order matters here. The queue is installed and its clock set to 100 before any component
    // that takes the queue or clock is built. The folder is emptied before use so files left by an
    // earlier run with the same process id and test name do not leak in.
    ManagerTest() {
        base::MainQueue::install(&queue);
        queue.clock().set(100);
        // Joining the process id and the test name keeps separate test processes, and separate
        // tests, from sharing files.
        folder = fs::temp_directory_path() /
                 ("tolvane-manager-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder / "media");
        container = std::make_shared<FolderContainer>(folder / "media");
        playback::MediaFrameSourceFactory::Options options;
        options.player.clock = &queue.clock();
        options.player.synchronousDecoding = true;
        options.center = &base::NotificationCenter::defaultCenter();
        options.captureBackend = &captureDevices;
        factory = std::make_shared<CountingFactory>(
            std::make_shared<playback::MediaFrameSourceFactory>(options));
        loader = std::make_shared<FakeMediaLoader>(folder / "media");
        loader->clock = &queue.clock();

        base::UserDefaults::Options d;
        d.folder = folder / "config";
        d.mainQueue = &queue;
        d.watchForOutsideChanges = false;
        defaults = std::make_unique<base::UserDefaults>(d);
        // Auto-resume is registered as enabled; a test can still set the key itself.
        defaults->registerDefaults({{"autoResumeEnabled", true}});
        environment = std::make_unique<playback::PlaybackEnvironment>(
            playback::PlaybackEnvironment::Options{defaults.get(), nullptr});
        state::PlaybackPersistance::Options p;
        p.directory = folder / "PlaybackState";
        p.mainQueue = &queue;
        p.defaults = defaults.get();
        store = std::make_unique<state::PlaybackPersistance>(p);

        FakeDisplayModeBackend::Screen hdmi;
        // One HDMI screen with three modes, two of them at 1920x1080 with different refresh rates.
        // The 60 Hz 1080 mode, id 1, is current.
        hdmi.modes = {
            {1, mode(1920, 1080, 60)}, {2, mode(1280, 720, 60)}, {3, mode(1920, 1080, 50)}};
        hdmi.currentId = 1;
        modeBackend.screens["HDMI-1"] = hdmi;
        displayModes = std::make_unique<DisplayModes>(modeBackend);

        display = std::make_shared<FakePlaybackDisplay>();
        // Managers reach the server through this global. The destructor clears it.
        PlaybackServing::setCurrent(&server);
    }
    // Managers are released first, then the queue is drained so the work they posted runs while
    // the queue is still installed. Pending saves finish before the store is destroyed. Only after
    // that are the global server and queue uninstalled and the folder deleted, with errors
    // ignored.
    ~ManagerTest() override {
        managers.clear();
        queue.runUntilIdle();
        store->waitForSaveQueue();
        store.reset();
        PlaybackServing::setCurrent(nullptr);
        base::MainQueue::install(nullptr);
        std::error_code ec;
        fs::remove_all(folder, ec);
    }

    // Logical width and height equal the pixel size, which gives a scale of one.
    static state::DisplayMode mode(std::int64_t w, std::int64_t h, double hz) {
        state::DisplayMode m;
        m.pixelWidth = w;
        m.pixelHeight = h;
        m.refreshRate = hz;
        m.width = w;
        m.height = h;
        return m;
    }

    // A fresh set of services for each manager, wired to this fixture's fakes. Each cache clean is
    // recorded in `cleans` as the pair (notify, includingPersistent).
    PlaybackManagerServices services() {
        PlaybackManagerServices s;
        s.frameSources = {factory, &base::NotificationCenter::defaultCenter(), &queue,
                          &queue.clock()};
        s.mediaLoader = loader;
        s.environment = environment.get();
        s.persistence = store.get();
        s.displayModes = displayModes.get();
        s.cleanCaches = [this](bool notify, bool includingPersistent) {
            cleans.emplace_back(notify, includingPersistent);
        };
        // Every manager shares the one folder container.
        s.processMediaContainer = [this] { return container; };
        s.report.computerName = [] { return std::string("Stage Left"); };
        s.report.battery = [] { return std::optional<state::GBatteryState>(); };
        s.report.thermalState = [] { return std::int64_t{0}; };
        s.report.videoInputs = [] { return std::vector<std::string>{}; };
        s.report.shortVersion = "1.2";
        s.report.buildVersion = "345";
        return s;
    }

    std::shared_ptr<model::Composition> show(const model::CompositionState& record) {
        return model::Composition::make(container, nullptr, record);
    }

    // Managers are kept in `managers` until teardown, so a test may drop its own pointer without
    // ending the manager.
    std::shared_ptr<PlaybackManager> makeManager(const model::CompositionState& record = {},
                                                 int tag = 0) {
        auto m = PlaybackManager::make(show(record), tag, services());
        managers.push_back(m);
        return m;
    }

    // Turns the main queue while a worker prepares a show; false when `done` did not come about
    // within a bound far beyond what a loaded machine takes.
    bool turnUntil(const std::function<bool()>& done) {
        // The deadline uses the steady clock, not the fake one, because the worker thread runs in
        // real time.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            // Runs whatever is already posted, then sleeps briefly so the worker can make progress
            // without the loop spinning.
            queue.runPending();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Once `done` holds, drains whatever the last turns posted.
        queue.runUntilIdle();
        return true;
    }

    // Empty string when the root source has no base queue or the queue has no slide.
    std::string currentSlideID(const PlaybackManager& m) const {
        const auto& queue = m.compositionFrameSource()->base();
        return queue && queue->slide() ? queue->slide()->identifier() : std::string();
    }

    // Declared first so it is built before, and destroyed after, the members that take its clock.
    base::ManualMainQueue queue;
    fs::path folder;
    media::capture::FakeCaptureBackend captureDevices;
    std::shared_ptr<FolderContainer> container;
    std::shared_ptr<CountingFactory> factory;
    std::shared_ptr<FakeMediaLoader> loader;
    std::unique_ptr<base::UserDefaults> defaults;
    std::unique_ptr<playback::PlaybackEnvironment> environment;
    std::unique_ptr<state::PlaybackPersistance> store;
    FakeDisplayModeBackend modeBackend;
    std::unique_ptr<DisplayModes> displayModes;
    std::shared_ptr<FakePlaybackDisplay> display;
    CountingServer server;
    // One entry per cleanCaches call, in call order.
    std::vector<std::pair<bool, bool>> cleans;
    std::vector<std::shared_ptr<PlaybackManager>> managers;
};

}  // namespace tolvane::output::testing
