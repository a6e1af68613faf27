#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "media/bridges/capture/CaptureDevice.h"
#include "media/bridges/capture/CapturedPicture.h"

namespace tolvane::media::capture {

class MjpegDecoder;

// Turns the buffers of one stream into upload-ready pictures in one pass over the data. A
// buffer that does not hold what the format claims gives no picture and a reason; nothing is
// read outside the buffer.
class FrameConverter {
  public:
    explicit FrameConverter(const StreamFormat& format);
    ~FrameConverter();
    FrameConverter(const FrameConverter&) = delete;
    FrameConverter& operator=(const FrameConverter&) = delete;

    CapturedPicture convert(const RawBuffer& buffer, std::string& problem);

    // Why the format itself cannot be converted; none when it can.
    static std::optional<std::string> formatProblem(const StreamFormat& format);

  private:
    // Pictures are recycled once every holder has let go, so a steady stream allocates (and
    // clears) nothing per frame.
    static constexpr std::size_t kPoolSize = 4;
    struct Storage {
        std::vector<std::uint8_t> bytes;
    };
    std::shared_ptr<Storage> reusableStorage(std::size_t size);

    StreamFormat format_;
    std::vector<std::shared_ptr<Storage>> pool_;
    std::unique_ptr<MjpegDecoder> mjpeg_;
};

}  // namespace tolvane::media::capture
