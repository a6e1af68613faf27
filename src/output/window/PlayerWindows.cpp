/*
 * Keeps the player's PlayerWindow objects in line with the screens and the windowed-mode default.
 * The constructor routes defaults changes, added, removed, resized and primary screens into
 * scheduleAdjust, which merges them into one posted adjustPlayerWindows. That call either rebuilds
 * one full-screen window per distinct usable screen, matched by output tag, or turns every window
 * windowed and stores its frame. As delegate of each window it decides whether a close goes ahead,
 * stores frames on moves and resizes, and runs the cursor rule. Windows are raw pointers held in
 * windows_; a shared alive_ flag lets posted work find out that this object is gone.
 */
#include "output/window/PlayerWindows.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <algorithm>

#include "base/Log.h"
#include "base/MainQueue.h"
#include "base/UserDefaults.h"
#include "output/display/DisplayLink.h"
#include "output/window/ScreenLayout.h"
#include "output/window/WindowDisplayLink.h"
#include "output/window/WindowFrames.h"

namespace tolvane::output {

namespace {

// Size of a first windowed-mode window, and how far each added window is set off.
constexpr QSize firstWindowSize(960, 540);
// The step cascadedFrame uses between added windows.
constexpr QPoint cascadeOffset(24, 24);
// In seconds, passed to postAfter by showPlayerWindows.
constexpr double cursorRuleDelay = 0.2;

std::string describeScreen(const QScreen& screen) {
    // The screen name plus its pixel size for log lines, e.g. a 1920x1080 screen named DP-1 gives
    // "DP-1 (1920x1080)".
    const QRect g = screen.geometry();
    return screen.name().toStdString() + " (" + std::to_string(g.width()) + "x" +
           std::to_string(g.height()) + ")";
}

// Whether a window manager keeps `window` in front of `below`, directly or through others.
bool keptInFrontOf(const QWindow& window, const QWindow& below) {
    // Walks the transient-parent chain upward from window; a window never counts as in front of
    // itself, and a chain that never reaches below gives false.
    for (const QWindow* parent = window.transientParent(); parent;
         parent = parent->transientParent()) {
        if (parent == &below) {
            return true;
        }
    }
    return false;
}

}  // namespace

PlayerWindows::PlayerWindows(Dependencies dependencies) : dependencies_(std::move(dependencies)) {
    base::NotificationCenter& center =
        dependencies_.center ? *dependencies_.center : base::NotificationCenter::defaultCenter();
    // The default quit is queued, so it runs after the close event that asked for it has returned.
    if (!dependencies_.quit) {
        dependencies_.quit = [] {
            QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                                      Qt::QueuedConnection);
        };
    }
    if (!dependencies_.makeDisplayLink) {
        dependencies_.makeDisplayLink = [](PlayerWindow& window) {
            return makeWindowDisplayLink(window);
        };
    }
    // The last player window never closes by itself (the player quits instead), and windows
    // closed because their screen went away must not end the program.
    QGuiApplication::setQuitOnLastWindowClosed(false);

    // Every defaults change schedules an adjust, whatever key changed, because the notification's
    // contents are ignored.
    defaultsObserver_ = center.observe(std::string(base::UserDefaults::didChangeNotification),
                                       &dependencies_.defaults,
                                       [this](const base::Notification&) { scheduleAdjust(); });
    lockedStateObserver_ = center.observe(std::string(lockedStateDidChangeNotification), nullptr,
                                          [this](const base::Notification&) { updateTitles(); });
    // Screens present now are watched for geometry changes here; later screens are watched when
    // screenAdded reports them.
    for (QScreen* screen : QGuiApplication::screens()) {
        watchScreen(screen);
    }
    auto* application = qGuiApp;
    // context_ is the receiver, so these connections end when context_ is destroyed along with
    // this object.
    QObject::connect(application, &QGuiApplication::screenAdded, &context_,
                     [this](QScreen* screen) {
                         watchScreen(screen);
                         scheduleAdjust();
                     });
    QObject::connect(application, &QGuiApplication::screenRemoved, &context_,
                     [this](QScreen* screen) { screenRemoved(screen); });
    QObject::connect(application, &QGuiApplication::primaryScreenChanged, &context_,
                     [this] { scheduleAdjust(); });
    QObject::connect(application, &QGuiApplication::focusWindowChanged, &context_,
                     [this] { updateCursorHiding(); });
}

