#pragma once

#include <QObject>
#include <QPointer>
#include <QWindow>

#include <functional>
#include <vector>

class QAction;
class QMenu;
class QWidget;

namespace tolvane::app {

// What the shell menu's items do; an item whose action is empty is left out.
struct ShellMenuActions {
    std::function<void()> openSettings;  // Ctrl+,
    std::function<void()> openFile;      // Ctrl+O
    // Windowed mode's movable player windows: another one. Player windows only, and only while
    // `canAddPlayerWindow` answers true (checked as the menu opens or the key is pressed).
    std::function<void()> addPlayerWindow;  // Ctrl+N
    std::function<bool()> canAddPlayerWindow;
    std::function<void()> showAbout;  // F1
    std::function<void()> quit;       // Ctrl+Q
};

// The menu that player windows and panels show on a right click, with the usual shortcuts.
// The same actions serve every window it is attached to. Main thread only.
class ShellMenu : public QObject {
  public:
    explicit ShellMenu(ShellMenuActions actions, QObject* parent = nullptr);
    ~ShellMenu() override;

    // Items in menu order.
    const std::vector<QAction*>& actions() const { return actions_; }
    QMenu& menu();

    // The widget's window answers the shortcuts and shows the menu on a right click (without
    // the player windows' own items).
    void attach(QWidget& widget);
    // For plain windows (the players): the shortcuts work while the window has the keyboard,
    // and a right click shows the menu.
    void attach(QWindow& window);

    // The attached plain window that last had a key pressed or a button clicked on it (the one
    // a shortcut or the menu was used from); none once it is gone.
    QWindow* lastUsedWindow() const { return lastUsedWindow_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void updateAddPlayerWindow();

    std::vector<QAction*> actions_;
    std::function<bool()> canAddPlayerWindow_;
    QAction* addPlayerWindowAction_ = nullptr;
    QAction* quitAction_ = nullptr;
    QMenu* menu_ = nullptr;
    QPointer<QWindow> lastUsedWindow_;
};

}  // namespace tolvane::app
