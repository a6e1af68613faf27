#pragma once

#include <QObject>
#include <functional>

namespace tolvane::output {

// Tells, after the event, whenever any top-level window of the application shows or hides:
// what is on top of the player windows changed. Main thread only.
class WindowVisibilityWatch final : public QObject {
  public:
    explicit WindowVisibilityWatch(std::function<void()> changed);
    ~WindowVisibilityWatch() override;
    WindowVisibilityWatch(const WindowVisibilityWatch&) = delete;
    WindowVisibilityWatch& operator=(const WindowVisibilityWatch&) = delete;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    std::function<void()> changed_;
    bool pending_ = false;
};

}  // namespace tolvane::output
