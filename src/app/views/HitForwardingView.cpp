/*
 * Forwards mouse and wheel hits that land on this view to another widget. While a destination is
 * set, the view takes mouse input itself and its children are made transparent, so hits reach it.
 * Each press, release, double click, move and wheel event is then rebuilt at the destination's
 * coordinates and sent there at once.
 */
#include "app/views/HitForwardingView.h"

#include <QApplication>
#include <QChildEvent>
#include <QMouseEvent>
#include <QWheelEvent>

namespace tolvane::app {

HitForwardingView::HitForwardingView(QWidget* parent) : QWidget(parent) {
    // With no destination yet, hits pass through to whatever lies beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
}

void HitForwardingView::setHitDestination(QWidget* destination) {
    hitDestination_ = destination;
    // Clearing the destination makes the view transparent again, so hits reach the widgets beneath
    // instead of stopping here.
    setAttribute(Qt::WA_TransparentForMouseEvents, destination == nullptr);
}

bool HitForwardingView::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::ChildAdded:
            // Hits land on this view, never on a child, so they can be forwarded.
            if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child())) {
                child->setAttribute(Qt::WA_TransparentForMouseEvents, true);
            }
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove: {
            if (!hitDestination_) {
                // Without a destination, the event is reported as not handled.
                return false;
            }
            auto* mouse = static_cast<QMouseEvent*>(event);
            const QPointF global = mouse->globalPosition();
            // The global point is mapped into the destination, and both the local and window
            // positions use it. For example, global (500, 300) over a destination whose top-left
            // is at (400, 200) gives (100, 100).
            const QPointF local = hitDestination_->mapFromGlobal(global);
            QMouseEvent forwarded(mouse->type(), local, local, global, mouse->button(),
                                  mouse->buttons(), mouse->modifiers(), mouse->pointingDevice());
            // sendEvent delivers the copy synchronously; returning true keeps the original from
            // being handled here.
            QApplication::sendEvent(hitDestination_, &forwarded);
            return true;
        }
        case QEvent::Wheel: {
            if (!hitDestination_) {
                return false;
            }
            auto* wheel = static_cast<QWheelEvent*>(event);
            const QPointF global = wheel->globalPosition();
            // The deltas, phase and inversion are copied unchanged; only the position is re-mapped
            // to the destination.
            QWheelEvent forwarded(hitDestination_->mapFromGlobal(global), global,
                                  wheel->pixelDelta(), wheel->angleDelta(), wheel->buttons(),
                                  wheel->modifiers(), wheel->phase(), wheel->inverted());
            QApplication::sendEvent(hitDestination_, &forwarded);
            return true;
        }
        default:
            break;
    }
    return QWidget::event(event);
}

}  // namespace tolvane::app
