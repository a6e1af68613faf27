#pragma once

#include <QMetaObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "output/display/DisplayLinkVSyncObserver.h"
#include "output/render/SceneView.h"
#include "output/view/PlaybackController.h"
#include "output/view/PlaybackViewController.h"
#include "output/window/PlayerWindowContent.h"

namespace tolvane::output {

class PlayerWindow;

// One player window's output: the view controller with its manager, the scene view drawing
// into the window, and the window's display link driving both. At each refresh the view
// controller updates the frame, and the picture handed to the scene is that frame (or black
// while the picture is hidden) with the visible overlays and the resume countdown over it.
// Main thread only.
class PlaybackWindowContent final : public PlayerWindowContent,
                                    public DisplayLinkVSyncObserver,
                                    public PlaybackController {
  public:
    // What each window's view controller is made with; the scene view is the window's own.
    using ControllerServices = std::function<PlaybackViewController::Services(PlayerWindow&)>;

    PlaybackWindowContent(PlayerWindow& window, const ControllerServices& services,
                          SceneView::Options sceneOptions = {});
    ~PlaybackWindowContent() override;

    PlaybackViewController& controller() { return *controller_; }
    SceneView& sceneView() { return sceneView_; }

    // PlayerWindowContent
    void windowShown(PlayerWindow& window) override;
    void windowHidden(PlayerWindow& window) override;
    void windowWillClose(PlayerWindow& window) override;
    // A click goes to the next slide.
    void windowClicked(PlayerWindow& window) override;
    std::optional<int> outputTag() const override;
    std::string outputLocalName() const override;

    // DisplayLinkVSyncObserver
    void displayLinkDidVSync(DisplayLink& link) override;

    // PlaybackController
    void playLocally(const std::optional<model::SlideData_v1>& slideData) override;

  private:
    class Port;
    class NewsWatch;
    // True when it handed the renderer a new picture.
    bool present(double now);
    // After a few refreshes in a row that changed nothing and could not have, the link stops
    // until anything at all happens on the main thread.
    void pauseWhenIdle(DisplayLink& link, bool presented);
    void newsArrived();
    // After work that should change no picture: wakes the link if it did all the same.
    void quietWorkDone();

    SceneView sceneView_;
    std::shared_ptr<Port> port_;
    std::shared_ptr<PlaybackViewController> controller_;
    DisplayLink* attachedLink_ = nullptr;
    bool countdownWasShown_ = false;
    int idleRefreshes_ = 0;
    std::unique_ptr<NewsWatch> newsWatch_;
    QMetaObject::Connection screenChanges_;
};

// Makes a PlaybackWindowContent for each new player window.
class PlaybackWindowContentFactory final : public PlayerWindowContentFactory {
  public:
    // `sceneOptions` go to every window's scene view (tests keep a log of presented frames).
    explicit PlaybackWindowContentFactory(PlaybackWindowContent::ControllerServices services,
                                          SceneView::Options sceneOptions = {})
        : services_(std::move(services)), sceneOptions_(sceneOptions) {}
    std::unique_ptr<PlayerWindowContent> makeContent(PlayerWindow& window) override;

  private:
    PlaybackWindowContent::ControllerServices services_;
    SceneView::Options sceneOptions_;
};

}  // namespace tolvane::output
