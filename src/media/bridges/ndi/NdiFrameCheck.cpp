/*
 * Checks frames from the frame synchroniser before their memory is read. Each function returns the
 * first problem it finds, as a message for the log, or none. The video check covers pixel format,
 * size, line stride and the byte count the runtime vouches for. The audio check covers the
 * requested shape, the data pointer, the channel stride and the byte count.
 */
#include "media/bridges/ndi/NdiFrameCheck.h"

#include <cstddef>

#include "media/bridges/FrameLimits.h"

namespace tolvane::media::ndi {

std::optional<std::string> videoFrameProblem(const VideoFrame& frame) {
    if (frame.fourCC != kFourCCBGRA && frame.fourCC != kFourCCBGRX)
        return "unsupported pixel format: " + std::to_string(frame.fourCC);
    if (!bridges::plausibleFrameSize(frame.width, frame.height))
        return "implausible size " + std::to_string(frame.width) + "x" +
               std::to_string(frame.height);
    const auto rowBytes = static_cast<std::size_t>(frame.width) * 4;
    // A negative stride is rejected before the cast, where it would otherwise become a huge
    // unsigned value and pass.
    if (frame.lineStrideBytes < 0 || static_cast<std::size_t>(frame.lineStrideBytes) < rowBytes)
        return "line stride " + std::to_string(frame.lineStrideBytes) + " below the row size";
    // The last row needs only its pixels, not a full stride: 1920x1080 with a 7680-byte stride
    // needs 7680 * 1079 + 7680 = 8,294,400 bytes.
    const std::size_t needed = static_cast<std::size_t>(frame.lineStrideBytes) *
                                   static_cast<std::size_t>(frame.height - 1) +
                               rowBytes;
    if (frame.dataBytes < needed)
        return "truncated picture memory";
    return std::nullopt;
}

std::optional<std::string> audioFrameProblem(const AudioFrame& frame, int channels, int samples) {
    if (frame.channels != channels || frame.samples != samples)
        return "unexpected audio shape " + std::to_string(frame.channels) + "x" +
               std::to_string(frame.samples);
    if (!frame.data)
        return "audio without data";
    const auto channelBytes = static_cast<std::size_t>(samples) * sizeof(float);
    // The stride must be a whole number of floats because the player steps through channels by
    // float index.
    if (frame.channelStrideBytes < 0 ||
        static_cast<std::size_t>(frame.channelStrideBytes) < channelBytes ||
        frame.channelStrideBytes % static_cast<int>(sizeof(float)) != 0)
        return "bad audio channel stride " + std::to_string(frame.channelStrideBytes);
    // Example: 2 channels of 1600 samples with a 6400-byte stride need 6400 * 1 + 6400 = 12,800
    // bytes.
    const std::size_t needed =
        static_cast<std::size_t>(frame.channelStrideBytes) * (channels - 1) + channelBytes;
    if (frame.dataBytes < needed)
        return "truncated audio";
    return std::nullopt;
}

}  // namespace tolvane::media::ndi
