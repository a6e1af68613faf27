/*
 * Builds the whole-path fixture. startDisplay brings up Xvfb, the Qt application, the main queue
 * and a per-test folder, with its defaults, store and frame-source factory. openWindows then gives
 * each window a controller whose managers use those services, so it must come after startDisplay.
 * WholePathContainer serves named stills from memory instead of decoding the placeholder files
 * that addStill writes. The destructor takes down the windows first and the services after them.
 */
#include "output/wholepath/WholePathFixture.h"

#include <unistd.h>

#include <QElapsedTimer>
#include <QPixmap>
#include <QScreen>
#include <cstring>
#include <fstream>

#include "base/MainQueue.h"
#include "media/container/ImageMedia.h"
#include "output/render/SceneTestSupport.h"
#include "playback/MediaFrameSourceFactory.h"
#include "playback/PlaybackEnvironment.h"

namespace tolvane::output::testing {

namespace fs = std::filesystem;

WholePathContainer::WholePathContainer(fs::path folder, std::map<std::string, QImage>& stills)
    : path_(folder), folder_(std::move(folder)), stills_(stills) {}

std::shared_ptr<model::MediaContainerServices> WholePathContainer::makeContainer(
    model::MediaCachePolicy) const {
    // The copy holds the same stills map by reference, so stills added after it is made are still
    // found.
    return std::make_shared<WholePathContainer>(path_, stills_);
}

void WholePathContainer::requestImageMedia(const model::MediaName& name,
                                           ImageCompletion completion) {
    std::shared_ptr<media::ImageMedia> media;
    // A name that is not a still yields a null media, which is still delivered through the main
    // queue.
    if (const auto found = stills_.find(name.rawValue); found != stills_.end()) {
        // The conversion gives four bytes per pixel in R, G, B, A order to match rgba8; a
        // 160-pixel width gives 640 bytes per row.
        const QImage picture = found->second.convertToFormat(QImage::Format_RGBA8888);
        auto buffer =
            image::PixelBuffer::make(picture.width(), picture.height(), image::PixelFormat::rgba8);
        buffer->opaque = true;
        // Rows are copied one at a time to the packed offset y*width*4, each read through
        // constScanLine rather than assuming the QImage's rows lie end to end.
        for (int y = 0; y < picture.height(); ++y) {
            std::memcpy(&buffer->bytes[static_cast<std::size_t>(y) * picture.width() * 4],
                        picture.constScanLine(y), static_cast<std::size_t>(picture.width()) * 4);
        }
        media = std::make_shared<media::ImageMedia>(std::move(buffer));
    }
    // The completion is posted rather than called, so it never runs inside the caller's own
    // request.
    base::MainQueue::shared().post(
        [completion = std::move(completion), media = std::move(media)] { completion(media); });
}

// The windows, their content factory and the brightness devices go first, while the main queue and
// store they may use still exist.
WholePathTest::~WholePathTest() {
    windows.reset();
    contents.reset();
    brightness.reset();
    if (mainQueue) {
        // Work the windows left behind runs before the services it may touch go.
        runUntil([] { return false; }, 0.1);
    }
    // Pending saves finish before the store and the folder it writes into are removed.
    if (store) {
        store->waitForSaveQueue();
    }
    store.reset();
    // The global hooks are cleared before the queue and the server they point at are destroyed.
    PlaybackServing::setCurrent(nullptr);
    base::MainQueue::install(nullptr);
    mainQueue.reset();
    application.reset();
    server.reset();
    std::error_code ec;
    // An empty folder means startDisplay stopped before creating it, so there is nothing to
    // remove.
    if (!folder.empty()) {
        fs::remove_all(folder, ec);
    }
}

bool WholePathTest::startDisplay(const std::string& screen, bool twoMonitors) {
    server = std::make_unique<XvfbServer>(screen);
    // An empty display name means Xvfb did not start; error() gives the reason.
    if (server->displayName().empty()) {
        ADD_FAILURE() << server->error();
        return false;
    }
    if (twoMonitors && !server->setUpTwoMonitors()) {
        ADD_FAILURE() << "the monitors could not be set up";
        return false;
    }
    ::setenv("DISPLAY", server->displayName().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ::unsetenv("QT_XCB_GL_INTEGRATION");
    // Qt looks for a session bus; a test must not talk to the bus of the machine it runs on.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    keepSoftwareGlDriverLoaded();
    application = std::make_unique<QGuiApplication>(argc_, argv_);
    mainQueue = std::make_unique<QtMainQueue>();
    // Installed globally, so anything posting through base::MainQueue::shared(), such as
    // requestImageMedia, runs on this queue.
    base::MainQueue::install(mainQueue.get());

    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // Named by process id and test name, for example tolvane-wholepath-4321-AnOutput…; it is
    // emptied first so leftovers from an earlier run with the same pid cannot leak in.
    folder = fs::temp_directory_path() / ("tolvane-wholepath-" + std::to_string(::getpid()) + "-" +
                                          (test ? test->name() : "run"));
    fs::remove_all(folder);
    fs::create_directories(folder / "media");
    container = std::make_shared<WholePathContainer>(folder / "media", stills);
    playback::MediaFrameSourceFactory::Options options;
    options.player.clock = &base::MonotonicClock::shared();
    options.center = &base::NotificationCenter::defaultCenter();
    options.captureBackend = &captureDevices;
    factory = std::make_shared<playback::MediaFrameSourceFactory>(options);
    loader = std::make_shared<FolderMediaLoader>(folder / "media");

    base::UserDefaults::Options d;
    d.folder = folder / "config";
    d.mainQueue = mainQueue.get();
    d.watchForOutsideChanges = false;
    defaults = std::make_unique<base::UserDefaults>(d);
    environment = std::make_unique<playback::PlaybackEnvironment>(
        playback::PlaybackEnvironment::Options{defaults.get(), nullptr});
    state::PlaybackPersistance::Options p;
    p.directory = folder / "PlaybackState";
    p.mainQueue = mainQueue.get();
    p.defaults = defaults.get();
    store = std::make_unique<state::PlaybackPersistance>(p);
    displayModes = std::make_unique<DisplayModes>(modeBackend);
    // Without a node there is no identification text over the pictures.
    playbackServer.node = false;
    PlaybackServing::setCurrent(&playbackServer);
    return true;
}

PlaybackManagerServices WholePathTest::managerServices() {
    PlaybackManagerServices s;
    s.frameSources = {factory, &base::NotificationCenter::defaultCenter(), mainQueue.get(),
                      &base::MonotonicClock::shared()};
    s.mediaLoader = loader;
    s.environment = environment.get();
    s.persistence = store.get();
    s.displayModes = displayModes.get();
    // Cache cleaning does nothing, and the report fields are fixed values, so status reports are
    // predictable.
    s.cleanCaches = [](bool, bool) {};
    s.processMediaContainer = [this] { return container; };
    s.report.computerName = [] { return std::string("Stage Left"); };
    s.report.battery = [] { return std::optional<state::GBatteryState>(); };
    s.report.thermalState = [] { return std::int64_t{0}; };
    s.report.videoInputs = [] { return std::vector<std::string>{}; };
    s.report.shortVersion = "1.2";
    s.report.buildVersion = "345";
    return s;
}

bool WholePathTest::openWindows() {
    contents = std::make_unique<PlaybackWindowContentFactory>(
        [this](PlayerWindow& window) {
            PlaybackViewController::Services s;
            s.clock = &base::MonotonicClock::shared();
            // The screen is looked up on each call, so a window moved to another screen reports
            // the new name, and nullopt while it has no screen.
            s.screen = [&window]() -> std::optional<ScreenName> {
                if (QScreen* screen = window.screen()) {
                    return screen->name().toStdString();
                }
                return std::nullopt;
            };
            s.windowedPlayerMode = [] { return false; };
            // Each call makes a fresh, empty composition over the test's container, tagged with
            // whatever tag the controller passes.
            s.makeManager = [this](int tag) {
                return PlaybackManager::make(model::Composition::make(container, nullptr, {}), tag,
                                             managerServices());
            };
            s.server = &playbackServer;
            s.store = store.get();
            s.defaults = defaults.get();
            s.environment = environment.get();
            s.mediaContainer = [this] { return container; };
            // Null unless the test gave brightness devices before calling openWindows.
            s.brightness = brightness.get();
            return s;
        },
        SceneView::Options{.presentedLogCapacity = 4000});
    windows = std::make_unique<PlayerWindows>(PlayerWindows::Dependencies{
        *defaults, *contents, *mainQueue, nullptr, nullptr, [] {}, {}, {}});
    windows->showPlayerWindows();
    // Ready only when every window is exposed and has a PlaybackWindowContent with a manager; an
    // empty window list never counts as ready.
    return runUntil([&] {
        for (PlayerWindow* window : windows->playerWindows()) {
            auto* c = dynamic_cast<PlaybackWindowContent*>(window->content());
            if (!window->isExposed() || !c || !c->controller().playbackManager()) {
                return false;
            }
        }
        return !windows->playerWindows().empty();
    });
}

PlaybackWindowContent& WholePathTest::content(std::size_t window) const {
    // at() throws for an index past the last window, and the reference dynamic_cast throws
    // std::bad_cast if the content is of another type.
    return dynamic_cast<PlaybackWindowContent&>(*windows->playerWindows().at(window)->content());
}

PlaybackManager& WholePathTest::manager(std::size_t window) const {
    return *content(window).controller().playbackManager();
}

void WholePathTest::addStill(const std::string& name, const QImage& picture) {
    stills[name] = picture;
    // Only the file's presence under the name matters; the picture served comes from stills.
    std::ofstream(folder / "media" / name) << "still";
}

void WholePathTest::addMedium(const std::string& name, const fs::path& file) {
    // The target is made absolute because a relative target would resolve from the media folder,
    // not from the working directory.
    fs::create_symlink(fs::absolute(file), folder / "media" / name);
}

model::LayerState mediaLayer(model::LayerKind kind, const std::string& media) {
    model::LayerState s;
    s.kind = kind;
    s.media = media;
    s.name = media;
    return s;
}

QImage quadrantsPicture(QSize size) {
    QImage picture(size, QImage::Format_RGB32);
    const int w = size.width(), h = size.height();
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // With odd sizes the middle column goes right and the middle row goes below; for w=5,
            // columns 0–1 are left and 2–4 are right.
            const bool right = x >= w / 2, top = y < h / 2;
            picture.setPixel(x, y,
                             top ? (right ? qRgb(0, 255, 0) : qRgb(255, 0, 0))
                                 : (right ? qRgb(255, 255, 255) : qRgb(0, 0, 255)));
        }
    }
    return picture;
}

}  // namespace tolvane::output::testing
