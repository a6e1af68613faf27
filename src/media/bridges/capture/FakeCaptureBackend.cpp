/*
 * Simulates capture devices in memory for tests. The test side adds and removes devices and pushes
 * frames, failures and disconnects into per-stream queues, and each FakeStream's next() pops from
 * its own queue. Device and stream state live in one Shared object behind a single mutex and
 * condition variable; every change notifies it, so the wait helpers can block until streams are
 * open, drained or ended. Streams hold Shared and their StreamState by shared pointer, so a stream
 * can outlive the backend. Device-change handlers sit under their own mutex and are called
 * synchronously by addDevice and the remove calls.
 */
#include "media/bridges/capture/FakeCaptureBackend.h"

#include <algorithm>
#include <chrono>

#include "media/bridges/capture/CapturedPicture.h"

namespace tolvane::media::capture {
namespace {

using Shared = FakeCaptureBackend::Shared;
using StreamState = FakeCaptureBackend::StreamState;

// One opened stream: events arrive in its StreamState, and its ended, waiting and interrupted
// flags tell the test side what it is doing.
class FakeStream final : public CaptureStream {
  public:
    FakeStream(std::shared_ptr<Shared> shared, std::shared_ptr<StreamState> state,
               StreamFormat format)
        : shared_(std::move(shared)), state_(std::move(state)), format_(format) {}
    // Marking the state ended makes broadcasts skip it and lets the waits for closed streams
    // finish.
    ~FakeStream() override {
        std::lock_guard lock(shared_->mutex);
        state_->ended = true;
        shared_->changed.notify_all();
    }

    StreamFormat format() const override { return format_; }

    Next next(int timeoutMs, RawBuffer& buffer, CaptureError& error) override {
        std::unique_lock lock(shared_->mutex);
        // The previous frame's bytes are dropped on entry, as a buffer is valid only until the
        // next call.
        current_.clear();
        // waitUntilConsumed looks for this flag: a stream counts as drained only while it sits
        // here with an empty queue.
        state_->waiting = true;
        shared_->changed.notify_all();
        const bool ready = shared_->changed.wait_for(
            lock, std::chrono::milliseconds(timeoutMs),
            [&] { return state_->interrupted || !state_->events.empty(); });
        state_->waiting = false;
        // Checked before the queue and never reset, so every later call also returns interrupted
        // at once, even with events pending.
        if (state_->interrupted)
            return Next::interrupted;
        if (!ready)
            return Next::timeout;
        FakeCaptureBackend::Event e = std::move(state_->events.front());
        state_->events.pop_front();
        // Popping may let waitUntilConsumed finish, hence the notify.
        shared_->changed.notify_all();
        switch (e.kind) {
            case FakeCaptureBackend::Event::disconnect:
                return Next::disconnected;
            case FakeCaptureBackend::Event::fail:
                error = e.error;
                return Next::failed;
            case FakeCaptureBackend::Event::frame:
                break;
        }
        // The stream keeps the bytes, so buffer.data stays valid until the next call. bytesUsed is
        // capped at the real size: pushRaw with 100 bytes and bytesUsed 500 reports 100.
        current_ = std::move(e.bytes);
        buffer.data = current_.data();
        buffer.bytesUsed = std::min(e.bytesUsed, current_.size());
        // Counts frames this stream delivered, from 1, apart from the device's frame index.
        buffer.sequence = ++sequence_;
        return Next::frame;
    }

    void interrupt() override {
        std::lock_guard lock(shared_->mutex);
        state_->interrupted = true;
        shared_->changed.notify_all();
    }

