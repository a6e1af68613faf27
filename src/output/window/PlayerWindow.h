#pragma once

#include <QPointer>
#include <QScreen>
#include <QWindow>
#include <functional>
#include <memory>
#include <optional>

#include "output/window/PlayerWindowContent.h"

namespace tolvane::output {

class DisplayLink;

// One player window: a QWindow with an OpenGL surface that shows one output. In full-screen
// mode it is frameless and covers its designated screen; in windowed mode it is an ordinary
// titled window. The renderer draws into it from its own thread and GL context; the content
// (the output's view) is made when the window is. Main thread only.
class PlayerWindow final : public QWindow {
  public:
    // What the window layer hears from each of its windows.
    class Delegate {
      public:
        virtual ~Delegate() = default;
        // The user asked to close the window; false keeps it open.
        virtual bool playerWindowShouldClose(PlayerWindow& window) = 0;
        virtual void playerWindowDidClose(PlayerWindow& window) = 0;
        virtual void playerWindowFrameDidChange(PlayerWindow& window) = 0;
        virtual void playerWindowMouseDidMove(PlayerWindow& window) = 0;
        virtual void playerWindowVisibilityDidChange(PlayerWindow& window) = 0;
    };
    using DisplayLinkFactory = std::function<std::unique_ptr<DisplayLink>(PlayerWindow&)>;

    PlayerWindow(Delegate& delegate, PlayerWindowContentFactory& contents,
                 DisplayLinkFactory makeDisplayLink);
    ~PlayerWindow() override;

    PlayerWindowContent* content() const { return content_.get(); }
    std::optional<int> outputTag() const;

    // Made on first use; follows the window from screen to screen.
    DisplayLink& displayLink();

    // The screen whose frame the window covers in full-screen mode.
    QScreen* designatedScreen() const { return designatedScreen_; }
    void setDesignatedScreen(QScreen* screen) { designatedScreen_ = screen; }

    // Full-screen mode: covers the designated screen (or the union of all screens without one).
    void adjustFrameToScreen();
    // Switches between frameless full-screen and titled windowed presentation.
    void updateWindowedMode(bool windowed, const std::vector<QRect>& screenFrames);
    bool isWindowedMode() const { return windowed_; }

    // "#<output number>", and " — <player>@<base>" while a controller holds the output.
    void updateTitle(const ControllingPeers* peers);

    // Asks the window manager to bring the window back from minimised, as a taskbar does,
    // leaving its state (full screen) as it is.
    void restoreFromMinimised();

    // Closes without asking the delegate, as when the screen the window stood for went away.
    void closeWithoutAsking();

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    Delegate& delegate_;
    DisplayLinkFactory makeDisplayLink_;
    std::unique_ptr<DisplayLink> displayLink_;  // outlives the content, which observes it
    std::unique_ptr<PlayerWindowContent> content_;
    QPointer<QScreen> designatedScreen_;
    bool windowed_ = false;
    bool closingWithoutAsking_ = false;
    bool closed_ = false;
    bool primaryButtonPressed_ = false;
};

}  // namespace tolvane::output
