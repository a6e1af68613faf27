#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// What the player needs of an NDI runtime. The vendor runtime is a closed library loaded at
// start; everything above this interface is ours and is tested against FakeNdiRuntime.
namespace tolvane::media::ndi {

constexpr std::uint32_t fourCC(char a, char b, char c, char d) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(a)) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(d)) << 24;
}
inline constexpr std::uint32_t kFourCCBGRA = fourCC('B', 'G', 'R', 'A');
inline constexpr std::uint32_t kFourCCBGRX = fourCC('B', 'G', 'R', 'X');

// One video frame as the frame synchroniser hands it over. The claimed fields describe the
// picture; `data` is the runtime's own frame memory, valid until the frame is given back, and
// absent while no video has arrived. `dataBytes` is how much of it the runtime vouches for.
struct VideoFrame {
    int width = 0;
    int height = 0;
    std::uint32_t fourCC = 0;
    int lineStrideBytes = 0;
    std::int64_t timecode = 0;  // units of 100 ns
    const std::uint8_t* data = nullptr;
    std::size_t dataBytes = 0;
    // What the runtime needs to take the frame back; opaque to everybody else.
    std::shared_ptr<void> runtimeRecord;
};

// Planar 32-bit float audio; channel c starts at data + c * channelStrideBytes.
struct AudioFrame {
    int sampleRate = 0;
    int channels = 0;
    int samples = 0;
    int channelStrideBytes = 0;
    const float* data = nullptr;
    std::size_t dataBytes = 0;
};

// Video and audio of one receiver, resampled to the local clock. Both capture calls return at
// once; the latest video frame may be handed over again. May be used from two threads at once
// (video on the main thread, audio on the audio thread).
class FrameSync {
  public:
    virtual ~FrameSync() = default;
    virtual VideoFrame captureVideo() = 0;
    // Called exactly once per captured video frame, from any thread.
    virtual void freeVideo(VideoFrame& frame) = 0;
    // Always the requested amount; silence when nothing arrived.
    virtual AudioFrame captureAudio(int sampleRate, int channels, int samples) = 0;
    virtual void freeAudio(AudioFrame& frame) = 0;
};

enum class Bandwidth { lowest, highest };

struct ReceiverSettings {
    std::string sourceName;
    Bandwidth bandwidth = Bandwidth::highest;
    std::string receiverName;
};

// A connection to one source. Destroyed (after its frame synchroniser) on any thread, once every
// captured frame has been given back.
class Receiver {
  public:
    virtual ~Receiver() = default;
    virtual std::unique_ptr<FrameSync> makeFrameSync() = 0;
};

// Source discovery; local sources included, no group filter, no extra addresses.
class Finder {
  public:
    virtual ~Finder() = default;
    // The sources found so far, without waiting.
    virtual std::vector<std::string> currentSources() = 0;
};

class Runtime {
  public:
    virtual ~Runtime() = default;
    // The runtime's version text; none when no runtime is present.
    virtual std::optional<std::string> version() const = 0;
    // None when no runtime is present.
    virtual std::unique_ptr<Finder> makeFinder() = 0;
    // None when the receiver cannot be made.
    virtual std::unique_ptr<Receiver> makeReceiver(const ReceiverSettings& settings) = 0;
};

// The runtime the program uses. Without an installed one it is a runtime that reports itself
// absent. Installing replaces the previous one (not owned).
Runtime& sharedRuntime();
void installRuntime(Runtime* runtime);

}  // namespace tolvane::media::ndi
