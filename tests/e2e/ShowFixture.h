#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ControllerMediaServer.h"
#include "PlayerFixture.h"
#include "ScreenSampler.h"
#include "model/CompositionState.h"
#include "state/GScreenState.h"

namespace tolvane::e2e {

// A player that a controller gives shows with media, as at a venue: the controller subscribes
// and serves the media files it names from its own address, and the player fetches them from
// there. The two outputs are reached by the names they announced, and their monitors are read
// back from the X server.
class ShowFixture : public PlayerFixture {
  protected:
    // The outputs as the player names them, and their monitors on the X screen.
    static constexpr const char* kFirstOutput = "Mac";
    static constexpr const char* kSecondOutput = "Mac#2";
    static constexpr int kMonitorWidth = 1920;
    static constexpr int kMonitorHeight = 1080;
    static constexpr int kSecondMonitorX = 1920;

    // Starts the media server and the player, waits for both outputs and subscribes. Why it
    // could not, or an empty string.
    std::string startPlayingShows();

    // A controller's subscription, with its media clock; it lapses after a few seconds
    // unless sent again.
    void subscribe();
    // One set-state message carrying `state` for the output named `output`.
    void sendState(const std::string& output, const state::GScreenState& state);
    // Puts a copy of `file` where the controller serves media from; the name to give layers.
    std::string offerMedium(const std::filesystem::path& file);

    // The measured refresh period of an output, from the announcement at start (seconds).
    double refreshPeriod(const std::string& output) const;
    // A sampler on the player's X server.
    ScreenSampler& screen();

    std::optional<state::GNodeInfo> info_;

  private:
    std::optional<ControllerMediaServer> mediaServer_;
    std::optional<ScreenSampler> sampler_;
};

// A show of one slide whose only layer plays `medium` (a picture or a clip, looping).
model::CompositionState oneSlideShow(const std::string& slideID, const std::string& medium,
                                     bool video);
// A show of slides, each showing one picture, in order.
model::CompositionState pictureSlides(
    const std::vector<std::pair<std::string, std::string>>& slidesAndPictures);

// Generated media for whole-program tests, made once into the media fixture folder.
// A 1920x1080 PNG of one colour (0xRRGGBB).
std::filesystem::path stillPicture(const std::string& name, std::uint32_t colour);
// 20 s of 1920x1080 H.264 at 30 frames a second, a moving test pattern.
std::filesystem::path fullHdClip();

}  // namespace tolvane::e2e
