#include "remote/datagram/SocketListener.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstring>
#include <system_error>

#include "base/Log.h"
#include "base/ThreadName.h"

namespace tolvane::remote {

namespace {

// The largest datagram IPv4 can carry is 65,507 bytes of payload; anything the kernel hands
// over fits in this buffer.
constexpr std::size_t kReceiveBufferSize = 65536;

// Datagrams read per wake-up before the thread looks at the stop pipe again, so a flood cannot
// delay stopping.
constexpr int kDatagramsPerWake = 256;

}  // namespace

std::unique_ptr<SocketListener> SocketListener::start(std::shared_ptr<DatagramSocket> socket,
                                                      Handler handler) {
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        base::trace(std::string("pipe2() failed ") + std::strerror(errno));
        return nullptr;
    }
    std::unique_ptr<SocketListener> listener(
        new SocketListener(std::move(socket), std::move(handler), pipe[0], pipe[1]));
    try {
        listener->thread_ = std::thread([raw = listener.get()] { raw->run(); });
    } catch (const std::system_error& error) {
        base::trace(std::string("Unable to start the socket listener: ") + error.what());
        return nullptr;
    }
    return listener;
}

SocketListener::SocketListener(std::shared_ptr<DatagramSocket> socket, Handler handler,
                               int wakeRead, int wakeWrite)
    : socket_(std::move(socket)),
      handler_(std::move(handler)),
      wakeRead_(wakeRead),
      wakeWrite_(wakeWrite) {}

SocketListener::~SocketListener() {
    stop();
    ::close(wakeRead_);
    ::close(wakeWrite_);
}

void SocketListener::stop() {
    if (!thread_.joinable()) {
        return;
    }
    const char wake = 1;
    // A full pipe already holds a wake-up, so a failed write loses nothing.
    [[maybe_unused]] auto written = ::write(wakeWrite_, &wake, 1);
    thread_.join();
}

void SocketListener::run() {
    base::setCurrentThreadName("GQuorlin.listen");
    std::vector<std::uint8_t> buffer(kReceiveBufferSize);
    pollfd watched[2] = {{socket_->descriptor(), POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    for (;;) {
        watched[0].revents = watched[1].revents = 0;
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            base::trace(std::string("poll() failed ") + std::strerror(errno));
            return;
        }
        if (watched[1].revents != 0) {
            return;
        }
        if ((watched[0].revents & POLLNVAL) != 0 || !drain(buffer)) {
            return;
        }
    }
}

bool SocketListener::drain(wire::MutableByteView buffer) {
    for (int i = 0; i < kDatagramsPerWake; ++i) {
        int error = 0;
        const auto received = socket_->receive(buffer, error);
        if (received) {
            handler_(buffer.first(received->size), received->sender);
            continue;
        }
        switch (error) {
            case 0:             // read and discarded
            case EINTR:         // interrupted before anything was read
            case ECONNREFUSED:  // an ICMP report, consumed by this read; the socket goes on
                continue;
            case EAGAIN:
                return true;
            case EBADF:
            case ENOTSOCK:
            case EINVAL:
            case EFAULT:
                base::trace(std::string("recvfrom() failed ") + std::strerror(error));
                return false;
            default:  // short of memory or buffers: try again at the next wake-up
                return true;
        }
    }
    return true;
}

}  // namespace tolvane::remote
