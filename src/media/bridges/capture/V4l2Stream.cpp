/*
 * Opens a V4L2 node through libv4l2, negotiates a pixel format and size, and maps a small ring of
 * driver buffers. Each call to next hands out the newest filled buffer. open runs negotiate,
 * mapBuffers and startStreaming in that order and stops at the first failure; the destructor
 * undoes whatever was set up. next puts back the buffer it handed out last time before waiting, so
 * a returned RawBuffer points into driver memory only until the following call. An eventfd lets
 * interrupt end a wait from another thread.
 */
#include "media/bridges/capture/V4l2Stream.h"

#include <fcntl.h>
#include <libv4l2.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace tolvane::media::capture {
namespace {

// The requested buffer count. The driver may grant a different number, and fewer than 2 is
// refused.
constexpr int kBufferCount = 4;
// Order of preference among the device's own formats. When none of them is present, the stream
// asks for kRGB3, which libv4l2 converts to.
constexpr std::uint32_t kPreferred[] = {kYUYV, kUYVY, kNV12, kYU12, kMJPG};

CaptureError errorFrom(int code) {
    return CaptureError{code, std::strerror(code)};
}

// Goes through libv4l2 so its emulated formats work, and repeats calls cut short by a signal.
int xioctl(int fd, unsigned long request, void* arg) {
    int rc;
    do
        rc = v4l2_ioctl(fd, request, arg);
    while (rc == -1 && errno == EINTR);
    return rc;
}

// These errno values mean the device went away, so next reports disconnected rather than failed.
bool disconnectedErrno(int e) {
    return e == ENODEV || e == ENXIO;
}

image::YuvMatrix matrixOf(const v4l2_pix_format& p) {
    switch (p.ycbcr_enc) {
        case V4L2_YCBCR_ENC_601:
        case V4L2_YCBCR_ENC_XV601:
            return image::YuvMatrix::bt601;
        case V4L2_YCBCR_ENC_709:
        case V4L2_YCBCR_ENC_XV709:
            return image::YuvMatrix::bt709;
        case V4L2_YCBCR_ENC_BT2020:
            return image::YuvMatrix::bt2020;
        default:
            // With no encoding given, the matrix is guessed from the height: 640x480 gives bt601
            // and 1280x720 gives bt709.
            return p.height < 720 ? image::YuvMatrix::bt601 : image::YuvMatrix::bt709;
    }
}

// The largest discrete size of the format that is at most 1920x1080, or 0x0 to take the
// driver's default.
void pickSize(int fd, std::uint32_t format, std::uint32_t& width, std::uint32_t& height) {
    width = height = 0;
    v4l2_frmsizeenum size{};
    size.pixel_format = format;
    for (size.index = 0; xioctl(fd, VIDIOC_ENUM_FRAMESIZES, &size) == 0; ++size.index) {
        // For stepwise or continuous sizes, the maximum is clamped per axis. For example,
        // 4096x2160 becomes 1920x1080, without keeping the aspect ratio.
        if (size.type != V4L2_FRMSIZE_TYPE_DISCRETE) {
            width = std::min<std::uint32_t>(size.stepwise.max_width, 1920);
            height = std::min<std::uint32_t>(size.stepwise.max_height, 1080);
            return;
        }
        const auto w = size.discrete.width, h = size.discrete.height;
        // Compares areas: 1280x720 (921600) beats 640x480 (307200), and 2560x1440 is skipped. Both
        // factors are bounded by 1920 and 1080 here, so the product fits in 32 bits.
        if (w <= 1920 && h <= 1080 && w * h > width * height) {
            width = w;
            height = h;
        }
    }
}

class V4l2Stream final : public CaptureStream {
  public:
    ~V4l2Stream() override {
        // Streaming stops before the buffers are unmapped.
        if (streaming_) {
            v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            xioctl(fd_, VIDIOC_STREAMOFF, &type);
        }
        for (auto& b : buffers_)
            if (b.start != MAP_FAILED)
                v4l2_munmap(b.start, b.length);
        if (fd_ >= 0)
            v4l2_close(fd_);
        if (wake_ >= 0)
            ::close(wake_);
    }

