#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "output/display/VBlank.h"

namespace tolvane::output {

// Tells of every vertical blank of one window's display, on a thread of its own.
class VBlankSource {
  public:
    // Called on the source's thread, one v-blank after the other.
    using Handler = std::function<void(const VBlank&)>;

    virtual ~VBlankSource() = default;

    // Starts delivering; false when the source cannot run (nothing is then delivered).
    virtual bool start(Handler handler) = 0;
    // After it returns, the handler is not called any more. Safe to call when not started.
    virtual void stop() = 0;
    // While paused, a source that can tells nothing and costs nothing; once unpaused it tells
    // the next v-blank again. Others go on telling every v-blank. Any thread.
    virtual void setPaused(bool) {}
    // The refresh rate the display claims, for sources that pace themselves.
    virtual void setNominalRate(double hertz) = 0;
    // "present", "timer", ...: for log lines and tests.
    virtual std::string_view kind() const = 0;
};

}  // namespace tolvane::output
