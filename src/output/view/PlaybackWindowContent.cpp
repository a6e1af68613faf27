#include "output/view/PlaybackWindowContent.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QImage>
#include <algorithm>

#include "output/display/DisplayLink.h"
#include "output/manager/PlaybackManager.h"
#include "output/view/MissedRefreshes.h"
#include "output/overlay/OverlayPainting.h"
#include "output/window/PlayerWindow.h"
#include "output/window/QtMainQueue.h"

namespace tolvane::output {

// The scene as the view controller sees it: frames are kept until the next refresh composes
// them with the overlays.
class PlaybackWindowContent::Port final : public SceneViewPort {
  public:
    explicit Port(SceneView& view) : view_(view) {}

    void setFrame(std::optional<playback::Frame> frame) override {
        // A stalled output clears its frame at every refresh: once black, it stays so for free.
        const bool showedNothing = !frame_ || !frame_->image;
        const bool showsNothing = !frame || !frame->image;
        frame_ = std::move(frame);
        dirty = dirty || !(showedNothing && showsNothing);
    }
    Size drawableSize() const override {
        const QSize size = view_.drawableSize();
        return {static_cast<double>(size.width()), static_cast<double>(size.height())};
    }
    std::optional<std::string> renderStack() const override { return view_.renderStack(); }
    std::uint64_t presentedFrames() const override { return view_.presentedCount(); }
    std::uint64_t missedRefreshes() const override {
        return missed.count() + view_.droppedCount();
    }

    const std::optional<playback::Frame>& frame() const { return frame_; }
    bool dirty = true;
    MissedRefreshes missed;

  private:
    SceneView& view_;
    std::optional<playback::Frame> frame_;
};

// Sees everything the main thread is given to do (posted work, timers, sockets, window events):
// any of it may change what the output shows, apart from work known to change no picture
// (refreshes, reports to the controllers). Even that work can touch what the output shows on
// the side (a report finds a controller gone, whose name the output showed): once the main
// thread has nothing left to do, the output looks whether it has anything new to draw.
class PlaybackWindowContent::NewsWatch final : public QObject {
  public:
    explicit NewsWatch(PlaybackWindowContent& content) : content_(content) {
        QCoreApplication::instance()->installEventFilter(this);
        if (auto* dispatcher = QAbstractEventDispatcher::instance()) {
            QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
                if (quietWorkRan_) {
                    quietWorkRan_ = false;
                    content_.quietWorkDone();
                }
            });
        }
    }
    ~NewsWatch() override { QCoreApplication::instance()->removeEventFilter(this); }

    bool eventFilter(QObject* receiver, QEvent*) override {
        if (QtMainQueue::changesNoPicture(receiver)) {
            quietWorkRan_ = true;
        } else {
            content_.newsArrived();
        }
        return false;
    }

  private:
    PlaybackWindowContent& content_;
    bool quietWorkRan_ = false;
};

PlaybackWindowContent::PlaybackWindowContent(PlayerWindow& window,
                                             const ControllerServices& services,
                                             SceneView::Options sceneOptions)
    : sceneView_(window, sceneOptions), port_(std::make_shared<Port>(sceneView_)) {
    auto s = services(window);
    s.sceneView = port_;
    controller_ = PlaybackViewController::make(std::move(s));
    controller_->viewDidLoad();
    screenChanges_ = QObject::connect(&window, &QWindow::screenChanged,
                                      [this] { controller_->screenDidChange(); });
    if (QCoreApplication::instance()) {
        newsWatch_ = std::make_unique<NewsWatch>(*this);
    }
    controller_->setStateNews([this] { newsArrived(); });
}

PlaybackWindowContent::~PlaybackWindowContent() {
    newsWatch_.reset();
    controller_->setStateNews({});
    QObject::disconnect(screenChanges_);
    if (attachedLink_) {
        attachedLink_->removeObserver(*this);
    }
}

void PlaybackWindowContent::windowShown(PlayerWindow& window) {
    controller_->viewWillAppear();
    controller_->screenDidChange();
    DisplayLink& link = window.displayLink();
    if (attachedLink_ != &link) {
        if (attachedLink_) {
            attachedLink_->setPaused(false);
            attachedLink_->removeObserver(*this);
        }
        attachedLink_ = &link;
        idleRefreshes_ = 0;
        link.setPaused(false);
        link.addObserver(*this);
    }
}