    bool open(const CaptureDevice& device, CaptureError& error) {
        wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        const int raw = ::open(device.path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        // Both descriptors are checked here, so a failed open or eventfd ends the stream before
        // any ioctl.
        if (raw < 0 || wake_ < 0)
            return fail(error, errno);
        // libv4l2 takes over the descriptor and converts formats the device has no own
        // pipeline for.
        fd_ = v4l2_fd_open(raw, 0);
        if (fd_ < 0) {
            const int e = errno;
            ::close(raw);
            return fail(error, e);
        }
        // Short-circuits at the first failure and leaves cleanup to the destructor.
        return negotiate(error) && mapBuffers(error) && startStreaming(error);
    }

    StreamFormat format() const override { return format_; }

    Next next(int timeoutMs, RawBuffer& buffer, CaptureError& error) override {
        // The buffer handed out by the previous call goes back to the driver first.
        requeueHeld();
        pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
        const int rc = ::poll(fds, 2, timeoutMs);
        if (rc < 0)
            return errno == EINTR ? Next::timeout : failed(error, errno);
        // The wake descriptor is checked before the device, so an interrupt wins over a ready
        // frame.
        if (fds[1].revents)
            return Next::interrupted;
        if (rc == 0)
            return Next::timeout;
        if (fds[0].revents & (POLLERR | POLLHUP))
            return Next::disconnected;
        // Take every filled buffer and keep only the newest: a late reader catches up at once.
        v4l2_buffer newest{};
        bool have = false;
        for (;;) {
            v4l2_buffer b{};
            b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            b.memory = V4L2_MEMORY_MMAP;
            if (xioctl(fd_, VIDIOC_DQBUF, &b) != 0) {
                const int e = errno;
                // The descriptor is non-blocking, so EAGAIN means the queue is drained.
                if (e == EAGAIN)
                    break;
                // The kept buffer is returned to the driver before the error is reported.
                if (have)
                    queue(newest.index);
                return disconnectedErrno(e) ? Next::disconnected : failed(error, e);
            }
            // Each older buffer is requeued at once. With buffers 0, 1 and 2 filled, 0 and 1 go
            // back and 2 is kept.
            if (have)
                queue(newest.index);
            newest = b;
            have = true;
        }
        if (!have)
            return Next::timeout;
        // An index outside the mapped buffers cannot be read, so it is reported as an I/O error.
        if (newest.index >= buffers_.size())
            return failed(error, EIO);
        // Stays out of the driver's queue until the next call or destruction.
        held_ = static_cast<int>(newest.index);
        const Mapping& m = buffers_[newest.index];
        buffer.data = static_cast<const std::uint8_t*>(m.start);
        // A driver's byte count is never trusted beyond its mapping.
        buffer.bytesUsed = std::min<std::size_t>(newest.bytesused, m.length);
        // A buffer flagged as damaged is still delivered with its sequence number, but with no
        // bytes.
        if (newest.flags & V4L2_BUF_FLAG_ERROR)
            buffer.bytesUsed = 0;
        buffer.sequence = newest.sequence;
        return Next::frame;
    }

    void interrupt() override {
        const std::uint64_t one = 1;
        // Nothing reads the counter back, so after one interrupt every later next returns
        // interrupted.
        [[maybe_unused]] auto n = ::write(wake_, &one, sizeof one);
    }

  private:
    struct Mapping {
        // MAP_FAILED marks a slot that was never mapped, and the destructor skips such slots.
        void* start = MAP_FAILED;
        std::size_t length = 0;
    };

    static bool fail(CaptureError& error, int code) {
        error = errorFrom(code);
        return false;
    }
    static Next failed(CaptureError& error, int code) {
        error = errorFrom(code);
        return Next::failed;
    }

    bool negotiate(CaptureError& error) {
        v4l2_capability cap{};
        if (xioctl(fd_, VIDIOC_QUERYCAP, &cap) != 0)
            return fail(error, errno);
        const std::uint32_t caps =
            (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
        if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & V4L2_CAP_STREAMING))
            return fail(error, ENOTSUP);
        // The device's own formats (libv4l2 marks the ones it emulates).
        std::vector<std::uint32_t> native;
        v4l2_fmtdesc desc{};
        desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        for (desc.index = 0; xioctl(fd_, VIDIOC_ENUM_FMT, &desc) == 0; ++desc.index)
            if (!(desc.flags & V4L2_FMT_FLAG_EMULATED))
                native.push_back(desc.pixelformat);
        std::uint32_t chosen = kRGB3;
        for (std::uint32_t f : kPreferred) {
            if (std::find(native.begin(), native.end(), f) != native.end()) {
                chosen = f;
                break;
            }
        }
        v4l2_format fmt{};
        fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        fmt.fmt.pix.pixelformat = chosen;
        fmt.fmt.pix.field = V4L2_FIELD_NONE;
        pickSize(fd_, chosen, fmt.fmt.pix.width, fmt.fmt.pix.height);
        // If no sizes are listed, the stream asks for 1920x1080 and lets the driver adjust.
        if (fmt.fmt.pix.width == 0) {
            fmt.fmt.pix.width = 1920;
            fmt.fmt.pix.height = 1080;
        }
        // The driver may change the format and size, so format_ is filled from what it wrote back.
        if (xioctl(fd_, VIDIOC_S_FMT, &fmt) != 0)
            return fail(error, errno);
        const v4l2_pix_format& p = fmt.fmt.pix;
        format_.pixelFormat = p.pixelformat;
        format_.width = static_cast<int>(p.width);
        format_.height = static_cast<int>(p.height);
        // Compressed pictures have no line stride, so 0 is stored.
        format_.bytesPerLine = p.pixelformat == kMJPG ? 0 : p.bytesperline;
        format_.sizeImage = p.sizeimage;
        format_.matrix = matrixOf(p);
        // Only an explicit full-range report counts as full; the default or an unknown value is
        // treated as limited.
        format_.range = p.quantization == V4L2_QUANTIZATION_FULL_RANGE ? image::YuvRange::full
                                                                       : image::YuvRange::limited;
        return true;
    }

