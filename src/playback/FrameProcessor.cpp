/*
 * Per-refresh frame pipelines for a layer and for an output. Both end in the same output delay
 * line, and both keep "no frame" as nothing changed and leave it unprocessed.
 */
#include "playback/FrameProcessor.h"

#include "playback/ImageStages.h"

namespace tolvane::playback {

std::optional<Frame> FrameProcessor::processLayerFrame(const std::optional<Frame>& frame,
                                                       const ProcessingSettings& settings) {
    // The input delay comes before the stages, so a held picture is processed with the settings
    // and parentRect current when it leaves the line.
    std::optional<Frame> delayed =
        delayedInputFrames_.push(frame, settings.inputDelayMs, measuredRefreshRate);
    std::optional<Frame> processed;
    if (delayed) {
        // A delayed frame without an image stays new content that shows nothing, now carrying the
        // layer's blending.
        processed = Frame{std::nullopt, delayed->wantsExtendedDynamicRange, delayed->dimmed,
                          settings.blending};
        if (delayed->image) {
            processed->image = stages::all(*delayed->image, settings, parentRect);
        }
    }
    return delayedOutputFrames_.push(std::move(processed), settings.outputDelayMs,
                                     measuredRefreshRate);
}

std::optional<Frame> FrameProcessor::processOutputFrame(const std::optional<Frame>& frame,
                                                        const ProcessingSettings& settings) {
    std::optional<Frame> processed;
    if (frame) {
        image::Image picture =
            frame->image ? stages::all(*frame->image, settings, parentRect) : image::Image();
        // Black below fills whatever the picture leaves uncovered, before the cut to the oriented
        // output rectangle.
        picture = picture.compositedOver(*Frame::black().image)
                      .cropped(stages::orientedFrame(settings.orientation, parentRect));
        processed = Frame{std::move(picture), frame->wantsExtendedDynamicRange, frame->dimmed,
                          model::LayerBlending::normal};
    }
    return delayedOutputFrames_.push(std::move(processed), settings.outputDelayMs,
                                     measuredRefreshRate);
}

}  // namespace tolvane::playback
