#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "MediaServer.h"
#include "PlayerFixture.h"
#include "RootWindowCapture.h"
#include "model/LayerState.h"
#include "state/GScreenState.h"

namespace tolvane::e2e {

// Where each monitor of the fixture's X server lies on its screen.
struct MonitorArea {
    int x;
    int width = 1920;
    int height = 1080;
};
inline constexpr MonitorArea kFirstMonitor{0};
inline constexpr MonitorArea kSecondMonitor{1920};

// One slide of a show: its identifier and the one layer it shows.
struct ShowSlide {
    std::string id;
    model::LayerState layer;
};

// A layer showing a medium by the name the controller serves it under.
model::LayerState mediaLayer(model::LayerKind kind, const std::string& media,
                             std::optional<model::LayerEnding> ending = std::nullopt);
// A screen state that plays a show of `slides` from its first slide.
state::GScreenState showState(const std::vector<ShowSlide>& slides);

// The player as a controller drives it in a venue, with what the room sees and hears within
// the test's reach: the controller serves media from a folder of the test's, and the screen is
// read back from the X server.
class ScreenFixture : public PlayerFixture {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Puts a file into the controller's media folder under `name`.
    void serveMedium(const std::string& name, const std::filesystem::path& file);
    // Makes a still picture of one colour (0xRRGGBB) and serves it under `name`.
    void serveStill(const std::string& name, std::uint32_t colour);

    // Starts the player and waits until both outputs present; the announcement, or none.
    std::optional<state::GNodeInfo> startAndFindBothOutputs();
    // Subscribes as a controller does before it sends states: the player learns where the
    // media come from.
    void subscribe();
    // Sends one "set-state" with a state for each output named, by local name.
    void sendStates(const state::GNodeInfo& info,
                    const std::map<std::string, state::GScreenState>& states);
    // Waits for an announcement in which every output named has loaded its show without
    // failures and shows `slideNumber`.
    std::optional<state::GNodeInfo> waitUntilShown(
        const std::vector<std::string>& outputs, std::int64_t slideNumber,
        std::chrono::milliseconds timeout = std::chrono::seconds(60));
    // Captures until `accept` takes a capture of the area, or the timeout; the last capture.
    ScreenPicture captureUntil(int x, int y, int width, int height,
                               const std::function<bool(const ScreenPicture&)>& accept,
                               std::chrono::milliseconds timeout = std::chrono::seconds(10));

    std::filesystem::path mediaFolder() const { return folder_ / "controller-media"; }

    std::unique_ptr<MediaServer> media_;
    std::unique_ptr<RootWindowCapture> screen_;
};

}  // namespace tolvane::e2e
