/*
 * Watches one folder with inotify on its own thread and reports the names of changed entries to a
 * callback. start opens the inotify descriptor and an eventfd used only for stopping, and the
 * constructor then starts run(), which polls both. The callback runs on the watcher thread and
 * receives an empty name when the kernel's queue overflowed. The destructor signals the eventfd
 * and joins the thread before closing both descriptors.
 */
#include "base/DirectoryWatcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "base/ThreadName.h"

namespace tolvane::base {

std::unique_ptr<DirectoryWatcher> DirectoryWatcher::start(const std::filesystem::path& folder,
                                                          Callback callback, std::string* error) {
    auto setError = [&](std::string_view what) {
        if (error) {
            *error = std::string(what) + ": " + std::strerror(errno);
        }
    };
    int inotifyFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotifyFd < 0) {
        setError("inotify_init1");
        return nullptr;
    }
    constexpr std::uint32_t mask =
        IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_CREATE | IN_ONLYDIR;
    // IN_ONLYDIR makes the watch fail when the path is not a directory.
    if (inotify_add_watch(inotifyFd, folder.c_str(), mask) < 0) {
        setError("cannot watch " + folder.string());
        ::close(inotifyFd);
        return nullptr;
    }
    int stopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stopFd < 0) {
        setError("eventfd");
        ::close(inotifyFd);
        return nullptr;
    }
    return std::unique_ptr<DirectoryWatcher>(
        new DirectoryWatcher(inotifyFd, stopFd, std::move(callback)));
}

DirectoryWatcher::DirectoryWatcher(int inotifyFd, int stopFd, Callback callback)
    : inotifyFd_(inotifyFd), stopFd_(stopFd), callback_(std::move(callback)) {
    thread_ = std::thread([this] { run(); });
}

DirectoryWatcher::~DirectoryWatcher() {
    std::uint64_t one = 1;
    // Retried only on EINTR. The counter written to the eventfd makes poll see it as readable.
    while (::write(stopFd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
    thread_.join();
    ::close(inotifyFd_);
    ::close(stopFd_);
}

void DirectoryWatcher::run() {
    setCurrentThreadName("folder.watch");
    alignas(inotify_event) char buffer[8192];
    for (;;) {
        pollfd fds[2] = {{inotifyFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        // A stop request wins over events that arrive in the same wakeup.
        if (fds[1].revents != 0) {
            return;
        }
        if ((fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
            return;
        }
        ssize_t length = ::read(inotifyFd_, buffer, sizeof buffer);
        if (length <= 0) {
            continue;  // EAGAIN or EINTR
        }
        // Each record is a header followed by `len` name bytes, so the offset steps over both.
        for (ssize_t offset = 0; offset < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            // An empty name stands for events lost to a queue overflow.
            if ((event->mask & IN_Q_OVERFLOW) != 0) {
                callback_(std::string());
            } else if ((event->mask & IN_IGNORED) != 0) {
                return;  // the folder itself went away
            } else if (event->len > 0) {
                callback_(std::string(event->name));
            }
        }
    }
}

}  // namespace tolvane::base
