#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "image/PixelBuffer.h"
#include "media/bridges/ndi/NdiRuntime.h"

namespace tolvane::media::ndi {

// An NDI runtime with in-process senders, for tests. A sender's pictures are BGRA test
// patterns that move with the frame index; the index is written into the first pixel so a
// test can tell which frame it holds. Receivers connect by name: a sender that stops sending
// (frozen) or vanishes leaves its receivers repeating the last frame, and one that comes back
// under the same name feeds them again. Thread-safe.
class FakeNdiRuntime final : public Runtime {
  public:
    struct Counters {
        int receiversMade = 0;
        int liveReceivers = 0;
        int liveFrameSyncs = 0;
        std::int64_t videoCaptures = 0;
        std::int64_t videoFrees = 0;
        // Runtime objects destroyed while frames captured from them were still out.
        int destroyedWhileFramesOut = 0;
    };

    FakeNdiRuntime();
    ~FakeNdiRuntime() override;

    std::optional<std::string> version() const override;
    std::unique_ptr<Finder> makeFinder() override;
    std::unique_ptr<Receiver> makeReceiver(const ReceiverSettings& settings) override;

    void setVersion(std::optional<std::string> version);
    void setReceiverCreationFails(bool fails);

    void addSender(const std::string& name, int width = 64, int height = 36);
    void removeSender(const std::string& name);
    void renameSender(const std::string& from, const std::string& to);
    // A frozen sender ignores sendFrame.
    void setFrozen(const std::string& name, bool frozen);
    // Sends the next picture (frame index + 1, time code index * 166 667).
    void sendFrame(const std::string& name);
    // Sends a frame exactly as given (for malformed input).
    void sendRawFrame(const std::string& name, VideoFrame frame);
    void setAudioLevel(const std::string& name, float level);
    // The sender's audio claims more than it carries.
    void setAudioTruncated(const std::string& name, bool truncated);

    std::int64_t frameIndex(const std::string& name) const;
    Counters counters() const;
    std::vector<ReceiverSettings> receiverSettings() const;

    static std::int64_t frameIndexIn(const image::PixelBuffer& picture);
    // Makes `frame` point into `picture`, which it then keeps.
    static void showPicture(VideoFrame& frame, std::shared_ptr<image::PixelBuffer> picture);
    static std::int64_t timecodeOf(std::int64_t frameIndex) { return frameIndex * 166667; }

    struct Sender {
        int width = 0;
        int height = 0;
        bool frozen = false;
        bool truncatedAudio = false;
        float audioLevel = 0.0f;
        std::int64_t index = 0;
        VideoFrame latest;
    };
    struct State {
        mutable std::mutex mutex;
        std::map<std::string, Sender> senders;
        std::vector<std::string> order;
        std::optional<std::string> version = "NDI SDK FAKE 5.6.0";
        bool failReceivers = false;
        Counters counters;
        std::vector<ReceiverSettings> settings;
    };

  private:
    std::shared_ptr<State> state_;
};

}  // namespace tolvane::media::ndi
