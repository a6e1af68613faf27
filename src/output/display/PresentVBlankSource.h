#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "base/FileDescriptor.h"
#include "output/display/VBlankSource.h"

struct xcb_connection_t;
struct xcb_present_complete_notify_event_t;

namespace tolvane::output {

// The real v-blanks of the display a window is on, as the X server's Present extension reports
// them: a notify-MSC request for the window gives one event at the refresh it names, with its
// counter and CLOCK_MONOTONIC time. Requests for the next few refreshes are kept out, renewed in
// batches, so that most refreshes cost the thread only the wait and the read of the event.
// Counters told only ever grow. The events are read on a thread of its own, over a connection
// of its own.
class PresentVBlankSource final : public VBlankSource {
  public:
    // None when the server cannot be reached or has no Present extension; `whyNot` then says
    // which.
    static std::unique_ptr<PresentVBlankSource> open(const std::string& displayName,
                                                     std::uint32_t window, std::string* whyNot);
    ~PresentVBlankSource() override;

    bool start(Handler handler) override;
    void stop() override;
    void setPaused(bool paused) override;
    void setNominalRate(double) override {}
    std::string_view kind() const override { return "present"; }

  private:
    PresentVBlankSource(xcb_connection_t* connection, std::uint32_t window,
                        std::uint8_t presentOpcode);
    void run(const Handler& handler);
    // Source thread: asks for the next v-blank after a pause, unless requests are still out.
    void unpaused();
    bool requestNotify(std::uint64_t targetCounter, std::uint64_t divisor);
    // Asks for the refreshes after the last one asked for (or after `counter`, whichever is
    // later) until kAhead requests are out.
    bool requestAhead(std::uint64_t counter);
    void completed(const xcb_present_complete_notify_event_t& complete, const Handler& handler);

    xcb_connection_t* connection_;
    std::uint32_t window_;
    std::uint8_t presentOpcode_;
    std::uint32_t eventId_ = 0;
    std::uint32_t serial_ = 0;
    // Requests out at once, and how few may be left before more are sent.
    static constexpr std::uint32_t kAhead = 8;
    static constexpr std::uint32_t kRenewBelow = kAhead / 2;

    // Source thread, once started: how many of the requests up to serial_ are still out (the
    // last ones sent), the counter the last of them names, and the counter of the last v-blank
    // told.
    std::uint32_t outstanding_ = 0;
    std::uint64_t lastTarget_ = 0;
    std::optional<std::uint64_t> lastCounter_;
    // Refreshes after a pause asked for one at a time: an output that woke for news it need
    // not show pauses again after a few, and requests kept out ahead would wake the thread
    // for nothing.
    std::uint32_t singleStepsLeft_ = 0;
    // While set, completions are not told and no more requests are sent, so the thread
    // sleeps once the last ones are in; clearing it wakes the thread through unpause_.
    std::atomic<bool> paused_{false};
    base::FileDescriptor wakeUp_;
    base::FileDescriptor unpause_;
    std::thread thread_;
};

}  // namespace tolvane::output
