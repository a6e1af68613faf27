/*
 * Sends every log line through writeLine, which escapes control characters and then, under one
 * process-wide mutex, hands the line to the installed sink or, when none is installed, to the
 * system sink. Error text is built as ".topic: items", prefixed with "*** ERROR " and written on
 * the error channel, while trace lines go out unchanged on the trace channel. The system sink and
 * the mutex are heap objects that are never deleted. Tests swap in a capturing sink that stores
 * each line with its channel and filters them by channel when read.
 */
#include "base/Log.h"

#include <syslog.h>

#include <cstdio>

namespace tolvane::base {

namespace {

class SystemLogSink final : public LogSink {
  public:
    void write(LogChannel channel, std::string_view line) override {
        std::string text(line);
        if (channel == LogChannel::error) {
            // call_once opens syslog on the first error line only; trace lines never open it.
            std::call_once(opened_, [] { openlog("tolvane-player", LOG_PID, LOG_USER); });
            // The text is an argument, never the format: it may hold a peer's '%' signs.
            syslog(LOG_ERR, "%s", text.c_str());
            std::fprintf(stderr, "%s\n", text.c_str());
            std::fflush(stderr);
        } else {
            std::fprintf(stdout, "%s\n", text.c_str());
            std::fflush(stdout);
        }
    }

  private:
    std::once_flag opened_;
};

std::mutex& sinkMutex() {
    // Never deleted, so it stays valid for lines written while statics are being destroyed at
    // exit.
    static auto* mutex = new std::mutex();
    return *mutex;
}

LogSink* installedSink = nullptr;  // guarded by sinkMutex()

// Items often carry text from peers and files; a control character in them must not start a
// new log line or move the terminal's cursor, so each is written as an escape.
std::string escapeControlCharacters(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        // Bytes 0x80 and up pass unchanged, so UTF-8 text survives; for example 0x1b is written as
        // the four characters \x1b.
        if (byte >= 0x20 && byte != 0x7f) {
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else {
            out += "\\x";
            out += hex[byte >> 4];
            out += hex[byte & 0xf];
        }
    }
    return out;
}

void writeLine(LogChannel channel, std::string_view line) {
    std::string safe = escapeControlCharacters(line);
    // Escaping happens before the lock, so the mutex covers only the sink's write and keeps lines
    // from different threads whole.
    std::lock_guard lock(sinkMutex());
    (installedSink ? *installedSink : systemLogSink()).write(channel, safe);
}

}  // namespace

LogSink& systemLogSink() {
    static auto* sink = new SystemLogSink();
    return *sink;
}

LogSink* installLogSink(LogSink* sink) {
    std::lock_guard lock(sinkMutex());
    LogSink* previous = installedSink;
    installedSink = sink;
    return previous;
}

void CapturingLogSink::write(LogChannel channel, std::string_view line) {
    std::lock_guard lock(mutex_);
    lines_.emplace_back(channel, std::string(line));
}

std::vector<std::string> CapturingLogSink::lines(LogChannel channel) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> result;
    for (const auto& [c, line] : lines_) {
        if (c == channel) {
            result.push_back(line);
        }
    }
    return result;
}

std::string errorLogText(Topic topic, const std::vector<std::string>& items) {
    // Example: a topic whose name is "net" with items {"a", "b"} gives ".net: a b".
    std::string text = ".";
    text += topicName(topic);
    text += ": ";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) {
            text += ' ';
        }
        text += items[i];
    }
    return text;
}

void writeErrorLine(std::string_view text) {
    std::string line = "*** ERROR ";
    line += text;
    writeLine(LogChannel::error, line);
}

void trace(std::string_view text) {
    writeLine(LogChannel::trace, text);
}

}  // namespace tolvane::base
