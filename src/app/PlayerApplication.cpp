#include "app/PlayerApplication.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <memory>

#include "app/browser/MediaExplorerViewController.h"
#include "app/options/PlaybackScreenOptionsViewController.h"
#include "app/panels/AboutViewController.h"
#include "app/panels/MoreViewController.h"
#include "app/panels/PlaybackTabBarController.h"
#include "app/startup/ProgramSound.h"
#include "app/startup/SecondCopyAlert.h"
#include "app/startup/ShellHooks.h"
#include "app/startup/Website.h"
#include "app/views/DarkViewController.h"
#include "app/views/PanelPlacement.h"
#include "base/UserDefaults.h"
#include "media/bridges/ndi/KWNDIReceiverKeepAlive.h"
#include "media/bridges/ndi/NdiRuntimeLoader.h"
#include "media/container/MediaContainer.h"
#include "model/Composition.h"
#include "output/brightness/ScreenBrightnessDevices.h"
#include "output/displaymode/DisplayModes.h"
#include "output/displaymode/XrandrDisplayModeBackend.h"
#include "output/manager/PlaybackManager.h"
#include "output/view/PlaybackWindowContent.h"
#include "output/window/PlayerWindow.h"
#include "output/window/PlayerWindows.h"
#include "playback/MediaFrameSourceFactory.h"
#include "playback/PlaybackEnvironment.h"
#include "remote/PlaybackServer.h"

