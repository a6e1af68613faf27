#pragma once

#include <xcb/xcb.h>

#include <functional>

namespace tolvane::output {

// Where the events of one X connection wait: the queue of an extension's special events,
// which is only ever filled by reads of the socket; the general queue, whose poll reads the
// socket when it holds nothing, and so may fill the special queue while it returns none; and
// the general queue without that read.
struct XcbEventQueues {
    std::function<xcb_generic_event_t*()> pollSpecial;
    std::function<xcb_generic_event_t*()> pollGeneral;
    std::function<xcb_generic_event_t*()> pollQueuedGeneral;
};

// Reads the socket once (the caller was told it holds something) and hands every event
// waiting in either queue to its handler (each handler frees its event), until a pass over
// both finds none. A handler's requests may read the socket while they flush: what they bring
// in is handled too, so nothing already read is left behind when the caller goes back to
// waiting on the socket, and the socket is read no more than once when nothing else came.
// False as soon as the general handler says to stop.
bool drainXcbEvents(const XcbEventQueues& queues,
                    const std::function<void(xcb_generic_event_t*)>& onSpecial,
                    const std::function<bool(xcb_generic_event_t*)>& onGeneral);

}  // namespace tolvane::output
