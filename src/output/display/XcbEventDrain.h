#pragma once

#include <xcb/xcb.h>

#include <functional>

namespace tolvane::output {

// Where the events of one X connection wait: the queue of an extension's special events,
// which is only ever filled by reads of the socket, and the general queue, whose poll reads
// the socket when it holds nothing, and so may fill the special queue while it returns none.
struct XcbEventQueues {
    std::function<xcb_generic_event_t*()> pollSpecial;
    std::function<xcb_generic_event_t*()> pollGeneral;
};

// Hands every event waiting in either queue to its handler (each handler frees its event),
// until a pass over both finds none: the special queue is looked at after the general poll,
// so nothing the last read of the socket brought in is left behind when the caller goes back
// to waiting on the socket. False as soon as the general handler says to stop.
bool drainXcbEvents(const XcbEventQueues& queues,
                    const std::function<void(xcb_generic_event_t*)>& onSpecial,
                    const std::function<bool(xcb_generic_event_t*)>& onGeneral);

}  // namespace tolvane::output
