#include "output/display/PresentVBlankSource.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <xcb/present.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "base/Log.h"
#include "base/ThreadName.h"
#include "output/display/XcbEventDrain.h"

namespace tolvane::output {

namespace {
constexpr double microsecondsPerSecond = 1e6;
}  // namespace

std::unique_ptr<PresentVBlankSource> PresentVBlankSource::open(const std::string& displayName,
                                                               std::uint32_t window,
                                                               std::string* whyNot) {
    auto fail = [&](const char* reason) {
        if (whyNot) {
            *whyNot = reason;
        }
        return nullptr;
    };
    if (window == 0) {
        return fail("the window has no X window");
    }
    xcb_connection_t* connection =
        xcb_connect(displayName.empty() ? nullptr : displayName.c_str(), nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return fail("the X server cannot be reached");
    }
    const xcb_query_extension_reply_t* extension =
        xcb_get_extension_data(connection, &xcb_present_id);
    if (!extension || !extension->present) {
        xcb_disconnect(connection);
        return fail("the X server has no Present extension");
    }
    // The server answers Present requests only from clients that said which version they speak.
    xcb_present_query_version_reply_t* version = xcb_present_query_version_reply(
        connection,
        xcb_present_query_version(connection, XCB_PRESENT_MAJOR_VERSION, XCB_PRESENT_MINOR_VERSION),
        nullptr);
    if (!version) {
        xcb_disconnect(connection);
        return fail("the X server's Present extension did not answer");
    }
    std::free(version);
    return std::unique_ptr<PresentVBlankSource>(
        new PresentVBlankSource(connection, window, extension->major_opcode));
}

PresentVBlankSource::PresentVBlankSource(xcb_connection_t* connection, std::uint32_t window,
                                         std::uint8_t presentOpcode)
    : connection_(connection),
      window_(window),
      presentOpcode_(presentOpcode),
      wakeUp_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      unpause_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

PresentVBlankSource::~PresentVBlankSource() {
    stop();
    xcb_disconnect(connection_);
}

bool PresentVBlankSource::start(Handler handler) {
    if (thread_.joinable() || eventId_ != 0 || !handler || wakeUp_.get() < 0 ||
        unpause_.get() < 0) {
        return false;
    }
    eventId_ = xcb_generate_id(connection_);
    xcb_generic_error_t* error = xcb_request_check(
        connection_, xcb_present_select_input_checked(connection_, eventId_, window_,
                                                      XCB_PRESENT_EVENT_MASK_COMPLETE_NOTIFY));
    if (error) {
        std::free(error);
        return false;
    }
    // The connection is this source's alone, so its Present events stay in the ordinary event
    // queue: that queue can be emptied without reading the socket again.
    // Serials start from the event id, an X resource id no other client holds, so that the
    // small serials other clients count from do not pass for ours.
    serial_ = eventId_;
    // The first request completes at the next v-blank, whatever the counter is.
    if (!requestNotify(0, 1)) {
        return false;
    }
    thread_ = std::thread([this, handler = std::move(handler)] { run(handler); });
    return true;
}

void PresentVBlankSource::stop() {
    if (!thread_.joinable()) {
        return;
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wakeUp_.get(), &one, sizeof one);
    thread_.join();
}

void PresentVBlankSource::setPaused(bool paused) {
    if (paused_.exchange(paused) && !paused) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(unpause_.get(), &one, sizeof one);
    }
}

void PresentVBlankSource::unpaused() {
    std::uint64_t count = 0;
    [[maybe_unused]] const auto read = ::read(unpause_.get(), &count, sizeof count);
    if (!paused_ && outstanding_ == 0) {
        // Whatever the counter reached meanwhile, the next v-blank is the one wanted.
        requestNotify(0, 1);
        singleStepsLeft_ = kAhead;
    }
}

bool PresentVBlankSource::requestNotify(std::uint64_t targetCounter, std::uint64_t divisor) {
    xcb_present_notify_msc(connection_, window_, ++serial_, targetCounter, divisor, 0);
    ++outstanding_;
    return xcb_flush(connection_) > 0;
}

bool PresentVBlankSource::requestAhead(std::uint64_t counter) {
    std::uint64_t target = std::max(lastTarget_, counter);
    while (outstanding_ < kAhead) {
        xcb_present_notify_msc(connection_, window_, ++serial_, ++target, 0, 0);
        ++outstanding_;
    }
    lastTarget_ = target;
    return xcb_flush(connection_) > 0;
}

void PresentVBlankSource::completed(const xcb_present_complete_notify_event_t& complete,
                                    const Handler& handler) {
    // The server tells every client that listens on the window of every notify-MSC request
    // completed there: those of the GL driver, and the last requests of a source that stopped
    // before they completed. Only this source's own requests still out count; the serials
    // count up from the newest, so one that is not among them is someone else's.
    const std::uint32_t after = serial_ - complete.serial;
    if (after >= outstanding_) {
        return;
    }
    outstanding_ = after;
    if (paused_) {
        return;
    }
    // The event is packed and its counter unaligned: copied out before anything binds to it.
    const std::uint64_t counter = complete.msc;
    const std::uint64_t hostMicroseconds = complete.ust;
    if (!lastCounter_ || counter > *lastCounter_) {
        lastCounter_ = counter;
        handler(VBlank{counter, hostMicroseconds / microsecondsPerSecond});
    }
    if (singleStepsLeft_ > 0) {
        --singleStepsLeft_;
        if (outstanding_ == 0) {
            lastTarget_ = *lastCounter_ + 1;
            requestNotify(lastTarget_, 0);
        }
        return;
    }
    // Requests for refreshes already past (the counter jumped) complete at once, and those
    // after them are asked for again from the counter reached.
    if (outstanding_ < kRenewBelow) {
        requestAhead(*lastCounter_);
    }
}

void PresentVBlankSource::run(const Handler& handler) {
    base::setCurrentThreadName("vblank present");
    pollfd fds[3] = {{xcb_get_file_descriptor(connection_), POLLIN, 0},
                     {wakeUp_.get(), POLLIN, 0},
                     {unpause_.get(), POLLIN, 0}};
    const XcbEventQueue queue{[this] { return xcb_poll_for_event(connection_); },
                              [this] { return xcb_poll_for_queued_event(connection_); }};
    const std::function<bool(xcb_generic_event_t*)> onEvent = [&](xcb_generic_event_t* event) {
        if (event->response_type == 0) {
            const auto* error = reinterpret_cast<xcb_generic_error_t*>(event);
            base::logError(base::Topic::displayLink, "X Present stopped with error",
                           static_cast<int>(error->error_code));
            std::free(event);
            return false;
        }
        auto* generic = reinterpret_cast<xcb_present_generic_event_t*>(event);
        if ((event->response_type & 0x7f) == XCB_GE_GENERIC &&
            generic->extension == presentOpcode_ &&
            generic->evtype == XCB_PRESENT_COMPLETE_NOTIFY) {
            auto* complete = reinterpret_cast<xcb_present_complete_notify_event_t*>(event);
            if (complete->kind == XCB_PRESENT_COMPLETE_KIND_NOTIFY_MSC) {
                completed(*complete, handler);
            }
        }
        std::free(event);
        return true;
    };
    while (true) {
        if (::poll(fds, 3, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (fds[1].revents) {
            return;
        }
        if (!drainXcbEvents(queue, onEvent)) {
            return;
        }
        if (fds[2].revents) {
            unpaused();
        }
        if (xcb_connection_has_error(connection_)) {
            base::logError(base::Topic::displayLink, "The X connection for v-blanks broke");
            return;
        }
    }
}

}  // namespace tolvane::output