  private:
    std::shared_ptr<Shared> shared_;
    std::shared_ptr<StreamState> state_;
    StreamFormat format_;
    std::vector<std::uint8_t> current_;
    std::uint64_t sequence_ = 0;
};

// Linear search by uniqueID; callers hold the mutex. The pointer points into the devices vector,
// so it is not kept past a change to it.
FakeCaptureBackend::Device* find(Shared& s, const std::string& id) {
    for (auto& d : s.devices)
        if (d.device.uniqueID == id)
            return &d;
    return nullptr;
}

}  // namespace

FakeCaptureBackend::FakeCaptureBackend() : shared_(std::make_shared<Shared>()) {}
FakeCaptureBackend::~FakeCaptureBackend() = default;

// YUYV packs two bytes per pixel: 640x480 gives 1280 bytes per line and 614400 in all.
StreamFormat FakeCaptureBackend::yuyvFormat(int width, int height) {
    StreamFormat f;
    f.pixelFormat = kYUYV;
    f.width = width;
    f.height = height;
    f.bytesPerLine = static_cast<std::size_t>(width) * 2;
    f.sizeImage = f.bytesPerLine * static_cast<std::size_t>(height);
    return f;
}

std::vector<std::uint8_t> FakeCaptureBackend::yuyvFrame(const StreamFormat& f, std::int64_t index) {
    // Every chroma byte is 128 (neutral); only luma, at even offsets, is set below.
    std::vector<std::uint8_t> bytes(f.bytesPerLine * static_cast<std::size_t>(f.height), 128);
    for (int y = 0; y < f.height; ++y) {
        std::uint8_t* row = bytes.data() + static_cast<std::size_t>(y) * f.bytesPerLine;
        // Luma is a ramp from 16 to 215 shifted by index, so consecutive frames differ.
        for (int x = 0; x < f.width; ++x)
            row[x * 2] = static_cast<std::uint8_t>(16 + (x + index) % 200);
    }
    // The first three luma bytes carry the index's low 24 bits, low byte first, overwriting the
    // ramp: index 70000 (0x011170) gives 0x70, 0x11, 0x01. Needs three pixels in the first row.
    if (f.width >= 3 && f.height >= 1) {
        bytes[0] = static_cast<std::uint8_t>(index);
        bytes[2] = static_cast<std::uint8_t>(index >> 8);
        bytes[4] = static_cast<std::uint8_t>(index >> 16);
    }
    return bytes;
}

std::int64_t FakeCaptureBackend::frameIndexIn(const CapturedPicture& picture) {
    // -1 when the picture is not YUV, narrower than 3 or has no luma. The index reads back only if
    // the luma values pass through conversion unchanged.
    if (!picture.yuv || picture.yuv->width < 3 || !picture.yuv->planes[0].data)
        return -1;
    const std::uint8_t* y = picture.yuv->planes[0].data;
    return y[0] | y[1] << 8 | y[2] << 16;
}

std::vector<CaptureDevice> FakeCaptureBackend::devices() {
    // Returns a copy taken under the lock, so callers may keep it while devices change.
    std::lock_guard lock(shared_->mutex);
    std::vector<CaptureDevice> out;
    for (const auto& d : shared_->devices)
        out.push_back(d.device);
    return out;
}

int FakeCaptureBackend::addDevicesChangedHandler(std::function<void()> handler) {
    std::lock_guard lock(handlerMutex_);
    // Ids only grow, so a removed id is never reused.
    handlers_[nextHandler_] = std::move(handler);
    return nextHandler_++;
}

void FakeCaptureBackend::removeDevicesChangedHandler(int handler) {
    std::lock_guard lock(handlerMutex_);
    handlers_.erase(handler);
}

void FakeCaptureBackend::notifyChange() {
    // Handlers run with handlerMutex_ held, so removeDevicesChangedHandler waits for a running
    // call to end, which keeps the promise that no call runs after removal; a handler must not add
    // or remove handlers itself.
    std::lock_guard lock(handlerMutex_);
    for (auto& [id, handler] : handlers_)
        handler();
}

std::unique_ptr<CaptureStream> FakeCaptureBackend::open(const CaptureDevice& device,
                                                        CaptureError& error) {
    std::lock_guard lock(shared_->mutex);
    // Every attempt counts, successful or not, for waitForOpenAttempts.
    ++shared_->openAttempts;
    shared_->changed.notify_all();
    Device* d = find(*shared_, device.uniqueID);
    if (!d) {
        error = {19, "No such device"};
        return nullptr;
    }
    // Set by setOpenError, it fails every open until cleared with an empty optional.
    if (d->openError) {
        error = *d->openError;
        return nullptr;
    }
    ++d->opens;
    auto state = std::make_shared<StreamState>();
    // The state goes on the device, for broadcasts, and into opened, which outlives removal so
    // waitUntilAllStreamsClosed still sees streams of removed devices.
    d->streams.push_back(state);
    shared_->opened.push_back(state);
    shared_->changed.notify_all();
    return std::make_unique<FakeStream>(shared_, state, d->format);
}

void FakeCaptureBackend::addDevice(const CaptureDevice& device, const StreamFormat& format) {
    {
        std::lock_guard lock(shared_->mutex);
        Device d;
        d.device = device;
        d.format = format;
        shared_->devices.push_back(std::move(d));
    }
    // Notified after the mutex is released, so a handler may call devices() or open() without
    // deadlocking.
    notifyChange();
}

void FakeCaptureBackend::removeDevice(const std::string& uniqueID) {
    {
        // In one step, so that a stream opened after the disconnection was sent cannot exist.
        std::lock_guard lock(shared_->mutex);
        if (Device* d = find(*shared_, uniqueID))
            for (auto& s : d->streams)
                if (!s->ended)
                    s->events.push_back(Event{Event::disconnect, {}, 0, {}});
        std::erase_if(shared_->devices,
                      [&](const Device& d) { return d.device.uniqueID == uniqueID; });
        shared_->changed.notify_all();
    }
    notifyChange();
}

// Like removeDevice, but the disconnects are parked in heldDisconnects: a test sees the device
// gone from devices() while its streams still run, until releaseHeldDisconnects. No queue changes
// here, so changed is not notified.
void FakeCaptureBackend::removeDeviceHoldingDisconnect(const std::string& uniqueID) {
    {
        std::lock_guard lock(shared_->mutex);
        if (Device* d = find(*shared_, uniqueID))
            for (auto& s : d->streams)
                if (!s->ended)
                    shared_->heldDisconnects.push_back(s);
        std::erase_if(shared_->devices,
                      [&](const Device& d) { return d.device.uniqueID == uniqueID; });
    }
    notifyChange();
}

void FakeCaptureBackend::releaseHeldDisconnects() {
    std::lock_guard lock(shared_->mutex);
    // Streams that ended meanwhile get nothing; the list is emptied, so a second release sends
    // nothing.
    for (auto& s : shared_->heldDisconnects)
        if (!s->ended)
            s->events.push_back(Event{Event::disconnect, {}, 0, {}});
    shared_->heldDisconnects.clear();
    shared_->changed.notify_all();
}

void FakeCaptureBackend::setOpenError(const std::string& uniqueID,
                                      std::optional<CaptureError> error) {
    std::lock_guard lock(shared_->mutex);
    // An unknown id is ignored.
    if (Device* d = find(*shared_, uniqueID))
        d->openError = std::move(error);
}

void FakeCaptureBackend::broadcast(const std::string& uniqueID, const Event& event) {
    std::lock_guard lock(shared_->mutex);
    Device* d = find(*shared_, uniqueID);
    if (!d)
        return;
    // Only streams not yet ended get the event, each its own copy.
    for (auto& s : d->streams)
        if (!s->ended)
            s->events.push_back(event);
    shared_->changed.notify_all();
}

void FakeCaptureBackend::pushFrame(const std::string& uniqueID) {
    StreamFormat format;
    std::int64_t index = 0;
    {
        std::lock_guard lock(shared_->mutex);
        Device* d = find(*shared_, uniqueID);
        if (!d)
            return;
        // Format and index are read under the lock, each call advancing the index by one; the
        // frame is built outside it, as building touches only local data.
        format = d->format;
        index = ++d->index;
    }
    auto bytes = yuyvFrame(format, index);
    const std::size_t used = bytes.size();
    broadcast(uniqueID, Event{Event::frame, std::move(bytes), used, {}});
}

void FakeCaptureBackend::pushRaw(const std::string& uniqueID, std::vector<std::uint8_t> bytes,
                                 std::size_t bytesUsed) {
    // bytesUsed may differ from bytes.size(); next() caps it at the size.
    broadcast(uniqueID, Event{Event::frame, std::move(bytes), bytesUsed, {}});
}

void FakeCaptureBackend::failStreams(const std::string& uniqueID, const CaptureError& error) {
    broadcast(uniqueID, Event{Event::fail, {}, 0, error});
}

void FakeCaptureBackend::waitUntilConsumed(const std::string& uniqueID) {
    std::unique_lock lock(shared_->mutex);
    // Done when each live stream of the device has an empty queue and is back waiting in next(),
    // i.e. took every event and asked for more. It gives up silently after 10 s and returns at
    // once for an unknown device.
    shared_->changed.wait_for(lock, std::chrono::seconds(10), [&] {
        for (const auto& d : shared_->devices) {
            if (d.device.uniqueID != uniqueID)
                continue;
            for (const auto& s : d.streams)
                if (!s->ended && (!s->events.empty() || !s->waiting))
                    return false;
        }
        return true;
    });
}

bool FakeCaptureBackend::waitForLiveStream(const std::string& uniqueID,
                                           std::chrono::milliseconds timeout) {
    std::unique_lock lock(shared_->mutex);
    // True once the device exists and has a stream not yet ended.
    return shared_->changed.wait_for(lock, timeout, [&] {
        const Device* d = find(*shared_, uniqueID);
        return d &&
               std::any_of(d->streams.begin(), d->streams.end(), [](auto& s) { return !s->ended; });
    });
}

bool FakeCaptureBackend::waitForOpenAttempts(int count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(shared_->mutex);
    // Counts open() calls on any device, failed ones included.
    return shared_->changed.wait_for(lock, timeout, [&] { return shared_->openAttempts >= count; });
}

bool FakeCaptureBackend::waitUntilAllStreamsClosed(std::chrono::milliseconds timeout) {
    std::unique_lock lock(shared_->mutex);
    // Covers every stream ever opened, removed devices' too; true at once when none was opened.
    return shared_->changed.wait_for(lock, timeout, [&] {
        return std::all_of(shared_->opened.begin(), shared_->opened.end(),
                           [](auto& s) { return s->ended; });
    });
}

int FakeCaptureBackend::openCount(const std::string& uniqueID) const {
    std::lock_guard lock(shared_->mutex);
    // Zero for an unknown id, removed devices included, since counts live on the device entry.
    for (const auto& d : shared_->devices)
        if (d.device.uniqueID == uniqueID)
            return d.opens;
    return 0;
}

int FakeCaptureBackend::liveStreams(const std::string& uniqueID) const {
    std::lock_guard lock(shared_->mutex);
    // Zero for an unknown or removed id; otherwise the device's streams not yet ended.
    for (const auto& d : shared_->devices)
        if (d.device.uniqueID == uniqueID)
            return static_cast<int>(std::count_if(d.streams.begin(), d.streams.end(),
                                                  [](auto& s) { return !s->ended; }));
    return 0;
}

}  // namespace tolvane::media::capture
