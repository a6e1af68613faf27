#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "media/bridges/capture/CaptureDevice.h"

namespace tolvane::media::capture {

// Capture devices for tests. Each device streams what the test pushes: YUYV frames carrying
// their index in the first luma samples, raw buffers of any size, a disconnection or an error.
// Thread-safe; the change handler is called on the thread that adds or removes a device.
class FakeCaptureBackend final : public CaptureBackend {
  public:
    FakeCaptureBackend();
    ~FakeCaptureBackend() override;

    std::vector<CaptureDevice> devices() override;
    int addDevicesChangedHandler(std::function<void()> handler) override;
    void removeDevicesChangedHandler(int handler) override;
    std::unique_ptr<CaptureStream> open(const CaptureDevice& device, CaptureError& error) override;

    static StreamFormat yuyvFormat(int width, int height);

    void addDevice(const CaptureDevice& device, const StreamFormat& format = yuyvFormat(64, 36));
    // Open streams of the device report a disconnection.
    void removeDevice(const std::string& uniqueID);
    // Takes the device off the list and tells the listeners, but its open streams report the
    // disconnection only at releaseHeldDisconnects(): a real unplug reaches the device list and
    // the stream in no fixed order.
    void removeDeviceHoldingDisconnect(const std::string& uniqueID);
    void releaseHeldDisconnects();
    void setOpenError(const std::string& uniqueID, std::optional<CaptureError> error);

    // The next YUYV frame of the device's format (index + 1) to every open stream of it.
    void pushFrame(const std::string& uniqueID);
    void pushRaw(const std::string& uniqueID, std::vector<std::uint8_t> bytes,
                 std::size_t bytesUsed);
    void failStreams(const std::string& uniqueID, const CaptureError& error);
    // Waits until every open stream of the device has taken all its frames and come back for
    // more (so the previous frame has been handled).
    void waitUntilConsumed(const std::string& uniqueID);

    // Waits until the listed device has an open stream, or the timeout passes; false then.
    bool waitForLiveStream(const std::string& uniqueID,
                           std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Waits until open() has been called that many times in all, successful or not.
    bool waitForOpenAttempts(int count,
                             std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Waits until every stream ever opened, of listed or removed devices, has been closed.
    bool waitUntilAllStreamsClosed(std::chrono::milliseconds timeout = std::chrono::seconds(10));

    int openCount(const std::string& uniqueID) const;
    int liveStreams(const std::string& uniqueID) const;

    static std::int64_t frameIndexIn(const struct CapturedPicture& picture);
    static std::vector<std::uint8_t> yuyvFrame(const StreamFormat& format, std::int64_t index);

    struct Event {
        enum Kind { frame, disconnect, fail } kind;
        std::vector<std::uint8_t> bytes;
        std::size_t bytesUsed = 0;
        CaptureError error;
    };
    struct StreamState {
        std::deque<Event> events;
        bool waiting = false;
        bool interrupted = false;
        bool ended = false;
    };
    struct Device {
        CaptureDevice device;
        StreamFormat format;
        std::optional<CaptureError> openError;
        std::int64_t index = 0;
        int opens = 0;
        std::vector<std::shared_ptr<StreamState>> streams;
    };
    struct Shared {
        mutable std::mutex mutex;
        std::condition_variable changed;
        std::vector<Device> devices;
        std::vector<std::shared_ptr<StreamState>> opened;  // every stream, for waiting
        std::vector<std::shared_ptr<StreamState>> heldDisconnects;
        int openAttempts = 0;
    };

  private:
    void broadcast(const std::string& uniqueID, const Event& event);
    void notifyChange();

    std::shared_ptr<Shared> shared_;
    std::mutex handlerMutex_;
    std::map<int, std::function<void()>> handlers_;
    int nextHandler_ = 1;
};

}  // namespace tolvane::media::capture
