#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "image/VideoFrame.h"

namespace tolvane::media::capture {

enum class DevicePosition { unspecified, front, back };

// A video capture device as the system lists it.
struct CaptureDevice {
    std::string uniqueID;
    std::string localizedName;
    std::string path;  // device node
    DevicePosition position = DevicePosition::unspecified;

    bool operator==(const CaptureDevice&) const = default;
};

// An error of the capture session: the errno value and the system's text for it.
struct CaptureError {
    int code = 0;
    std::string description;
};

constexpr std::uint32_t fourCC(char a, char b, char c, char d) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(a)) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(d)) << 24;
}
inline constexpr std::uint32_t kYUYV = fourCC('Y', 'U', 'Y', 'V');
inline constexpr std::uint32_t kUYVY = fourCC('U', 'Y', 'V', 'Y');
inline constexpr std::uint32_t kNV12 = fourCC('N', 'V', '1', '2');
inline constexpr std::uint32_t kYU12 = fourCC('Y', 'U', '1', '2');
inline constexpr std::uint32_t kMJPG = fourCC('M', 'J', 'P', 'G');
inline constexpr std::uint32_t kBGR4 = fourCC('B', 'G', 'R', '4');
inline constexpr std::uint32_t kXR24 = fourCC('X', 'R', '2', '4');
inline constexpr std::uint32_t kRGB3 = fourCC('R', 'G', 'B', '3');

// What a negotiated stream claims its buffers hold.
struct StreamFormat {
    std::uint32_t pixelFormat = 0;
    int width = 0;
    int height = 0;
    std::size_t bytesPerLine = 0;  // of the first plane; 0 for compressed formats
    std::size_t sizeImage = 0;
    image::YuvMatrix matrix = image::YuvMatrix::bt709;
    image::YuvRange range = image::YuvRange::limited;
};

// One filled buffer, valid until the stream's next call.
struct RawBuffer {
    const std::uint8_t* data = nullptr;
    std::size_t bytesUsed = 0;
    std::uint64_t sequence = 0;
};

// A device opened and streaming. Used from one thread, except interrupt().
class CaptureStream {
  public:
    enum class Next { frame, timeout, interrupted, disconnected, failed };

    virtual ~CaptureStream() = default;
    virtual StreamFormat format() const = 0;
    // Gives the previous buffer back to the device and waits for the next one.
    virtual Next next(int timeoutMs, RawBuffer& buffer, CaptureError& error) = 0;
    // Ends a waiting next() from another thread.
    virtual void interrupt() = 0;
};

// The system's capture devices: listing, following, opening.
class CaptureBackend {
  public:
    virtual ~CaptureBackend() = default;
    virtual std::vector<CaptureDevice> devices() = 0;
    // The handler is called on a thread of the backend whenever a device comes or goes, until
    // it is removed (no call runs once the removal returned).
    virtual int addDevicesChangedHandler(std::function<void()> handler) = 0;
    virtual void removeDevicesChangedHandler(int handler) = 0;
    // None with the error filled in when the device cannot be opened or streamed.
    virtual std::unique_ptr<CaptureStream> open(const CaptureDevice& device,
                                                CaptureError& error) = 0;
};

}  // namespace tolvane::media::capture
