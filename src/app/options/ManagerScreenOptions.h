/*
 * Adapts a running output's playback manager to the screen options interface. Each getter reads
 * the manager's hand settings, and each setter passes changeLocally a change in which only that
 * one field is set.
 */
#pragma once

#include <memory>

#include "app/options/PlayerScreenOptions.h"

namespace tolvane::output {
class PlaybackManager;
}

namespace tolvane::app {

// The screen options of a running output, read from and written to its playback manager.
class ManagerScreenOptions final : public PlayerScreenOptions {
  public:
    // Holds a share of the manager, so the manager stays alive at least as long as these options
    // do.
    explicit ManagerScreenOptions(std::shared_ptr<output::PlaybackManager> manager)
        : manager_(std::move(manager)) {}

    std::optional<bool> layerLoops() const override;
    void setLayerLoops(bool loops) override;
    std::optional<bool> layerProximityBlackout() const override;
    void setLayerProximityBlackout(bool on) override;
    bool mute() const override;
    void setMute(bool mute) override;
    model::ImageOrientation orientation() const override;
    void setOrientation(model::ImageOrientation orientation) override;
    model::FillMode fillMode() const override;
    void setFillMode(model::FillMode mode) override;

  private:
    std::shared_ptr<output::PlaybackManager> manager_;
};

}  // namespace tolvane::app
