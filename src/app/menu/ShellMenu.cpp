/*
 * Builds the program's menu actions from optional callbacks and delivers them two ways: as
 * context-menu actions on a widget's window, or, for a bare QWindow, by filtering its key presses
 * and right-clicks. The popup menu is built lazily from the same action list. The New Player
 * Window action is visible only while its predicate answers true, which is rechecked before the
 * menu opens and before each key press is matched.
 */
#include "app/menu/ShellMenu.h"

#include <QAction>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

#include "base/DisplayName.h"

namespace tolvane::app {

ShellMenu::ShellMenu(ShellMenuActions actions, QObject* parent) : QObject(parent) {
    const QString name = QString::fromUtf8(base::displayName());
    auto add = [this](const QString& text, const QKeySequence& keys,
                      std::function<void()> run) -> QAction* {
        // A missing callback leaves its action out entirely and returns nullptr, so
        // addPlayerWindowAction_ and quitAction_ may stay null.
        if (!run) {
            return nullptr;
        }
        auto* action = new QAction(text, this);
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, [run = std::move(run)] { run(); });
        actions_.push_back(action);
        return action;
    };
    add(QStringLiteral("Settings\u2026"), QKeySequence(Qt::CTRL | Qt::Key_Comma),
        std::move(actions.openSettings));
    add(QStringLiteral("Open File\u2026"), QKeySequence(Qt::CTRL | Qt::Key_O),
        std::move(actions.openFile));
    addPlayerWindowAction_ =
        add(QStringLiteral("New Player Window"), QKeySequence(Qt::CTRL | Qt::Key_N),
            std::move(actions.addPlayerWindow));
    canAddPlayerWindow_ = std::move(actions.canAddPlayerWindow);
    add(QStringLiteral("About ") + name, QKeySequence(Qt::Key_F1), std::move(actions.showAbout));
    quitAction_ = add(QStringLiteral("Quit ") + name, QKeySequence(Qt::CTRL | Qt::Key_Q),
                      std::move(actions.quit));
}

ShellMenu::~ShellMenu() {
    delete menu_;
}

// Built on first use without a parent, so the destructor deletes it.
QMenu& ShellMenu::menu() {
    if (!menu_) {
        menu_ = new QMenu;
        for (QAction* action : actions_) {
            // Quit stands apart from the rest.
            if (action == quitAction_ && action != actions_.front()) {
                menu_->addSeparator();
            }
            menu_->addAction(action);
        }
        connect(menu_, &QMenu::aboutToShow, this, [this] { updateAddPlayerWindow(); });
    }
    return *menu_;
}

void ShellMenu::updateAddPlayerWindow() {
    if (addPlayerWindowAction_) {
        // Hidden when no predicate was given as well as when it answers false.
        addPlayerWindowAction_->setVisible(canAddPlayerWindow_ && canAddPlayerWindow_());
    }
}

void ShellMenu::attach(QWidget& widget) {
    QWidget& window = *widget.window();
    for (QAction* action : actions_) {
        if (action != addPlayerWindowAction_) {
            window.addAction(action);
        }
    }
    window.setContextMenuPolicy(Qt::ActionsContextMenu);
}

void ShellMenu::attach(QWindow& window) {
    // Under QApplication shortcuts only reach widgets, so the window's own keys and clicks are
    // watched instead.
    window.installEventFilter(this);
}

bool ShellMenu::eventFilter(QObject* watched, QEvent* event) {
    auto* window = qobject_cast<QWindow*>(watched);
    if (!window) {
        return false;
    }
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::MouseButtonPress) {
        // Recorded on every key or button press, whether or not a shortcut then matches.
        lastUsedWindow_ = window;
    }
    if (event->type() == QEvent::KeyPress) {
        const QKeySequence pressed(static_cast<QKeyEvent*>(event)->keyCombination());
        // Visibility is refreshed first so the New Player Window shortcut fires only when a window
        // can be added now.
        updateAddPlayerWindow();
        for (QAction* action : actions_) {
            if (action->isVisible() &&
                action->shortcut().matches(pressed) == QKeySequence::ExactMatch) {
                action->trigger();
                return true;
            }
        }
    } else if (event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // Pops up on release of the right button at the cursor's screen position and consumes the
        // release; other buttons pass through.
        if (mouse->button() == Qt::RightButton && !actions_.empty()) {
            menu().popup(mouse->globalPosition().toPoint());
            return true;
        }
    }
    return false;
}

}  // namespace tolvane::app