namespace tolvane::app {

namespace {

// Every output's media, with their sound going to the program's sound server.
const std::shared_ptr<model::FrameSourceFactory>& frameSourceFactory() {
    static const std::shared_ptr<model::FrameSourceFactory> factory = [] {
        playback::MediaFrameSourceFactory::Options options;
        options.mixer = &ProgramSound::shared().mixer();
        options.player.mixer = options.mixer;
        return std::make_shared<playback::MediaFrameSourceFactory>(std::move(options));
    }();
    return factory;
}

std::shared_ptr<output::PlaybackManager> makeManager(int tag, output::DisplayModes& displayModes) {
    output::PlaybackManagerServices services;
    services.displayModes = &displayModes;
    services.frameSources.factory = frameSourceFactory();
    auto container =
        std::shared_ptr<model::MediaContainerServices>(media::MediaContainer::shared());
    return output::PlaybackManager::make(
        model::Composition::make(std::move(container), nullptr, model::CompositionState{}), tag,
        std::move(services));
}

}  // namespace

PlayerApplication::PlayerApplication(remote::RemoteControlSettings settings)
    : settings_(std::move(settings)),
      ndiRuntime_(media::ndi::loadNdiRuntime(media::ndi::NdiRuntimeSearch::fromEnvironment())),
      modeBackend_(std::make_unique<output::XrandrDisplayModeBackend>()),
      displayModes_(std::make_unique<output::DisplayModes>(*modeBackend_)),
      brightness_(output::ScreenBrightnessDevices::system(
          [backend = modeBackend_.get()](const output::ScreenName& screen) {
              return backend->identity(screen);
          },
          mainQueue_)) {
    base::MainQueue::install(&mainQueue_);
    media::ndi::installRuntime(ndiRuntime_.get());
    // Media named without an address come from the controller that subscribed.
    playback::PlaybackEnvironment::shared().installAsMediaEnvironment();
}

PlayerApplication::~PlayerApplication() {
    setApplicationHider({});
    // The panels act on this program's players, and follow them as they go.
    delete preferences_;
    delete mediaBrowser_;
    // Windows (and their outputs) go before the server that holds the outputs by name.
    windows_.reset();
    contents_.reset();
    server_.reset();
    ProgramSound::stopShared();
    // The receptions of the outputs just gone end on their own queue; the runtime goes after.
    media::ndi::waitForReceiverTeardowns();
    media::ndi::installRuntime(nullptr);
    base::MainQueue::install(nullptr);
}

std::optional<output::ControllingPeer> PlayerApplication::controllingPeer(
    const std::string& localName) const {
    if (!server_) {
        return std::nullopt;
    }
    const auto& links = server_->quorlinLink();
    const auto found = links.find(localName);
    if (found == links.end()) {
        return std::nullopt;
    }
    return output::ControllingPeer{found->second.playerName, found->second.baseName};
}

int PlayerApplication::run(QApplication& application) {
    ShellHooks hooks = ShellHooks::standard();
    hooks.showPlayerWindows = [this] { showPlayerWindows(); };
    hooks.resetPlayback = [this] {
        if (server_) {
            server_->reset();
        }
    };
    hooks.reopen = [this] {
        if (windows_) {
            windows_->adjustPlayerWindows();
        }
    };
    // The room sees the desktop rather than a picture that freezes while the caches are
    // cleaned and the display modes are put back.
    hooks.hideApplication = [this] {
        if (windows_) {
            for (output::PlayerWindow* window : windows_->playerWindows()) {
                window->hide();
            }
        }
    };
    hooks.restoreDisplayModes = [this] { displayModes_->restoreChangedModes(); };
    hooks.alertSecondCopy = [] { showSecondCopyAlert(); };
    AppDelegate::Options options;
    options.hooks = std::move(hooks);
    delegate_ = std::make_unique<AppDelegate>(std::move(options));
    return delegate_->run(application);
}

void PlayerApplication::showPlayerWindows() {
    server_ = std::make_unique<remote::PlaybackServer>(
        [modes = displayModes_.get()](int tag) -> std::shared_ptr<output::PlaybackOutput> {
            return makeManager(tag, *modes);
        },
        settings_.nodeConfig(), remote::PlaybackServerServices{.reportQueue = &reportQueue_});
    // Ports another program holds leave the player without remote control, not without its
    // outputs: local playback and the resume go on, the server has logged why, the waiting
    // screens say it, and switching remote control on again tries the ports anew.
    contents_ = std::make_unique<output::PlaybackWindowContentFactory>(
        [server = server_.get(), modes = displayModes_.get(),
         brightness = brightness_.get()](output::PlayerWindow& window) {
            output::PlaybackViewController::Services services;
            services.server = server;
            services.brightness = brightness;
            services.makeManager = [modes](int tag) { return makeManager(tag, *modes); };
            // Display modes are listed and set, and brightness is set, on the output the
            // window's screen is.
            services.screen =
                [window = QPointer<QWindow>(&window)]() -> std::optional<output::ScreenName> {
                if (!window || !window->screen()) {
                    return std::nullopt;
                }
                return window->screen()->name().toStdString();
            };
            return services;
        });
    makeMenu();
    output::PlayerWindows::Dependencies dependencies{
        .defaults = base::UserDefaults::standard(),
        .contents = *contents_,
        .mainQueue = mainQueue_,
        .peers = this,
        .center = nullptr,
        .quit = {},
        .makeDisplayLink = {},
        // Every player window has the menu, also those of screens plugged in later.
        .windowDidOpen = [menu =
                              menu_.get()](output::PlayerWindow& window) { menu->attach(window); },
    };
    windows_ = std::make_unique<output::PlayerWindows>(std::move(dependencies));
    // A page opened from the program comes up in front of windowed players.
    setApplicationHider([windows = windows_.get()] {
        for (output::PlayerWindow* window : windows->playerWindows()) {
            if (window->isVisible()) {
                window->showMinimized();
            }
        }
    });
    windows_->showPlayerWindows();
}

void PlayerApplication::makeMenu() {
    ShellMenuActions actions;
    actions.openSettings = [this] { showPreferences(); };
    actions.openFile = [this] { showMediaBrowser(); };
    actions.addPlayerWindow = [this] {
        if (windows_) {
            windows_->addPlayerWindow();
        }
    };
    actions.canAddPlayerWindow = [this] { return windows_ && windows_->isWindowedMode(); };
    actions.showAbout = [this] { showAboutWindow(frontPlayerWindow()); };
    actions.quit = [] { QCoreApplication::quit(); };
    menu_ = std::make_unique<ShellMenu>(std::move(actions));
}

output::PlayerWindow* PlayerApplication::frontPlayerWindow() const {
    if (!windows_) {
        return nullptr;
    }
    const auto& windows = windows_->playerWindows();
    for (QWindow* candidate : {menu_->lastUsedWindow(), QGuiApplication::focusWindow()}) {
        const auto found = std::find(windows.begin(), windows.end(), candidate);
        if (candidate && found != windows.end()) {
            return *found;
        }
    }
    return windows.empty() ? nullptr : windows.front();
}

output::PlaybackWindowContent* PlayerApplication::playerIn(QWindow* window) const {
    if (!window || !windows_) {
        return nullptr;
    }
    const auto& windows = windows_->playerWindows();
    const auto found = std::find(windows.begin(), windows.end(), window);
    return found == windows.end()
               ? nullptr
               : dynamic_cast<output::PlaybackWindowContent*>((*found)->content());
}

void PlayerApplication::showPreferences() {
    if (!preferences_) {
        auto* tabs = new PlaybackTabBarController();
        tabs->setAttribute(Qt::WA_DeleteOnClose);
        tabs->setWindowTitle(QStringLiteral("Settings"));
        tabs->resize(480, 390);
        tabs->addTab(new MoreViewController(), QStringLiteral("Settings"));
        PlaybackScreenOptionsViewController::Options options;
        options.player = [this]() -> PlayerScreenOptions* {
            auto* player = playerIn(preferencesPlayer_);
            const auto& manager = player ? player->controller().playbackManager() : nullptr;
            if (!manager) {
                return nullptr;
            }
            screenOptions_ = std::make_unique<ManagerScreenOptions>(manager);
            return screenOptions_.get();
        };
        options.isRemoteControlled = [this] {
            return server_ && server_->hasQuorlinSubscribers() && !server_->quorlinLink().empty();
        };
        auto* screenOptions = new PlaybackScreenOptionsViewController(std::move(options));
        screenOptionsTab_ = screenOptions;
        tabs->addTab(screenOptions, QStringLiteral("Screen"));
        tabs->viewDidLoad();
        makePanelWindow(*tabs);
        preferences_ = tabs;
        menu_->attach(*tabs);
    }
    const bool wasShown = preferences_->isVisible();
    presentFor(*preferences_, preferencesPlayer_);
    // Over a full-screen player the pointer may be hidden or on another screen: it is put in
    // the middle of the panel's screen, where the panel is.
    if (!wasShown && preferencesPlayer_ && windows_ && !windows_->isWindowedMode()) {
        if (QScreen* screen = preferencesPlayer_->screen()) {
            QCursor::setPos(screen, screen->geometry().center());
        }
    }
}

void PlayerApplication::presentFor(QWidget& panel, QPointer<QWindow>& player) {
    // The panel acts on the player it was last asked for from, and moves there when it was
    // open for another.
    if (QWindow* front = frontPlayerWindow(); front || !panel.isVisible()) {
        player = front;
    }
    presentPanel(panel, player);
    watchPlayer(panel, player);
    panelPlayerChanged();
}

void PlayerApplication::watchPlayer(QWidget& panel, QPointer<QWindow>& player) {
    const QString name = QStringLiteral("playerWatch");
    delete panel.findChild<QObject*>(name, Qt::FindDirectChildrenOnly);
    auto* window = dynamic_cast<output::PlayerWindow*>(player.data());
    if (!window) {
        return;
    }
    auto* watch = new QObject(&panel);
    watch->setObjectName(name);
    // Where the player was when it went: the panel goes on with the window now there.
    auto place = std::make_shared<PlayerPlace>();
    const auto note = [window, place] {
        // A screen that went away is forgotten by the window, not here: nothing is there now.
        if (QScreen* screen = window->designatedScreen()) {
            place->screen = screen;
            place->fullScreen = true;
        }
        if (!place->fullScreen) {
            place->frame = window->geometry();
        }
    };
    note();
    QObject::connect(window, &QWindow::visibleChanged, watch, [note](bool visible) {
        if (!visible) {
            note();
        }
    });
    QObject::connect(window, &QObject::destroyed, watch, [this, &panel, &player, place] {
        // Once the screens are arranged anew.
        QTimer::singleShot(0, &panel,
                           [this, &panel, &player, place] { followPlayer(panel, player, *place); });
    });
}

void PlayerApplication::followPlayer(QWidget& panel, QPointer<QWindow>& player,
                                     const PlayerPlace& place) {
    if (player || !panel.isVisible() || !windows_) {
        return;
    }
    for (output::PlayerWindow* window : windows_->playerWindows()) {
        // A full-screen player's screen, while it is still there; a movable one's place.
        const bool there = place.fullScreen
                               ? place.screen && window->designatedScreen() == place.screen
                               : window->geometry().contains(place.frame.center());
        if (window->isVisible() && there) {
            player = window;
            presentPanel(panel, window);
            watchPlayer(panel, player);
            panelPlayerChanged();
            return;
        }
    }
    panel.close();
}

void PlayerApplication::panelPlayerChanged() {
    if (screenOptionsTab_ && screenOptionsTab_->isVisible()) {
        screenOptionsTab_->updateControls();
    }
}

void PlayerApplication::showMediaBrowser() {
    if (!mediaBrowser_) {
        MediaExplorerViewController::Options options;
        options.playbackController = [this]() -> output::PlaybackController* {
            return playerIn(mediaBrowserPlayer_);
        };
        auto* browser = new MediaExplorerViewController(std::move(options));
        browser->setAttribute(Qt::WA_DeleteOnClose);
        makePanelWindow(*browser);
        mediaBrowser_ = browser;
        menu_->attach(*browser);
    }
    presentFor(*mediaBrowser_, mediaBrowserPlayer_);
}

}  // namespace tolvane::app
