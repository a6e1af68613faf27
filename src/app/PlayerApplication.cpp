#include "app/PlayerApplication.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWindow>

#include "app/browser/MediaExplorerViewController.h"
#include "app/options/PlaybackScreenOptionsViewController.h"
#include "app/panels/AboutViewController.h"
#include "app/panels/MoreViewController.h"
#include "app/panels/PlaybackTabBarController.h"
#include "app/startup/ProgramSound.h"
#include "app/startup/SecondCopyAlert.h"
#include "app/startup/ShellHooks.h"
#include "app/views/DarkViewController.h"
#include "base/UserDefaults.h"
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
      modeBackend_(std::make_unique<output::XrandrDisplayModeBackend>()),
      displayModes_(std::make_unique<output::DisplayModes>(*modeBackend_)),
      brightness_(output::ScreenBrightnessDevices::system(
          [backend = modeBackend_.get()](const output::ScreenName& screen) {
              return backend->identity(screen);
          },
          mainQueue_)) {
    base::MainQueue::install(&mainQueue_);
    // Media named without an address come from the controller that subscribed.
    playback::PlaybackEnvironment::shared().installAsMediaEnvironment();
}

PlayerApplication::~PlayerApplication() {
    // Windows (and their outputs) go before the server that holds the outputs by name.
    windows_.reset();
    contents_.reset();
    server_.reset();
    ProgramSound::stopShared();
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
        settings_.nodeConfig());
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
    output::PlayerWindows::Dependencies dependencies{
        base::UserDefaults::standard(), *contents_, mainQueue_, this, nullptr, {}, {}};
    windows_ = std::make_unique<output::PlayerWindows>(std::move(dependencies));
    windows_->showPlayerWindows();
    attachMenu();
}

void PlayerApplication::attachMenu() {
    ShellMenuActions actions;
    actions.openSettings = [this] { showPreferences(); };
    actions.openFile = [this] { showMediaBrowser(); };
    actions.showAbout = [] { showAboutWindow(); };
    actions.quit = [] { QCoreApplication::quit(); };
    menu_ = std::make_unique<ShellMenu>(std::move(actions));
    for (output::PlayerWindow* window : windows_->playerWindows()) {
        menu_->attach(*window);
    }
}

output::PlaybackWindowContent* PlayerApplication::frontPlayer() const {
    if (!windows_) {
        return nullptr;
    }
    output::PlayerWindow* front = nullptr;
    for (output::PlayerWindow* window : windows_->playerWindows()) {
        if (!front || window == QGuiApplication::focusWindow()) {
            front = window;
        }
    }
    return front ? dynamic_cast<output::PlaybackWindowContent*>(front->content()) : nullptr;
}

void PlayerApplication::showPreferences() {
    if (!preferences_) {
        auto* tabs = new PlaybackTabBarController();
        tabs->setAttribute(Qt::WA_DeleteOnClose);
        tabs->addTab(new MoreViewController(), QStringLiteral("Settings"));
        PlaybackScreenOptionsViewController::Options options;
        options.player = [this]() -> PlayerScreenOptions* {
            auto* player = frontPlayer();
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
        tabs->addTab(new PlaybackScreenOptionsViewController(std::move(options)),
                     QStringLiteral("Screen"));
        tabs->viewDidLoad();
        makePanelWindow(*tabs);
        preferences_ = tabs;
        menu_->attach(*tabs);
    }
    preferences_->show();
    preferences_->raise();
}

void PlayerApplication::showMediaBrowser() {
    if (!mediaBrowser_) {
        MediaExplorerViewController::Options options;
        options.playbackController = [this]() -> output::PlaybackController* {
            return frontPlayer();
        };
        auto* browser = new MediaExplorerViewController(std::move(options));
        browser->setAttribute(Qt::WA_DeleteOnClose);
        makePanelWindow(*browser);
        mediaBrowser_ = browser;
        menu_->attach(*browser);
    }
    mediaBrowser_->show();
    mediaBrowser_->raise();
}

}  // namespace tolvane::app