    bool mapBuffers(CaptureError& error) {
        v4l2_requestbuffers req{};
        req.count = kBufferCount;
        req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        req.memory = V4L2_MEMORY_MMAP;
        if (xioctl(fd_, VIDIOC_REQBUFS, &req) != 0)
            return fail(error, errno);
        // next holds one buffer out of the queue, so the driver needs at least one more to fill.
        if (req.count < 2)
            return fail(error, ENOMEM);
        // Sized to the count the driver granted, which may differ from kBufferCount.
        buffers_.resize(req.count);
        for (std::uint32_t i = 0; i < req.count; ++i) {
            v4l2_buffer b{};
            b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            b.memory = V4L2_MEMORY_MMAP;
            b.index = i;
            if (xioctl(fd_, VIDIOC_QUERYBUF, &b) != 0)
                return fail(error, errno);
            buffers_[i].length = b.length;
            buffers_[i].start =
                v4l2_mmap(nullptr, b.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, b.m.offset);
            if (buffers_[i].start == MAP_FAILED)
                return fail(error, errno);
        }
        return true;
    }

    bool startStreaming(CaptureError& error) {
        // Every buffer is queued before STREAMON so the driver has somewhere to write.
        for (std::uint32_t i = 0; i < buffers_.size(); ++i)
            if (!queue(i))
                return fail(error, errno);
        v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (xioctl(fd_, VIDIOC_STREAMON, &type) != 0)
            return fail(error, errno);
        // Set only after STREAMON succeeds, so the destructor issues STREAMOFF only in that case.
        streaming_ = true;
        return true;
    }

    bool queue(std::uint32_t index) {
        v4l2_buffer b{};
        b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        b.memory = V4L2_MEMORY_MMAP;
        b.index = index;
        return xioctl(fd_, VIDIOC_QBUF, &b) == 0;
    }

    void requeueHeld() {
        if (held_ < 0)
            return;
        queue(static_cast<std::uint32_t>(held_));
        held_ = -1;
    }

    int fd_ = -1;
    int wake_ = -1;
    bool streaming_ = false;
    // Index of the buffer handed out by next, or -1 when none is held.
    int held_ = -1;
    StreamFormat format_;
    std::vector<Mapping> buffers_;
};

}  // namespace

std::unique_ptr<CaptureStream> openV4l2Stream(const CaptureDevice& device, CaptureError& error) {
    auto stream = std::make_unique<V4l2Stream>();
    // On failure, error is already filled. The stream is destroyed here, which releases whatever
    // open acquired.
    if (!stream->open(device, error))
        return nullptr;
    return stream;
}

}  // namespace tolvane::media::capture
