#pragma once

#include <QRect>

class QWidget;
class QWindow;

namespace tolvane::app {

// Puts a panel that is not on screen with its centre on `area`'s centre (and on the screen that
// holds it); a panel already shown keeps its place.
void centrePanel(QWidget& panel, const QRect& area);

// Brings a panel up for the person at `over` (a player window or another panel; none: no
// window in particular). A panel not on screen, or open for another window than `over`, is
// first centred on `area`, or on `over` when no area is given, and is made the transient of
// `over`, which window managers keep in front of it even when `over` is full-screen. Then the
// panel is restored when minimised, shown, raised and given the keyboard, also when it was
// already open. Escape and Ctrl+W close it.
void presentPanel(QWidget& panel, QWindow* over, const QRect& area = {});

}  // namespace tolvane::app
