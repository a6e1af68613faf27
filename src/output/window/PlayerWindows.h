#pragma once

#include <QObject>
#include <QRect>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "base/NotificationCenter.h"
#include "output/window/PlayerWindow.h"
#include "output/window/WindowVisibilityWatch.h"
#include "output/window/WorkAreaPlacement.h"

class QScreen;

namespace tolvane::base {
class MainQueue;
class UserDefaults;
}  // namespace tolvane::base

namespace tolvane::output {

// The player's windows as a whole. In full-screen mode there is one frameless window per
// distinct usable screen, kept in step as screens come, go and change; in windowed mode
// ("WindowedPlayerMode") there are movable titled windows that the user adds, whose frames
// are kept in the user defaults and brought back at the next launch. Closing the last player
// window quits instead. Over full-screen players the cursor hides until the mouse moves.
// Needs the QGuiApplication; main thread only.
class PlayerWindows final : private PlayerWindow::Delegate {
  public:
    static constexpr std::string_view windowedModeKey = "WindowedPlayerMode";
    // Posted by the playback server when a controller takes or leaves an output.
    static constexpr std::string_view lockedStateDidChangeNotification = "lockedStateDidChange";

    struct Dependencies {
        base::UserDefaults& defaults;
        PlayerWindowContentFactory& contents;
        base::MainQueue& mainQueue;
        const ControllingPeers* peers = nullptr;
        base::NotificationCenter* center = nullptr;        // nullptr: the default centre
        std::function<void()> quit;                        // empty: quits the Qt application
        PlayerWindow::DisplayLinkFactory makeDisplayLink;  // empty: X Present or a timer
        // Told of every window made, at launch or later (a screen plugged in, windowed mode's
        // new window), before it shows; the shell gives each its menu and shortcuts.
        std::function<void(PlayerWindow&)> windowDidOpen;
    };

    explicit PlayerWindows(Dependencies dependencies);
    // Closes the windows that are left without storing anything about them.
    ~PlayerWindows() override;
    PlayerWindows(const PlayerWindows&) = delete;
    PlayerWindows& operator=(const PlayerWindows&) = delete;

    // At launch: the windows of windowed mode as they were left, or one per screen.
    void showPlayerWindows();
    // One full-screen window per distinct usable screen; windows whose output number is no
    // longer covered close. Nothing in windowed mode.
    void updatePlayerWindowsForScreens();
    // Brings every window in line with the screens and the mode.
    void adjustPlayerWindows();
    // Windowed mode: a new window cascaded from the front one. Nothing in full-screen mode.
    void addPlayerWindow();

    // The open player windows, oldest first.
    const std::vector<PlayerWindow*>& playerWindows() const { return windows_; }
    bool isWindowedMode() const;

    // The cursor rule runs only once enabled (shortly after launch, so start-up flicker does
    // not show the cursor); showPlayerWindows enables it after 200 ms.
    void setCursorHidingEnabled(bool enabled);
    void updateCursorHiding();
    bool isCursorHidden() const { return cursorHidden_; }

  private:
    PlayerWindow* makeWindow();
    // A windowed-mode window with nothing to go by: in the middle of the main screen's work
    // area.
    static QRect firstWindowFrame();
    void showWindow(PlayerWindow& window);
    std::vector<QScreen*> distinctScreens();
    std::vector<QRect> screenFrames() const;
    void scheduleAdjust();
    void watchScreen(QScreen* screen);
    void screenRemoved(QScreen* screen);
    void storeFrames();
    void updateTitles();
    void showCursor();

    bool playerWindowShouldClose(PlayerWindow& window) override;
    void playerWindowDidClose(PlayerWindow& window) override;
    void playerWindowFrameDidChange(PlayerWindow& window) override;
    void playerWindowMouseDidMove(PlayerWindow& window) override;
    void playerWindowVisibilityDidChange(PlayerWindow& window) override;

    Dependencies dependencies_;
    QObject context_;
    WorkAreaPlacement placement_;
    // A panel closing uncovers the show: the cursor hides again.
    WindowVisibilityWatch visibilityWatch_{[this] { updateCursorHiding(); }};
    std::vector<PlayerWindow*> windows_;
    std::set<const QScreen*> reportedUnusable_;
    base::ScopedObserver defaultsObserver_;
    base::ScopedObserver lockedStateObserver_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool adjustPending_ = false;
    bool keepFrames_ = true;
    bool cursorHidingEnabled_ = false;
    bool cursorHidden_ = false;
};

}  // namespace tolvane::output
