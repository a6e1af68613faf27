#include "app/startup/TerminationSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "base/Log.h"

namespace tolvane::app {

namespace {

// SIGHUP too: a terminal or session that goes away ends the show as an orderly stop does.
constexpr int handledSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The write end of the pipe; a signal handler may only touch async-signal-safe state.
std::atomic<int> signalWriteFd{-1};
struct sigaction previousActions[std::size(handledSignals)];

void handleTerminationSignal(int) {
    const int savedErrno = errno;
    const int fd = signalWriteFd.load();
    if (fd >= 0) {
        const char byte = 1;
        // A full pipe already holds a wake-up, so a failed write loses nothing.
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

}  // namespace

TerminationSignals::TerminationSignals(std::function<void()> onSignal)
    : onSignal_(std::move(onSignal)) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        base::trace("Could not watch for termination signals");
        return;
    }
    readFd_ = fds[0];
    signalWriteFd = fds[1];
    notifier_ = std::make_unique<QSocketNotifier>(readFd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                     [this] { drain(); });
    struct sigaction action {};
    action.sa_handler = &handleTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    installed_ = true;
    for (std::size_t i = 0; i < std::size(handledSignals); ++i) {
        installed_ =
            ::sigaction(handledSignals[i], &action, &previousActions[i]) == 0 && installed_;
    }
}

TerminationSignals::~TerminationSignals() {
    if (readFd_ < 0) {
        return;
    }
    for (std::size_t i = 0; i < std::size(handledSignals); ++i) {
        ::sigaction(handledSignals[i], &previousActions[i], nullptr);
    }
    notifier_.reset();
    ::close(signalWriteFd.exchange(-1));
    ::close(readFd_);
}

void TerminationSignals::drain() {
    char buffer[64];
    while (::read(readFd_, buffer, sizeof buffer) > 0) {
    }
    if (onSignal_) {
        onSignal_();
    }
}

}  // namespace tolvane::app
