#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ControllerMediaServer.h"
#include "PlayerFixture.h"
#include "RootWindowCapture.h"
#include "ScreenSampler.h"
#include "model/CompositionState.h"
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
// A show of `slides`, in order.
model::CompositionState showOf(const std::vector<ShowSlide>& slides);
// A screen state that plays a show of `slides` from its first slide.
state::GScreenState showState(const std::vector<ShowSlide>& slides);
// A show of one slide whose only layer plays `medium` (a picture or a clip, looping).
model::CompositionState oneSlideShow(const std::string& slideID, const std::string& medium,
                                     bool video);
// A show of slides, each showing one picture, in order.
model::CompositionState pictureSlides(
    const std::vector<std::pair<std::string, std::string>>& slidesAndPictures);

// Generated media, made once into the media fixture folder.
// A PNG of one colour (0xRRGGBB), 1920x1080 unless `size` says otherwise.
std::filesystem::path stillPicture(const std::string& name, std::uint32_t colour,
                                   const std::string& size = "1920x1080");
// 20 s of 1920x1080 H.264 at 30 frames a second, a moving test pattern.
std::filesystem::path fullHdClip();

// The player as a controller drives it in a venue, with what the room sees and hears within
// the test's reach: the controller serves media from a folder of the test's, and the screen is
// read back from the X server.
class ScreenFixture : public PlayerFixture {
  protected:
    // The outputs as the player names them.
    static constexpr const char* kFirstOutput = "Mac";
    static constexpr const char* kSecondOutput = "Mac#2";

    void SetUp() override;
    void TearDown() override;

    // Puts a file into the controller's media folder under `name`.
    void serveMedium(const std::string& name, const std::filesystem::path& file);
    // Puts a copy of `file` into the controller's media folder; the name to give layers.
    std::string offerMedium(const std::filesystem::path& file);
    // Makes a still picture of one colour (0xRRGGBB) and serves it under `name`.
    void serveStill(const std::string& name, std::uint32_t colour);

    // Starts the player and waits until both outputs present; the announcement, or none.
    std::optional<state::GNodeInfo> startAndFindBothOutputs();
    // Starts the player, waits for both outputs by their names and subscribes; keeps the
    // announcement in `info_`. Why it could not, or an empty string.
    std::string startPlayingShows();
    // The same on a one-monitor server (screenSize_ set to one monitor): one output, kFirstOutput.
    std::string startPlayingOneOutput();
    // Subscribes as a controller does before it sends states: the player learns where the
    // media come from. The subscription lapses after a few seconds unless sent again.
    void subscribe();
    // Sends one "set-state" with a state for each output named, by local name.
    void sendStates(const state::GNodeInfo& info,
                    const std::map<std::string, state::GScreenState>& states);
    // One "set-state" carrying `state` for the output named `output` of `info_`.
    void sendState(const std::string& output, const state::GScreenState& state);
    // Sends a show playing the served `clip` (looping) to the first output and waits until
    // the middle row of its monitor shows anything but black; false when it never did.
    bool playClipOnFirstOutput(const std::string& clip);
    // The measured refresh period of an output of `info_`, in seconds.
    double refreshPeriod(const std::string& output) const;
    // Waits for an announcement in which every output named has loaded its show without
    // failures and shows `slideNumber`.
    std::optional<state::GNodeInfo> waitUntilShown(
        const std::vector<std::string>& outputs, std::int64_t slideNumber,
        std::chrono::milliseconds timeout = tolvane::testing::kLoadedMachineWait);
    // Captures until `accept` takes a capture of the area, or the timeout; the last capture.
    // A player's first pictures of a kind wait for the software GL driver to compile their
    // shaders, which takes long on a busy machine.
    ScreenPicture captureUntil(
        int x, int y, int width, int height,
        const std::function<bool(const ScreenPicture&)>& accept,
        std::chrono::milliseconds timeout = tolvane::testing::kLoadedMachineWait);

    std::filesystem::path mediaFolder() const { return folder_ / "controller-media"; }
    // A sampler on the player's X server.
    ScreenSampler& sampler();

    std::unique_ptr<ControllerMediaServer> media_;
    std::unique_ptr<RootWindowCapture> screen_;
    std::optional<state::GNodeInfo> info_;

  private:
    std::optional<ScreenSampler> sampler_;
};

}  // namespace tolvane::e2e
