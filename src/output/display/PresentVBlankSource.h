#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "base/FileDescriptor.h"
#include "output/display/VBlankSource.h"

struct xcb_connection_t;
struct xcb_special_event;
struct xcb_present_complete_notify_event_t;

namespace tolvane::output {

// The real v-blanks of the display a window is on, as the X server's Present extension reports
// them: a notify-MSC request for the window, renewed at each completion, gives one event per
// refresh with its counter and CLOCK_MONOTONIC time. Counters told only ever grow. The events are
// read on a thread of its own, over a connection of its own.
class PresentVBlankSource final : public VBlankSource {
  public:
    // None when the server cannot be reached or has no Present extension; `whyNot` then says
    // which.
    static std::unique_ptr<PresentVBlankSource> open(const std::string& displayName,
                                                     std::uint32_t window, std::string* whyNot);
    ~PresentVBlankSource() override;

    bool start(Handler handler) override;
    void stop() override;
    void setNominalRate(double) override {}
    std::string_view kind() const override { return "present"; }

  private:
    PresentVBlankSource(xcb_connection_t* connection, std::uint32_t window);
    void run(const Handler& handler);
    bool requestNotify(std::uint64_t targetCounter, std::uint64_t divisor);
    void completed(const xcb_present_complete_notify_event_t& complete, const Handler& handler);

    xcb_connection_t* connection_;
    std::uint32_t window_;
    std::uint32_t eventId_ = 0;
    xcb_special_event* events_ = nullptr;
    std::uint32_t serial_ = 0;
    // Source thread, once started: the serial of the request that is out, and the counter of
    // the last v-blank told.
    std::uint32_t pendingSerial_ = 0;
    std::optional<std::uint64_t> lastCounter_;
    base::FileDescriptor wakeUp_;
    std::thread thread_;
};

}  // namespace tolvane::output
