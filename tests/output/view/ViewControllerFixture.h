#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "output/manager/ManagerFixture.h"
#include "output/view/PlaybackViewController.h"

namespace tolvane::output::testing {

// A scene view that notes what it is handed.
class FakeSceneView final : public SceneViewPort {
  public:
    void setFrame(std::optional<playback::Frame> frame) override {
        frames.push_back(std::move(frame));
    }
    Size drawableSize() const override { return size; }
    std::optional<std::string> renderStack() const override { return stack; }

    // Assignments that carried a picture, and those that cleared it.
    int shown() const {
        int n = 0;
        for (const auto& f : frames)
            n += f.has_value();
        return n;
    }
    int cleared() const { return static_cast<int>(frames.size()) - shown(); }

    Size size{1920, 1080};
    std::optional<std::string> stack = "OpenGL";
    std::vector<std::optional<playback::Frame>> frames;
};

// A view controller over a real manager and frame-source tree, with the manager test's media,
// store and server.
class ViewControllerTest : public ManagerTest {
  protected:
    std::shared_ptr<PlaybackViewController> makeController(
        const model::CompositionState& record = {}) {
        PlaybackViewController::Services s;
        s.windowedPlayerMode = [this] { return windowed; };
        s.screen = [] { return std::optional<ScreenName>("HDMI-1"); };
        s.makeManager = [this, record](int tag) { return makeManager(record, tag); };
        return loaded(std::move(s));
    }

    // A controller that plays what is chosen on the player with the test's local settings and
    // media, over the output `makeOutput` makes.
    std::shared_ptr<PlaybackViewController> makeLocalPlayer(
        std::function<std::shared_ptr<PlaybackManager>(int tag)> makeOutput) {
        PlaybackViewController::Services s;
        s.defaults = defaults.get();
        s.mediaContainer = [this] { return container; };
        s.windowedPlayerMode = [] { return false; };
        s.makeManager = std::move(makeOutput);
        return loaded(std::move(s));
    }

    // A controller with the rest of its services the test's, its view loaded.
    std::shared_ptr<PlaybackViewController> loaded(PlaybackViewController::Services s) {
        s.sceneView = sceneView;
        s.clock = &queue.clock();
        s.server = &server;
        s.store = store.get();
        s.environment = environment.get();
        auto controller = PlaybackViewController::make(std::move(s));
        controller->viewDidLoad();
        return controller;
    }

    // Runs `count` refreshes of a 60 Hz display, letting the main queue turn after each.
    void refresh(PlaybackViewController& controller, int count = 1) {
        for (int i = 0; i < count; ++i) {
            queue.clock().advance(1.0 / 60);
            controller.vsync(queue.clock().now() + 1.0 / 60);
            controller.didRefresh(60);
            queue.runUntilIdle();
        }
    }

    std::shared_ptr<FakeSceneView> sceneView = std::make_shared<FakeSceneView>();
    bool windowed = false;
};

}  // namespace tolvane::output::testing
