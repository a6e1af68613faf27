#pragma once

#include <QPointer>
#include <QRect>
#include <memory>

#include "app/menu/ShellMenu.h"
#include "app/options/ManagerScreenOptions.h"
#include "app/startup/AppDelegate.h"
#include "output/window/PlayerWindowContent.h"
#include "output/window/QtMainQueue.h"
#include "remote/RemoteControlSettings.h"

class QApplication;
class QScreen;
class QWidget;
class QWindow;

namespace tolvane::output {
class DisplayModes;
class PlaybackWindowContent;
class PlaybackWindowContentFactory;
class PlayerWindow;
class PlayerWindows;
class ScreenBrightnessDevices;
class XrandrDisplayModeBackend;
}  // namespace tolvane::output
namespace tolvane::remote {
class PlaybackServer;
}
namespace tolvane::media::ndi {
class Runtime;
}

namespace tolvane::app {

class PlaybackScreenOptionsViewController;

// The whole player: the main queue over Qt's loop, the playback server with remote control on
// the given ports, a player window per screen, the shell's start-up and shutdown, and the
// panels reached from the players' menu. Main thread only.
class PlayerApplication final : public output::ControllingPeers {
  public:
    explicit PlayerApplication(remote::RemoteControlSettings settings);
    ~PlayerApplication() override;
    PlayerApplication(const PlayerApplication&) = delete;
    PlayerApplication& operator=(const PlayerApplication&) = delete;

    // The life of the program on `application`; its exit status.
    int run(QApplication& application);

    // ControllingPeers
    std::optional<output::ControllingPeer> controllingPeer(
        const std::string& localName) const override;

  private:
    void showPlayerWindows();
    void makeMenu();
    // The player window a person works at: the one the menu or a shortcut was last used
    // from, else the focused one, else the first.
    output::PlayerWindow* frontPlayerWindow() const;
    // The output shown in `window`, when that is a player window still open.
    output::PlaybackWindowContent* playerIn(QWindow* window) const;
    void showPreferences();
    void showMediaBrowser();
    // Brings a panel up for the player in front, which it then acts on.
    void presentFor(QWidget& panel, QPointer<QWindow>& player);
    // Where a panel's player was: the screen it covered (full-screen mode), or its frame.
    struct PlayerPlace {
        bool fullScreen = false;
        QPointer<QScreen> screen;
        QRect frame;
    };
    // Follows the panel's player until it goes away.
    void watchPlayer(QWidget& panel, QPointer<QWindow>& player);
    // The panel's player went away from `place`: the panel goes on with the player window now
    // there, or closes when there is none.
    void followPlayer(QWidget& panel, QPointer<QWindow>& player, const PlayerPlace& place);
    void panelPlayerChanged();

    output::QtMainQueue mainQueue_;
    // The remote-control server's periodic reports: they leave a still output asleep.
    output::QtMainQueue reportQueue_{output::QtMainQueue::News::changesNoPicture};
    remote::RemoteControlSettings settings_;
    // The NDI runtime installed on the machine, loaded at start; none leaves NDI unavailable.
    std::unique_ptr<media::ndi::Runtime> ndiRuntime_;
    // The X server's display modes, for every output; their changes are put back at exit. The
    // program's own, so its X connection closes with it rather than after the server is gone.
    std::unique_ptr<output::XrandrDisplayModeBackend> modeBackend_;
    std::unique_ptr<output::DisplayModes> displayModes_;
    // The brightness devices of the screens, for the players' dimming. They outlive the
    // windows, so a screen a window gives up gets its brightness back before the end.
    std::unique_ptr<output::ScreenBrightnessDevices> brightness_;
    std::unique_ptr<remote::PlaybackServer> server_;
    std::unique_ptr<output::PlaybackWindowContentFactory> contents_;
    std::unique_ptr<output::PlayerWindows> windows_;
    std::unique_ptr<ShellMenu> menu_;
    std::unique_ptr<ManagerScreenOptions> screenOptions_;
    // Each panel acts on the player window it was opened for.
    QPointer<QWidget> preferences_;
    QPointer<QWindow> preferencesPlayer_;
    QPointer<PlaybackScreenOptionsViewController> screenOptionsTab_;
    QPointer<QWidget> mediaBrowser_;
    QPointer<QWindow> mediaBrowserPlayer_;
    std::unique_ptr<AppDelegate> delegate_;
};

}  // namespace tolvane::app
