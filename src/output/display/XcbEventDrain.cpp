#include "output/display/XcbEventDrain.h"

namespace tolvane::output {

bool drainXcbEvents(const XcbEventQueues& queues,
                    const std::function<void(xcb_generic_event_t*)>& onSpecial,
                    const std::function<bool(xcb_generic_event_t*)>& onGeneral) {
    xcb_generic_event_t* first = queues.pollGeneral();
    if (first && !onGeneral(first)) {
        return false;
    }
    bool handled = true;
    while (handled) {
        handled = false;
        while (xcb_generic_event_t* event = queues.pollQueuedGeneral()) {
            handled = true;
            if (!onGeneral(event)) {
                return false;
            }
        }
        while (xcb_generic_event_t* event = queues.pollSpecial()) {
            handled = true;
            onSpecial(event);
        }
    }
    return true;
}

}  // namespace tolvane::output
