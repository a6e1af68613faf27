/*
 * Wraps a QWindow as one output's player window. It sets up the OpenGL surface and frameless
 * flags, makes its content, and passes show, hide, close and click events on to that content. It
 * reports close requests, frame changes, mouse moves and visibility changes to the delegate. The
 * display link is made on first use through the injected factory, and each later screen change
 * passes it the new screen's refresh rate. updateWindowedMode switches between full-screen and
 * windowed presentation, adjustFrameToScreen works out the full-screen geometry, and closeEvent
 * does its work at most once, guarded by closed_.
 */
#include "output/window/PlayerWindow.h"

#include <xcb/xcb.h>

#include <QtGui/qguiapplication_platform.h>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <string>

#include "base/DisplayName.h"
#include "output/display/DisplayLink.h"
#include "output/window/ScreenLayout.h"

namespace tolvane::output {

namespace {
// Full-screen windows carry no title bar or buttons; updateWindowedMode compares flags() with
// these two sets to tell whether the window already matches its mode.
const Qt::WindowFlags fullScreenFlags = Qt::Window | Qt::FramelessWindowHint;
const Qt::WindowFlags windowedFlags = Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                      Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint;
}  // namespace

PlayerWindow::PlayerWindow(Delegate& delegate, PlayerWindowContentFactory& contents,
                           DisplayLinkFactory makeDisplayLink)
    : delegate_(delegate), makeDisplayLink_(std::move(makeDisplayLink)) {
    // Set in the constructor, before the window is first shown, so the native window is created
    // with a GL-capable surface.
    setSurfaceType(QSurface::OpenGLSurface);
    setFlags(fullScreenFlags);
    // Only a display link that already exists hears of a screen change; a null screen is ignored.
    connect(this, &QWindow::screenChanged, this, [this](QScreen* screen) {
        if (displayLink_ && screen) {
            displayLink_->screenChanged(screen->refreshRate());
        }
    });
    connect(this, &QWindow::visibilityChanged, this,
            [this] { delegate_.playerWindowVisibilityDidChange(*this); });
    // Made last, after the signal connections, with this window passed in; the factory may return
    // none, and every use of content_ checks for that.
    content_ = contents.makeContent(*this);
}

PlayerWindow::~PlayerWindow() {
    // The content observes the display link: it goes first.
    content_.reset();
    displayLink_.reset();
}

std::optional<int> PlayerWindow::outputTag() const {
    // Without content there is no output and no tag, so updateTitle keeps the display name.
    return content_ ? content_->outputTag() : std::nullopt;
}

DisplayLink& PlayerWindow::displayLink() {
    // Made on the first call only; later calls return the same link.
    if (!displayLink_) {
        displayLink_ = makeDisplayLink_(*this);
    }
    return *displayLink_;
}

void PlayerWindow::adjustFrameToScreen() {
    if (windowed_) {
        return;
    }
    QRect frame;
    // With a designated screen the window covers that screen and moves onto it; without one it
    // spans the bounding rectangle of all screens, e.g. two 1920x1080 screens side by side give
    // 0,0 3840x1080.
    if (designatedScreen_) {
        frame = designatedScreen_->geometry();
        setScreen(designatedScreen_);
    } else {
        for (QScreen* screen : QGuiApplication::screens()) {
            frame = frame.united(screen->geometry());
        }
    }
    // Set only when it differs, so an unchanged frame raises no move or resize event and no
    // delegate call.
    if (geometry() != frame) {
        setGeometry(frame);
    }
}

void PlayerWindow::updateWindowedMode(bool windowed, const std::vector<QRect>& screenFrames) {
    // Same mode and matching flags mean there is nothing to switch, but a full-screen window is
    // still refitted because the screens may have changed.
    if (windowed == windowed_ && flags() == (windowed ? windowedFlags : fullScreenFlags)) {
        if (!windowed) {
            adjustFrameToScreen();
        }
        return;
    }
    windowed_ = windowed;
    if (windowed) {
        setFlags(windowedFlags);
        // Leaves the full-screen state so the window gets its title bar, then is pulled back
        // within the given screen frames.
        if (windowState() == Qt::WindowFullScreen) {
            setWindowState(Qt::WindowNoState);
        }
        const QRect constrained = constrainToScreens(geometry(), screenFrames);
        if (constrained != geometry()) {
            setGeometry(constrained);
        }
    } else {
        setFlags(fullScreenFlags);
        adjustFrameToScreen();
        // A hidden window only gets its frame here; showWindow puts it into the full-screen state
        // when it shows it.
        if (isVisible()) {
            setWindowState(Qt::WindowFullScreen);
        }
    }
}

void PlayerWindow::updateTitle(const ControllingPeers* peers) {
    std::string title(base::displayName());
    if (const auto tag = outputTag()) {
        // Output tags start at 0, so tag 0 gives "#1"; the display name is replaced, not prefixed.
        title = "#" + std::to_string(*tag + 1);
        if (peers) {
            // content_ is non-null here, because outputTag returns a value only through it.
            if (const auto peer = peers->controllingPeer(content_->outputLocalName())) {
                title += " \u2014 " + peer->playerName + "@" + peer->baseName;
            }
        }
    }
    setTitle(QString::fromStdString(title));
}

void PlayerWindow::restoreFromMinimised() {
    // Mapping a minimised window is the request to restore it (ICCCM). Qt's own way out of the
    // minimised state goes through a new minimise request, which the window manager would
    // answer by minimising the window again.
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    // Nothing is sent without an X11 connection or before the native window exists.
    if (xcb_connection_t* connection = x11 ? x11->connection() : nullptr; connection && handle()) {
        xcb_map_window(connection, static_cast<xcb_window_t>(winId()));
        // Flushed at once so the map request reaches the server without waiting for the event
        // loop.
        xcb_flush(connection);
    }
}

void PlayerWindow::closeWithoutAsking() {
    // Read by closeEvent, which then skips the delegate's question.
    closingWithoutAsking_ = true;
    close();
}

void PlayerWindow::showEvent(QShowEvent* event) {
    // The base handler runs first and the content hears afterwards; hideEvent uses the opposite
    // order, so the content hears before the window goes.
    QWindow::showEvent(event);
    if (content_) {
        content_->windowShown(*this);
    }
}

void PlayerWindow::hideEvent(QHideEvent* event) {
    if (content_) {
        content_->windowHidden(*this);
    }
    QWindow::hideEvent(event);
}

void PlayerWindow::closeEvent(QCloseEvent* event) {
    // A close event after the window has already closed does nothing, so the content and the
    // delegate are told only once.
    if (closed_) {
        return;
    }
    // The delegate may refuse, as it does for the last window, which quits the program instead;
    // the ignored event keeps the window open.
    if (!closingWithoutAsking_ && !delegate_.playerWindowShouldClose(*this)) {
        event->ignore();
        return;
    }
    closed_ = true;
    if (content_) {
        content_->windowWillClose(*this);
    }
    // The content is told before the base handler closes the window, and the delegate is told
    // last, because it erases this window from its list and schedules its deletion.
    QWindow::closeEvent(event);
    delegate_.playerWindowDidClose(*this);
}

void PlayerWindow::moveEvent(QMoveEvent* event) {
    QWindow::moveEvent(event);
    // Moves and resizes both reach the delegate, which stores the frames in windowed mode.
    delegate_.playerWindowFrameDidChange(*this);
}

void PlayerWindow::resizeEvent(QResizeEvent* event) {
    QWindow::resizeEvent(event);
    delegate_.playerWindowFrameDidChange(*this);
}

void PlayerWindow::mouseMoveEvent(QMouseEvent* event) {
    QWindow::mouseMoveEvent(event);
    // Every move is reported so the delegate can bring back a hidden cursor.
    delegate_.playerWindowMouseDidMove(*this);
}

void PlayerWindow::mousePressEvent(QMouseEvent* event) {
    QWindow::mousePressEvent(event);
    if (event->button() == Qt::LeftButton) {
        // Remembers the press so that a later release can be matched to it.
        primaryButtonPressed_ = true;
    }
}

void PlayerWindow::mouseReleaseEvent(QMouseEvent* event) {
    QWindow::mouseReleaseEvent(event);
    // A click is a press and a release on this window; a release left over from a press
    // elsewhere (a closing menu, a panel) is none.
    if (event->button() != Qt::LeftButton || !primaryButtonPressed_) {
        return;
    }
    primaryButtonPressed_ = false;
    // The release counts as a click only inside the window's own rectangle in local coordinates,
    // so a press that is dragged out and released outside clicks nothing.
    if (content_ && QRect(QPoint(), size()).contains(event->position().toPoint())) {
        content_->windowClicked(*this);
    }
}

}  // namespace tolvane::output
