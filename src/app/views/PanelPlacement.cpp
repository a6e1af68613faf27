#include "app/views/PanelPlacement.h"

#include <QGuiApplication>
#include <QKeySequence>
#include <QScreen>
#include <QShortcut>
#include <QWidget>
#include <QWindow>

namespace tolvane::app {

namespace {

// Without a window manager there is no close button: the keys are the way out. Made once per
// window (a second pair would make the keys ambiguous, and do nothing), and on the window
// alone, not on the views it holds.
void closeWithKeys(QWidget& window) {
    const QString name = QStringLiteral("closesPanel");
    if (window.findChild<QShortcut*>(name, Qt::FindDirectChildrenOnly)) {
        return;
    }
    for (const QKeySequence& keys :
         {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        // Shortcuts rather than actions, so that they stay out of the panel's context menu.
        auto* shortcut = new QShortcut(keys, &window, &window, &QWidget::close);
        shortcut->setObjectName(name);
    }
}

void placeCentred(QWidget& panel, const QRect& area) {
    if (!panel.testAttribute(Qt::WA_Resized)) {
        panel.adjustSize();
    }
    // (A panel that belongs to another is on that one's screen already.)
    if (QScreen* screen = QGuiApplication::screenAt(area.center());
        screen && !panel.parentWidget()) {
        panel.setScreen(screen);
    }
    QRect frame(QPoint(), panel.size());
    frame.moveCenter(area.center());
    panel.move(frame.topLeft());
}

}  // namespace

void centrePanel(QWidget& panel, const QRect& area) {
    if (!panel.isVisible()) {
        placeCentred(panel, area);
    }
}

void presentPanel(QWidget& panel, QWindow* over, const QRect& area) {
    const QWindow* shownOver = panel.isVisible() && panel.windowHandle()
                                   ? panel.windowHandle()->transientParent()
                                   : nullptr;
    // Open for another window (another screen's player): it moves to the one it is asked
    // from. Minimised: it comes back. X tells a window manager whose transient a window is only
    // as it is mapped, and the window it was kept in front of may have been mapped anew
    // meanwhile (a player a window manager minimised along with the panel), so either way the
    // panel is mapped anew. A panel whose window was put away under it (the player windows put
    // away what a window manager minimised along with them) is hidden as a whole too, or it
    // would not show again.
    if ((panel.isVisible() && ((over && shownOver != over) || panel.isMinimized())) ||
        (!panel.isVisible() && !panel.isHidden())) {
        panel.hide();
    }
    if (panel.isMinimized()) {
        panel.setWindowState(panel.windowState() & ~Qt::WindowMinimized);
    }
    if (!panel.isVisible()) {
        // X window managers keep only dialogs (and sheets) in front of their window.
        if (over && panel.windowType() == Qt::Window) {
            panel.setWindowFlags((panel.windowFlags() & ~Qt::WindowType_Mask) | Qt::Dialog);
        }
        if (!area.isNull()) {
            placeCentred(panel, area);
        } else if (over) {
            placeCentred(panel, over->geometry());
        }
        closeWithKeys(panel);
        if (over) {
            panel.winId();  // the panel's own window, to name `over` as its transient parent
            if (QWindow* window = panel.windowHandle(); window && window != over) {
                window->setTransientParent(over);
            }
        }
    }
    panel.show();
    panel.raise();
    panel.activateWindow();
}

}  // namespace tolvane::app