PlayerWindows::~PlayerWindows() {
    *alive_ = false;
    // With alive_ cleared, posted work does nothing, and with keepFrames_ off, the forced closes
    // below cannot overwrite the stored frames.
    keepFrames_ = false;
    defaultsObserver_.cancel();
    lockedStateObserver_.cancel();
    // Copied because each close erases its window from windows_; since alive_ is false,
    // playerWindowDidClose schedules no deleteLater, so the windows are deleted here.
    const auto windows = windows_;
    for (PlayerWindow* window : windows) {
        window->closeWithoutAsking();
    }
    for (PlayerWindow* window : windows) {
        delete window;
    }
}

// The 960x540 frame is moved inside the primary screen's work area and then centred on it; with no
// primary screen it stays at 0,0.
QRect PlayerWindows::firstWindowFrame() {
    QRect first(QPoint(), firstWindowSize);
    if (const QScreen* primary = QGuiApplication::primaryScreen()) {
        first = moveInside(first, primary->availableGeometry());
        first.moveCenter(primary->availableGeometry().center());
    }
    return first;
}

bool PlayerWindows::isWindowedMode() const {
    return dependencies_.defaults.boolForKey(windowedModeKey);
}

void PlayerWindows::showPlayerWindows() {
    if (isWindowedMode()) {
        if (windows_.empty()) {
            // Each stored frame gives one window, pulled onto the present screens; with none
            // stored, a single centred window opens.
            const std::vector<QRect> screens = screenFrames();
            std::vector<QRect> frames = storedWindowFrames(dependencies_.defaults);
            if (frames.empty()) {
                frames.push_back(firstWindowFrame());
            }
            // Storing is off while the windows are made, so their move and resize events cannot
            // store a half-built list; a single store follows once all are shown.
            keepFrames_ = false;
            for (const QRect& frame : frames) {
                PlayerWindow* window = makeWindow();
                window->setGeometry(constrainToScreens(frame, screens));
                showWindow(*window);
            }
            keepFrames_ = true;
            storeFrames();
        }
    } else {
        updatePlayerWindowsForScreens();
    }
    // alive is captured by value, so the flag outlives this object and the delayed work can check
    // it.
    dependencies_.mainQueue.postAfter(cursorRuleDelay, [this, alive = alive_] {
        if (*alive) {
            setCursorHidingEnabled(true);
        }
    });
}

void PlayerWindows::updatePlayerWindowsForScreens() {
    if (isWindowedMode()) {
        return;
    }
    // distinctScreens drops screens with out-of-range sizes and duplicates, and the window holding
    // output tag i is put on the i-th screen of the result.
    const std::vector<QScreen*> screens = distinctScreens();
    const int count = static_cast<int>(screens.size());
    std::map<int, PlayerWindow*> byTag;
    const auto windows = windows_;
    for (PlayerWindow* window : windows) {
        const int tag = window->outputTag().value_or(-1);
        // Windows whose tag is past the screen count close, e.g. with two screens every tag from 2
        // upward; lower tags are kept and reused.
        if (tag >= count) {
            window->closeWithoutAsking();
        } else {
            byTag[tag] = window;
        }
    }
    for (int i = 0; i < count; ++i) {
        const auto found = byTag.find(i);
        // A tag with no window gets a new one, whose content takes the lowest free output number.
        PlayerWindow* window = found != byTag.end() ? found->second : makeWindow();
        window->setDesignatedScreen(screens[i]);
        window->updateWindowedMode(false, screenFrames());
        showWindow(*window);
    }
}

void PlayerWindows::adjustPlayerWindows() {
    if (isWindowedMode()) {
        const std::vector<QRect> frames = screenFrames();
        for (PlayerWindow* window : windows_) {
            if (!window->isWindowedMode() && window->isVisible()) {
                // A full-screen window becoming movable is shown anew, inside its screen's
                // work area: a window manager then frames it as a new window, whose place
                // is checked once its title bar is known.
                window->hide();
                window->updateWindowedMode(true, frames);
                const QScreen* screen = window->screen();
                window->setGeometry(
                    moveInside(window->geometry(), screen ? screen->availableGeometry() : QRect()));
                showWindow(*window);
            } else {
                window->updateWindowedMode(true, frames);
            }
            window->updateTitle(dependencies_.peers);
        }
        // One store covers all windows once the whole switch is done.
        storeFrames();
    } else {
        updatePlayerWindowsForScreens();
    }
    updateCursorHiding();
}

