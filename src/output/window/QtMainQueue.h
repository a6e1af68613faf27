#pragma once

#include <QObject>
#include <QPointer>

#include "base/MainQueue.h"

namespace tolvane::output {

// The main queue over the Qt event loop of the thread that makes it (the GUI thread). Work
// posted after the queue is gone is dropped.
class QtMainQueue final : public base::MainQueue {
  public:
    QtMainQueue();
    ~QtMainQueue() override;

    void post(Work work) override;
    void postAfter(double seconds, Work work) override;
    bool isMainThread() const override;

    // The object the queue's work is posted to.
    QObject* context() const { return context_; }

  private:
    QObject* context_;
};

}  // namespace tolvane::output
