#pragma once

#include <QSocketNotifier>

#include <functional>
#include <memory>

namespace tolvane::app {

// Turns SIGTERM, SIGINT and SIGHUP into a call on the main thread's event loop, so that a signal
// ends the program by the same path as choosing Quit. One instance at a time; the previous signal
// handling is put back when it goes away.
class TerminationSignals {
  public:
    explicit TerminationSignals(std::function<void()> onSignal);
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // False when the handlers could not be installed (the signals then keep their default).
    bool installed() const { return installed_; }

  private:
    void drain();

    std::function<void()> onSignal_;
    int readFd_ = -1;
    bool installed_ = false;
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace tolvane::app
