#pragma once

#include <xcb/xcb.h>

#include <functional>

namespace tolvane::output {

// The event queue of one X connection, polled two ways: `poll` reads the socket when the queue
// holds nothing, `pollQueued` never reads.
struct XcbEventQueue {
    std::function<xcb_generic_event_t*()> poll;
    std::function<xcb_generic_event_t*()> pollQueued;
};

// Reads the socket once (the caller was told it holds something) and hands every event queued
// to the handler (which frees it), also those that the handler's own requests bring in when
// their flush reads the socket: nothing already read is left behind when the caller goes back
// to waiting on the socket, and the socket is read only once when nothing else came. False as
// soon as the handler says to stop.
bool drainXcbEvents(const XcbEventQueue& queue,
                    const std::function<bool(xcb_generic_event_t*)>& onEvent);

}  // namespace tolvane::output
