#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/Describe.h"
#include "base/Topic.h"

namespace tolvane::base {

// Error-log lines go to the system log and standard error; trace lines to standard output.
enum class LogChannel { error, trace };

// Where log lines end up. One sink is installed at a time; writes are serialised, so a sink
// sees whole lines one after another.
class LogSink {
  public:
    virtual ~LogSink() = default;
    virtual void write(LogChannel channel, std::string_view line) = 0;
};

// syslog (ident "tolvane-player") plus standard error for errors, standard output for traces.
LogSink& systemLogSink();

// Replaces the installed sink (nullptr restores the system sink). Returns the previous one.
LogSink* installLogSink(LogSink* sink);

// Keeps every line it is given; thread-safe. For tests.
class CapturingLogSink final : public LogSink {
  public:
    void write(LogChannel channel, std::string_view line) override;
    std::vector<std::string> lines(LogChannel channel) const;

  private:
    mutable std::mutex mutex_;
    std::vector<std::pair<LogChannel, std::string>> lines_;
};

// Installs a CapturingLogSink for its lifetime.
class ScopedLogCapture {
  public:
    ScopedLogCapture() : previous_(installLogSink(&sink_)) {}
    ~ScopedLogCapture() { installLogSink(previous_); }
    ScopedLogCapture(const ScopedLogCapture&) = delete;
    ScopedLogCapture& operator=(const ScopedLogCapture&) = delete;

    std::vector<std::string> errors() const { return sink_.lines(LogChannel::error); }
    std::vector<std::string> traces() const { return sink_.lines(LogChannel::trace); }

  private:
    CapturingLogSink sink_;
    LogSink* previous_;
};

// ".<topic>: <items joined by single spaces>"
std::string errorLogText(Topic topic, const std::vector<std::string>& items);

// Writes "*** ERROR " + text as one error line.
void writeErrorLine(std::string_view text);

template <class... Items>
void logError(Topic topic, const Items&... items) {
    writeErrorLine(errorLogText(topic, std::vector<std::string>{describe(items)...}));
}

// A logger bound to one topic: errorLogger(t)(a, b) is logError(t, a, b).
class ErrorLogger {
  public:
    explicit ErrorLogger(Topic topic) : topic_(topic) {}
    Topic topic() const { return topic_; }

    template <class... Items>
    void operator()(const Items&... items) const {
        logError(topic_, items...);
    }

  private:
    Topic topic_;
};

inline ErrorLogger errorLogger(Topic topic) {
    return ErrorLogger(topic);
}

// A plain line on standard output.
void trace(std::string_view text);

}  // namespace tolvane::base
