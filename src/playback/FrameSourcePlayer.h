#pragma once

#include <memory>
#include <optional>

#include "playback/FrameProcessor.h"
#include "playback/FrameSourceComposition.h"

namespace tolvane::playback {

// The root frame source of one output: lays the show out for the output's screen (margins,
// quarter turns, its cell of a slicing grid) and gives every composited frame the output's look
// and video delay. Main thread.
class FrameSourcePlayer : public FrameSourceComposition, public FrameProcessorConfiguration {
  public:
    static std::shared_ptr<FrameSourcePlayer> make(std::shared_ptr<model::Composition> composition,
                                                   const CanvasInfo& canvas,
                                                   FrameSourceLayer::Services services) {
        return FrameSourceComposition::make<FrameSourcePlayer>(std::move(composition), canvas,
                                                               std::move(services));
    }

    // The per-output processing state (made on first use); holds the delayed frames.
    FrameProcessor& processor();
    const std::optional<Frame>& rawFrame() const { return rawFrame_; }

    CanvasInfo outputRect() const override;
    void setCanvasInfo(const CanvasInfo& canvas) override;
    std::optional<Frame> aquireNextFrame(double hostTime) override;

    // FrameProcessorConfiguration: the output's look of this player's own canvas.
    ProcessingSettings processingSettings() const override;

  protected:
    friend class FrameSourceComposition;
    FrameSourcePlayer(std::shared_ptr<model::Composition> composition, const CanvasInfo& canvas,
                      FrameSourceLayer::Services services)
        : FrameSourceComposition(std::move(composition), canvas, std::move(services)) {}

  private:
    bool needsProcessing_ = true;
    std::optional<Frame> rawFrame_;
    std::optional<FrameProcessor> processor_;
    mutable std::optional<ProcessingSettings> settingsCache_;
};

}  // namespace tolvane::playback