void PlayerWindows::addPlayerWindow() {
    if (!isWindowedMode()) {
        return;
    }
    // The front window is the focused player window, or else the newest one.
    PlayerWindow* front = nullptr;
    for (PlayerWindow* window : windows_) {
        if (window == QGuiApplication::focusWindow()) {
            front = window;
        }
    }
    if (!front && !windows_.empty()) {
        front = windows_.back();
    }
    QRect frame = firstWindowFrame();
    if (front) {
        // Cascaded inside the work area of the front window's screen, its frame (title bar)
        // included, past the places other windows were given.
        std::vector<QPoint> taken;
        for (const PlayerWindow* window : windows_) {
            taken.push_back(window->geometry().topLeft());
        }
        // The screen under the front window's centre comes first, with Qt's screen for the window
        // as the fallback when the centre lies on no screen.
        const QScreen* screen = QGuiApplication::screenAt(front->geometry().center());
        if (!screen) {
            screen = front->screen();
        }
        // The frame margins are taken off so that a cascaded window's title bar still fits inside
        // the work area; without a screen the area is empty.
        const QRect area = screen ? screen->availableGeometry() - front->frameMargins() : QRect();
        frame = cascadedFrame(front->geometry(), taken, area, cascadeOffset);
    }
    PlayerWindow* window = makeWindow();
    // Pulled onto the present screens, then shown and stored along with the other frames.
    window->setGeometry(constrainToScreens(frame, screenFrames()));
    showWindow(*window);
    storeFrames();
}

PlayerWindow* PlayerWindows::makeWindow() {
    // Held as a raw pointer in windows_ and freed by deleteLater when it closes, or by the
    // destructor.
    auto* window = new PlayerWindow(*this, dependencies_.contents, dependencies_.makeDisplayLink);
    windows_.push_back(window);
    // The mode and title are set before the window shows, so it first appears with the right
    // flags.
    window->updateWindowedMode(isWindowedMode(), screenFrames());
    window->updateTitle(dependencies_.peers);
    // Window managers minimise a window together with those it keeps in front of it (a panel
    // minimised over a full-screen player takes the player along): an output stays on its
    // screen, in its full-screen state.
    QObject::connect(window, &QWindow::windowStateChanged, window, [window](Qt::WindowState state) {
        if (state == Qt::WindowMinimized && !window->isWindowedMode()) {
            // The window manager brings back what it keeps in front of the player along with
            // it: those are put away, until asked for again, before the player comes back.
            for (QWindow* other : QGuiApplication::topLevelWindows()) {
                if (other->isVisible() && keptInFrontOf(*other, *window)) {
                    other->hide();
                }
            }
            // Deferred by one event-loop turn; the state is checked again, and a window that was
            // restored or turned windowed in the meantime is left alone.
            QTimer::singleShot(0, window, [window] {
                if (window->windowState() == Qt::WindowMinimized && !window->isWindowedMode()) {
                    window->restoreFromMinimised();
                }
            });
        }
    });
    // Called after the mode and title are set but before the window shows.
    if (dependencies_.windowDidOpen) {
        dependencies_.windowDidOpen(*window);
    }
    return window;
}

void PlayerWindows::showWindow(PlayerWindow& window) {
    if (window.isWindowedMode()) {
        if (!window.isVisible()) {
            // Watched just before it shows; an already visible windowed window is left where it
            // is.
            placement_.watch(window);
            window.showNormal();
        }
    } else {
        window.adjustFrameToScreen();
        // showFullScreen runs only for a hidden window or one out of the full-screen state, so a
        // repeated adjust does not show windows again.
        if (!window.isVisible() || window.windowState() != Qt::WindowFullScreen) {
            window.showFullScreen();
        }
    }
    updateCursorHiding();
}

std::vector<QScreen*> PlayerWindows::distinctScreens() {
    const QList<QScreen*> screens = QGuiApplication::screens();
    std::vector<QRect> frames;
    for (QScreen* screen : screens) {
        frames.push_back(screen->geometry());
        // insert().second is true only the first time, so each unusable screen is logged once
        // until screenRemoved forgets it.
        if (!isUsableScreenFrame(screen->geometry()) && reportedUnusable_.insert(screen).second) {
            base::logError(base::Topic::displayLink, "No player window on screen",
                           describeScreen(*screen), "- its size is out of range");
        }
    }
    std::vector<QScreen*> result;
    for (std::size_t index : distinctScreenIndices(frames)) {
        result.push_back(screens[static_cast<qsizetype>(index)]);
    }
    return result;
}

// Unlike distinctScreens, duplicate frames are kept; only out-of-range sizes are dropped.
std::vector<QRect> PlayerWindows::screenFrames() const {
    std::vector<QRect> frames;
    for (const QScreen* screen : QGuiApplication::screens()) {
        if (isUsableScreenFrame(screen->geometry())) {
            frames.push_back(screen->geometry());
        }
    }
    return frames;
}

