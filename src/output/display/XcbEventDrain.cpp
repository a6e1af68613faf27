/*
 * Calls poll() once for the first event, then only pollQueued(). It stops when nothing is queued
 * or the handler returns false.
 */
#include "output/display/XcbEventDrain.h"

namespace tolvane::output {

bool drainXcbEvents(const XcbEventQueue& queue,
                    const std::function<bool(xcb_generic_event_t*)>& onEvent) {
    for (xcb_generic_event_t* event = queue.poll(); event; event = queue.pollQueued()) {
        if (!onEvent(event)) {
            return false;
        }
    }
    return true;
}

}  // namespace tolvane::output
