/*
 * Places program-placed windows inside a screen's work area. moveInside and cascadedFrame compute
 * the rectangles. WorkAreaPlacement applies moveInside once to each watched window, at its first
 * exposure, when the window manager's frame margins are known.
 */
#include "output/window/WorkAreaPlacement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <algorithm>

namespace tolvane::output {

QRect moveInside(const QRect& frame, const QRect& area) {
    if (area.isEmpty()) {
        return frame;
    }
    QRect inside(frame.topLeft(), QSize(std::min(frame.width(), area.width()),
                                        std::min(frame.height(), area.height())));
    // QRect's right() is left + width - 1, hence the + 1: in an area spanning x 0 to 1919, a
    // 400-wide frame at x 1800 moves to x 1520.
    inside.moveLeft(std::clamp(inside.left(), area.left(), area.right() - inside.width() + 1));
    inside.moveTop(std::clamp(inside.top(), area.top(), area.bottom() - inside.height() + 1));
    return inside;
}

QRect cascadedFrame(const QRect& from, const std::vector<QPoint>& taken, const QRect& area,
                    QPoint step) {
    QRect frame = moveInside(from, area).translated(step);
    const auto fits = [&area](const QRect& candidate) {
        return area.isEmpty() || area.contains(candidate);
    };
    // Each corner taken holds the cascade up by one step at most.
    for (std::size_t tries = 0; tries <= taken.size(); ++tries) {
        if (!fits(frame)) {
            frame.moveTopLeft(area.topLeft());
        }
        if (std::find(taken.begin(), taken.end(), frame.topLeft()) == taken.end()) {
            break;
        }
        frame.translate(step);
    }
    // When the tries run out, the last step may have left the area; this brings the frame back
    // inside it.
    return moveInside(frame, area);
}

void WorkAreaPlacement::watch(QWindow& window) {
    // Only the first watch of a window installs the filter and the destroyed hook. The hook drops
    // the pointer, so a later object at the same address is not taken as pending.
    if (pending_.insert(&window).second) {
        window.installEventFilter(this);
        connect(&window, &QObject::destroyed, this,
                [this](QObject* gone) { pending_.erase(gone); });
    }
}

bool WorkAreaPlacement::eventFilter(QObject* watched, QEvent* event) {
    auto* window = qobject_cast<QWindow*>(watched);
    if (event->type() != QEvent::Expose || !window || !window->isExposed() ||
        !pending_.contains(watched)) {
        return false;
    }
    // The window is forgotten before anything else, so later exposes, such as after the person
    // moves it, leave it where it is.
    pending_.erase(watched);
    window->removeEventFilter(this);
    const QMargins margins = window->frameMargins();
    const QRect frame = window->geometry().marginsAdded(margins);
    QScreen* screen = QGuiApplication::screenAt(frame.center());
    if (!screen) {
        screen = window->screen();
    }
    if (!screen) {
        return false;
    }
    const QRect fitted = moveInside(frame, screen->availableGeometry());
    if (fitted != frame) {
        window->setGeometry(fitted.marginsRemoved(margins));
    }
    return false;
}

}  // namespace tolvane::output