void PlayerWindows::scheduleAdjust() {
    // Any number of triggers before the posted work runs cause one adjust, e.g. a screen added and
    // its geometry changed in the same turn.
    if (adjustPending_) {
        return;
    }
    adjustPending_ = true;
    dependencies_.mainQueue.post([this, alive = alive_] {
        if (*alive) {
            // Cleared before adjusting, so a trigger raised during the adjust schedules another
            // one.
            adjustPending_ = false;
            adjustPlayerWindows();
        }
    });
}

void PlayerWindows::watchScreen(QScreen* screen) {
    QObject::connect(screen, &QScreen::geometryChanged, &context_, [this] { scheduleAdjust(); });
}

void PlayerWindows::screenRemoved(QScreen* screen) {
    // Forgotten, so a screen that is plugged back in and still unusable is logged again.
    reportedUnusable_.erase(screen);
    for (PlayerWindow* window : windows_) {
        if (window->designatedScreen() == screen) {
            // Monitors are unplugged on purpose (a stage rebuilt, a projector swapped): news
            // for whoever reads the log, not an error.
            base::trace("Screen " + describeScreen(*screen) + " went away while player window " +
                        window->title().toStdString() + " was on it");
            // The window keeps its output; the scheduled adjust decides from the screen count
            // whether it closes.
            window->setDesignatedScreen(nullptr);
        }
    }
    scheduleAdjust();
}

void PlayerWindows::storeFrames() {
    // Nothing is stored in full-screen mode, or while keepFrames_ is off during restoring or
    // destruction.
    if (!keepFrames_ || !isWindowedMode()) {
        return;
    }
    std::vector<QRect> frames;
    for (const PlayerWindow* window : windows_) {
        frames.push_back(window->geometry());
    }
    // Stored in windows_ order, oldest first, which is the order showPlayerWindows restores them
    // in.
    storeWindowFrames(dependencies_.defaults, frames);
}

void PlayerWindows::updateTitles() {
    for (PlayerWindow* window : windows_) {
        window->updateTitle(dependencies_.peers);
    }
}

void PlayerWindows::setCursorHidingEnabled(bool enabled) {
    cursorHidingEnabled_ = enabled;
    updateCursorHiding();
}

void PlayerWindows::updateCursorHiding() {
    if (!cursorHidingEnabled_) {
        return;
    }
    bool onlyPlayerWindowsVisible = true;
    for (const QWindow* window : QGuiApplication::topLevelWindows()) {
        // Any other visible top-level window, such as a panel or a dialog, keeps the cursor shown.
        if (window->isVisible() && !dynamic_cast<const PlayerWindow*>(window)) {
            onlyPlayerWindowsVisible = false;
        }
    }
    // Windowed mode never hides the cursor.
    const bool hidden = onlyPlayerWindowsVisible && !isWindowedMode();
    if (hidden) {
        // Hidden until the mouse moves over a player window.
        for (PlayerWindow* window : windows_) {
            window->setCursor(Qt::BlankCursor);
        }
        cursorHidden_ = true;
    } else if (cursorHidden_) {
        showCursor();
    }
}

void PlayerWindows::showCursor() {
    for (PlayerWindow* window : windows_) {
        window->unsetCursor();
    }
    cursorHidden_ = false;
}

bool PlayerWindows::playerWindowShouldClose(PlayerWindow&) {
    // Closing the only window asks to quit and refuses the close; with two or more, the close goes
    // ahead.
    if (windows_.size() == 1) {
        dependencies_.quit();
        return false;
    }
    return true;
}

void PlayerWindows::playerWindowDidClose(PlayerWindow& window) {
    // Erased even during destruction, but the deletion, frame store and cursor update are skipped
    // then, because the destructor deletes the windows itself.
    std::erase(windows_, &window);
    if (*alive_) {
        window.deleteLater();
        storeFrames();
        updateCursorHiding();
    }
}

void PlayerWindows::playerWindowFrameDidChange(PlayerWindow& window) {
    // Full-screen frame changes caused by screen changes store nothing.
    if (window.isWindowedMode()) {
        storeFrames();
    }
}

void PlayerWindows::playerWindowMouseDidMove(PlayerWindow&) {
    if (cursorHidden_) {
        showCursor();
    }
}

void PlayerWindows::playerWindowVisibilityDidChange(PlayerWindow&) {
    base::trace("opening");
    // Checked again on each visibility change, so a window that has just appeared gets the blank
    // cursor when the rule holds.
    updateCursorHiding();
}

}  // namespace tolvane::output