void PlaybackWindowContent::windowHidden(PlayerWindow&) {
    // The display's refreshes while the window is away are none of the output's.
    port_->missed.forgetLast();
    if (attachedLink_) {
        attachedLink_->setPaused(false);
        attachedLink_->removeObserver(*this);
        attachedLink_ = nullptr;
    }
}

void PlaybackWindowContent::windowWillClose(PlayerWindow& window) {
    windowHidden(window);
    // The window's surface goes next: the render thread lets go of it first.
    sceneView_.stop();
}

void PlaybackWindowContent::windowClicked(PlayerWindow&) {
    controller_->goToNextSlide();
}

std::optional<int> PlaybackWindowContent::outputTag() const {
    if (const auto& manager = controller_->playbackManager()) {
        return manager->tag();
    }
    return std::nullopt;
}

std::string PlaybackWindowContent::outputLocalName() const {
    const auto& manager = controller_->playbackManager();
    return manager ? manager->localName() : std::string();
}

void PlaybackWindowContent::displayLinkDidVSync(DisplayLink& link) {
    sceneView_.setVBlank({link.vsyncCounter(), link.nextVSync()});
    controller_->vsync(link.nextVSync());
    controller_->didRefresh(link.measuredRefreshRate());
    const bool presented = present(link.nextVSync());
    port_->missed.refresh(link.vsyncCounter(), presented);
    pauseWhenIdle(link, presented);
}

void PlaybackWindowContent::pauseWhenIdle(DisplayLink& link, bool presented) {
    // Work a refresh takes in may show only at the one after: a few quiet ones in a row first.
    constexpr int kQuietRefreshes = 3;
    const bool idle = !presented && !countdownWasShown_ && controller_->changesOnlyWhenTold();
    idleRefreshes_ = idle ? idleRefreshes_ + 1 : 0;
    if (newsWatch_ && idleRefreshes_ >= kQuietRefreshes && !link.isPaused()) {
        link.setPaused(true);
        // The refreshes the pause skips are none the output missed.
        port_->missed.forgetLast();
    }
}

void PlaybackWindowContent::newsArrived() {
    idleRefreshes_ = 0;
    if (attachedLink_ && attachedLink_->isPaused()) {
        attachedLink_->setPaused(false);
    }
}

void PlaybackWindowContent::quietWorkDone() {
    if (attachedLink_ && attachedLink_->isPaused() &&
        (port_->dirty || controller_->overlays().needsRedraw() ||
         !controller_->changesOnlyWhenTold())) {
        newsArrived();
    }
}

void PlaybackWindowContent::playLocally(const std::optional<model::SlideData_v1>& slideData) {
    controller_->playLocally(slideData);
}

bool PlaybackWindowContent::present(double now) {
    const auto size = port_->drawableSize();
    auto& overlays = controller_->overlays();
    overlays.setOutputSize(static_cast<int>(size.width), static_cast<int>(size.height));
    const auto& countdown = controller_->resume().view();
    const bool countdownShown = !countdown.isHidden();
    if (!port_->dirty && !overlays.needsRedraw() && countdownShown == countdownWasShown_ &&
        !(countdownShown && countdown.isAnimating(now))) {
        return false;
    }
    port_->dirty = false;
    countdownWasShown_ = countdownShown;

    image::Image picture;
    const auto& frame = port_->frame();
    if (!controller_->views().sceneViewHidden && frame && frame->image) {
        picture = *frame->image;
    }
    picture = overlays.compose(picture, now);
    if (countdownShown) {
        const CountdownPlacement place =
            countdownPlacement(static_cast<int>(size.width), static_cast<int>(size.height));
        const image::Image badge = imageFromQImage(countdown.image(now, place.side));
        picture = over(placedAt(badge, place.left, place.top, size.height), picture);
    }
    if (picture.isEmpty()) {
        sceneView_.renderer().setFrame(std::nullopt);
    } else {
        playback::Frame shown;
        shown.image = std::move(picture);
        sceneView_.renderer().setFrame(std::move(shown));
    }
    return true;
}

std::unique_ptr<PlayerWindowContent> PlaybackWindowContentFactory::makeContent(
    PlayerWindow& window) {
    return std::make_unique<PlaybackWindowContent>(window, services_, sceneOptions_);
}

}  // namespace tolvane::output
