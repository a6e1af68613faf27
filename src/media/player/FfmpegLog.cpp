/*
 * Routes FFmpeg log output into the project log. forward() formats each call and appends it to a
 * per-thread buffer. It emits only complete lines: fatal ones as errors, warnings and errors as
 * trace lines.
 */
#include "media/player/FfmpegLog.h"

#include <cstdarg>
#include <mutex>
#include <string>

extern "C" {
#include <libavutil/log.h>
}

#include "base/Log.h"

namespace tolvane::media {
namespace {

// FFmpeg may build one line from several calls; each thread collects its own.
thread_local std::string pendingLine;
// Formatting state passed between calls, so that the context prefix is added only at the start of
// a line.
thread_local int printPrefix = 1;

void forward(void* object, int level, const char* format, va_list arguments) {
    // Levels numerically above warning (info, verbose, debug) are less severe and are dropped.
    if (level > AV_LOG_WARNING) {
        return;
    }
    char piece[1024];
    va_list copy;
    va_copy(copy, arguments);
    av_log_format_line2(object, level, format, copy, piece, sizeof piece, &printPrefix);
    va_end(copy);
    pendingLine += piece;
    // Text after the last newline waits for a later call to complete it.
    const auto end = pendingLine.find_last_of('\n');
    if (end == std::string::npos) {
        return;
    }
    std::string lines = pendingLine.substr(0, end);
    pendingLine.erase(0, end + 1);
    size_t from = 0;
    // Example: "a\n\nb" yields the lines "a" and "b", because empty lines are skipped.
    while (from <= lines.size()) {
        const size_t to = std::min(lines.find('\n', from), lines.size());
        const std::string line = lines.substr(from, to - from);
        if (!line.empty()) {
            if (level <= AV_LOG_FATAL) {
                base::logError(base::Topic::playback, "FFmpeg:", line);
            } else {
                base::trace("FFmpeg: " + line);
            }
        }
        from = to + 1;
    }
}

}  // namespace

void routeFfmpegLog() {
    static std::once_flag once;
    // call_once installs the callback just once, even under concurrent calls.
    std::call_once(once, [] { av_log_set_callback(&forward); });
}

}  // namespace tolvane::media
