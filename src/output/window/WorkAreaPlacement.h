#pragma once

#include <QObject>
#include <QRect>
#include <set>
#include <vector>

class QWindow;

namespace tolvane::output {

// `frame` moved, and shrunk where it is larger, so that it lies inside `area`.
QRect moveInside(const QRect& frame, const QRect& area);

// Where a window added after `from` goes, the size of `from` (shrunk to fit): set off from it
// by `step`, and on by further steps while a window already has its top-left corner there,
// starting again from the top-left corner of `area` where it would leave `area`.
QRect cascadedFrame(const QRect& from, const std::vector<QPoint>& taken, const QRect& area,
                    QPoint step);

// Keeps the movable windows the program places (windowed mode) inside the work area of their
// screen together with the frame a window manager puts around them, so that a title bar is
// never left above the screen or under a panel. The frame is known only once the window
// manager has taken the window, so the place is checked when the window is first exposed.
// Windows the person moves later are left where they put them. Main thread only.
class WorkAreaPlacement final : public QObject {
  public:
    // `window` is about to be shown where the program put it.
    void watch(QWindow& window);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    std::set<QObject*> pending_;
};

}  // namespace tolvane::output
