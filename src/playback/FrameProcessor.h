#pragma once

#include <optional>

#include "image/Geometry.h"
#include "playback/DelayLine.h"
#include "playback/Frame.h"
#include "playback/ProcessingSettings.h"

namespace tolvane::playback {

// What a processor's owner hands it: the settings of its layer or output. A layer source and
// an output's root source adopt it.
class FrameProcessorConfiguration {
  public:
    virtual ~FrameProcessorConfiguration() = default;
    virtual ProcessingSettings processingSettings() const = 0;
};

// Turns the raw frames of a source into the frames that are composited: delays them, places
// the picture on its canvas, blurs it and adjusts its colour. Owns the two delay lines, so one
// processor serves one source for its whole life. Main thread; once per refresh at most.
class FrameProcessor {
  public:
    // The area pictures are placed in, output pixels; set by the owner before each use.
    image::Rect parentRect;
    // Turns delays into frames; set by the owner before each use.
    double measuredRefreshRate = 0;

    // A layer's frame: input delay, the image stages, the layer's blending, then the output
    // line (no delay for a layer). None: nothing new to show.
    std::optional<Frame> processLayerFrame(const std::optional<Frame>& frame,
                                           const ProcessingSettings& settings);

    // An output's composite: the image stages, over black, cut to the output's rectangle
    // (sides exchanged for the quarter turns), normal blending, then the output delay.
    std::optional<Frame> processOutputFrame(const std::optional<Frame>& frame,
                                            const ProcessingSettings& settings);

    const DelayLine& delayedInputFrames() const { return delayedInputFrames_; }
    const DelayLine& delayedOutputFrames() const { return delayedOutputFrames_; }

  private:
    DelayLine delayedInputFrames_;
    DelayLine delayedOutputFrames_;
};

}  // namespace tolvane::playback
