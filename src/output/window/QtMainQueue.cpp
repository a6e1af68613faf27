#include "output/window/QtMainQueue.h"

#include <QMetaObject>
#include <QThread>
#include <QTimer>
#include <QVariant>
#include <cmath>

namespace tolvane::output {

namespace {
constexpr const char* kChangesNoPicture = "tolvane.changesNoPicture";
}  // namespace

QtMainQueue::QtMainQueue(News news) : context_(new QObject) {
    if (news == News::changesNoPicture) {
        context_->setProperty(kChangesNoPicture, true);
    }
}

QtMainQueue::~QtMainQueue() {
    delete context_;
}

void QtMainQueue::post(Work work) {
    QMetaObject::invokeMethod(context_, std::move(work), Qt::QueuedConnection);
}

void QtMainQueue::postAfter(double seconds, Work work) {
    const int milliseconds =
        std::isfinite(seconds) && seconds > 0 ? static_cast<int>(std::ceil(seconds * 1000)) : 0;
    // Timers belong to the thread that starts them: start this one on the main thread. Its
    // events go to the timer itself, which carries the queue's kind of news along; the queue
    // going away takes the timer and its work with it.
    post([context = context_, milliseconds, work = std::move(work)]() mutable {
        if (milliseconds == 0) {
            QMetaObject::invokeMethod(context, std::move(work), Qt::QueuedConnection);
            return;
        }
        auto* timer = new QTimer(context);
        timer->setProperty(kChangesNoPicture, context->property(kChangesNoPicture));
        timer->setSingleShot(true);
        // As precise as Qt's own single shots.
        timer->setTimerType(milliseconds >= 2000 ? Qt::CoarseTimer : Qt::PreciseTimer);
        QObject::connect(timer, &QTimer::timeout, timer, [timer, work = std::move(work)] {
            // The work may end the queue: the timer no longer hangs on it.
            timer->setParent(nullptr);
            timer->deleteLater();
            work();
        });
        timer->start(milliseconds);
    });
}

bool QtMainQueue::isMainThread() const {
    return QThread::currentThread() == context_->thread();
}

bool QtMainQueue::changesNoPicture(const QObject* receiver) {
    return receiver && receiver->property(kChangesNoPicture).toBool();
}

}  // namespace tolvane::output
