#pragma once

#include <QPointer>
#include <QWidget>

namespace tolvane::app {

// A view that takes no mouse events of its own: with a destination, every mouse event over it
// (its children included) goes to the destination; without one, clicks pass through to
// whatever lies behind it.
class HitForwardingView : public QWidget {
  public:
    explicit HitForwardingView(QWidget* parent = nullptr);

    QWidget* hitDestination() const { return hitDestination_; }
    void setHitDestination(QWidget* destination);

  protected:
    bool event(QEvent* event) override;

  private:
    QPointer<QWidget> hitDestination_;
};

}  // namespace tolvane::app
