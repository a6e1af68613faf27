/*
 * Maps Qt's show, hide and resize events onto the panel hooks, always passing false for animated.
 * viewDidAppear is deferred to the next event-loop turn. makePanelWindow keeps a window on top and
 * stops it from keeping the program running.
 */
#include "app/views/DarkViewController.h"

#include <QPointer>
#include <QShowEvent>
#include <QTimer>

namespace tolvane::app {

DarkViewController::DarkViewController(QWidget* parent) : QWidget(parent) {}

void DarkViewController::viewWillAppear(bool) {}
void DarkViewController::viewDidAppear(bool) {}
void DarkViewController::viewWillDisappear(bool) {}
void DarkViewController::viewDidLayoutSubviews() {}

void DarkViewController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    viewWillAppear(false);
    QPointer<DarkViewController> self(this);
    // The visibility check skips the hook when the panel was hidden again before the deferred call
    // ran.
    QTimer::singleShot(0, this, [self] {
        if (self && self->isVisible()) {
            self->viewDidAppear(false);
        }
    });
}

void DarkViewController::hideEvent(QHideEvent* event) {
    viewWillDisappear(false);
    QWidget::hideEvent(event);
}

void DarkViewController::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    viewDidLayoutSubviews();
}

void makePanelWindow(QWidget& window) {
    window.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    window.setAttribute(Qt::WA_QuitOnClose, false);
}

}  // namespace tolvane::app
