#pragma once

#include <QObject>
#include <QPointer>

#include "base/MainQueue.h"

namespace tolvane::output {

// The main queue over the Qt event loop of the thread that makes it (the GUI thread). Work
// posted after the queue is gone is dropped.
class QtMainQueue final : public base::MainQueue {
  public:
    // Whether the work given to the queue can change what an output shows. An output with a
    // still stops refreshing until the main thread is given anything that can; the refreshes
    // themselves and the periodic reports to the controllers cannot.
    enum class News { mayChangePictures, changesNoPicture };

    explicit QtMainQueue(News news = News::mayChangePictures);
    ~QtMainQueue() override;

    void post(Work work) override;
    void postAfter(double seconds, Work work) override;
    bool isMainThread() const override;

    // The object the queue's work is posted to.
    QObject* context() const { return context_; }

    // Whether `receiver` only ever runs work (posted or timed) of a queue made with
    // News::changesNoPicture.
    static bool changesNoPicture(const QObject* receiver);

  private:
    QObject* context_;
};

}  // namespace tolvane::output
