/*
 * Reads the X server's RandR outputs, modes and monitors, and its Present refresh timing, over an
 * xcb connection the constructor opens and the destructor closes. outputs() decodes every mode of
 * the screen once, then resolves the modes each output lists, and its CRTC's current mode, against
 * that list. monitors() names each monitor through its atom and its outputs through their output
 * info. monitor and outputOfMonitor search those lists by name, so each call queries the server
 * afresh. refreshGrid requests one Present notification and turns its counter and timestamp into a
 * refresh period.
 */
#include "XDisplayProbe.h"

#include <xcb/present.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <cmath>

#include "XcbConnection.h"

namespace tolvane::e2e {
namespace {

// The refresh rate is the dot clock over htotal times the effective vertical total. Double scan
// draws each line twice, and interlace draws half the lines per field. For example, 74250000 /
// (2200 × 1125) gives 30 Hz, and with the interlace flag 74250000 / (2200 × 562.5) gives 60 Hz.
XDisplayProbe::Mode modeOf(const xcb_randr_mode_info_t& info, std::string name) {
    XDisplayProbe::Mode mode;
    mode.id = info.id;
    mode.name = std::move(name);
    mode.width = info.width;
    mode.height = info.height;
    double verticalTotal = info.vtotal;
    if (info.mode_flags & XCB_RANDR_MODE_FLAG_DOUBLE_SCAN) {
        verticalTotal *= 2;
    }
    if (info.mode_flags & XCB_RANDR_MODE_FLAG_INTERLACE) {
        verticalTotal /= 2;
    }
    // A mode with a zero total would divide by zero, so it gets a rate of 0.
    mode.refreshRate = info.htotal != 0 && verticalTotal != 0
                           ? static_cast<double>(info.dot_clock) / (info.htotal * verticalTotal)
                           : 0.0;
    mode.interlaced = (info.mode_flags & XCB_RANDR_MODE_FLAG_INTERLACE) != 0;
    return mode;
}

}  // namespace

// When the server does not answer, connectToScreen gives a null connection, and every query below
// then returns empty or none.
XDisplayProbe::XDisplayProbe(const std::string& displayName) {
    const XcbScreen screen = connectToScreen(displayName);
    connection_ = screen.connection;
    root_ = screen.root;
}

// Only a connection that was actually made is closed.
XDisplayProbe::~XDisplayProbe() {
    if (connection_) {
        xcb_disconnect(connection_);
    }
}

std::vector<XDisplayProbe::Output> XDisplayProbe::outputs() const {
    std::vector<Output> result;
    if (!connection_) {
        return result;
    }
    // The _current request reports the configuration the server already knows, without having it
    // poll the outputs again.
    const auto resources = own(xcb_randr_get_screen_resources_current_reply(
        connection_, xcb_randr_get_screen_resources_current(connection_, root_), nullptr));
    if (!resources) {
        return result;
    }
    // Mode names are packed one after the other, each as long as its mode says.
    const xcb_randr_mode_info_t* modeInfos =
        xcb_randr_get_screen_resources_current_modes(resources.get());
    const int modeCount = xcb_randr_get_screen_resources_current_modes_length(resources.get());
    const char* names = reinterpret_cast<const char*>(
        xcb_randr_get_screen_resources_current_names(resources.get()));
    std::vector<Mode> allModes;
    for (int i = 0; i < modeCount; ++i) {
        // Each name is cut from the packed buffer at the current position, which then moves past
        // it by name_len, so names must be read in mode order.
        allModes.push_back(modeOf(modeInfos[i], std::string(names, modeInfos[i].name_len)));
        names += modeInfos[i].name_len;
    }
    // This is a linear search by id; a mode an output lists but the resources lack is dropped from
    // that output.
    const auto findMode = [&](xcb_randr_mode_t id) -> std::optional<Mode> {
        for (const Mode& mode : allModes) {
            if (mode.id == id) {
                return mode;
            }
        }
        return std::nullopt;
    };

    const xcb_randr_output_t* outputIds =
        xcb_randr_get_screen_resources_current_outputs(resources.get());
    const int outputCount = xcb_randr_get_screen_resources_current_outputs_length(resources.get());
    for (int i = 0; i < outputCount; ++i) {
        const auto info = own(xcb_randr_get_output_info_reply(
            connection_,
            xcb_randr_get_output_info(connection_, outputIds[i], resources->config_timestamp),
            nullptr));
        if (!info) {
            continue;
        }
        Output output;
        output.name = std::string(
            reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info.get())),
            static_cast<std::size_t>(xcb_randr_get_output_info_name_length(info.get())));
        const xcb_randr_mode_t* modeIds = xcb_randr_get_output_info_modes(info.get());
        for (int m = 0; m < xcb_randr_get_output_info_modes_length(info.get()); ++m) {
            if (auto mode = findMode(modeIds[m])) {
                output.modes.push_back(*mode);
            }
        }
        // An output without a CRTC, or whose CRTC has no mode, is off and keeps no current mode.
        if (info->crtc != XCB_NONE) {
            const auto crtc = own(xcb_randr_get_crtc_info_reply(
                connection_,
                xcb_randr_get_crtc_info(connection_, info->crtc, resources->config_timestamp),
                nullptr));
            if (crtc && crtc->mode != XCB_NONE) {
                output.current = findMode(crtc->mode);
            }
        }
        result.push_back(std::move(output));
    }
    return result;
}

std::vector<XDisplayProbe::Monitor> XDisplayProbe::monitors() const {
    std::vector<Monitor> result;
    if (!connection_) {
        return result;
    }
    // The 1 asks for active monitors only.
    const auto reply = own(xcb_randr_get_monitors_reply(
        connection_, xcb_randr_get_monitors(connection_, root_, 1), nullptr));
    if (!reply) {
        return result;
    }
    for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem > 0;
         xcb_randr_monitor_info_next(&it)) {
        Monitor monitor;
        const auto atomName = own(xcb_get_atom_name_reply(
            connection_, xcb_get_atom_name(connection_, it.data->name), nullptr));
        // A monitor whose name atom cannot be resolved keeps an empty name, and monitor() can then
        // only find it under "".
        if (atomName) {
            monitor.name = std::string(
                xcb_get_atom_name_name(atomName.get()),
                static_cast<std::size_t>(xcb_get_atom_name_name_length(atomName.get())));
        }
        monitor.x = it.data->x;
        monitor.y = it.data->y;
        monitor.width = it.data->width;
        monitor.height = it.data->height;
        const xcb_randr_output_t* shown = xcb_randr_monitor_info_outputs(it.data);
        for (int i = 0; i < xcb_randr_monitor_info_outputs_length(it.data); ++i) {
            const auto info = own(xcb_randr_get_output_info_reply(
                connection_, xcb_randr_get_output_info(connection_, shown[i], XCB_CURRENT_TIME),
                nullptr));
            if (info) {
                monitor.outputs.emplace_back(
                    reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info.get())),
                    static_cast<std::size_t>(xcb_randr_get_output_info_name_length(info.get())));
            }
        }
        result.push_back(std::move(monitor));
    }
    return result;
}

// Returns the first monitor with that name, moved out of a fresh monitors() list.
std::optional<XDisplayProbe::Monitor> XDisplayProbe::monitor(const std::string& name) const {
    for (Monitor& monitor : monitors()) {
        if (monitor.name == name) {
            return std::move(monitor);
        }
    }
    return std::nullopt;
}

// Only the first output a monitor shows is looked up. The result is none when the monitor is
// unknown, shows no output, or its output is not among outputs().
std::optional<XDisplayProbe::Output> XDisplayProbe::outputOfMonitor(
    const std::string& monitorName) const {
    const auto found = monitor(monitorName);
    if (!found || found->outputs.empty()) {
        return std::nullopt;
    }
    for (Output& output : outputs()) {
        if (output.name == found->outputs.front()) {
            return std::move(output);
        }
    }
    return std::nullopt;
}

std::optional<double> XDisplayProbe::refreshGrid() const {
    if (!connection_) {
        return std::nullopt;
    }
    // If the version query gets no reply, the server has no Present, and the result is none.
    const auto version = own(xcb_present_query_version_reply(
        connection_, xcb_present_query_version(connection_, 1, 2), nullptr));
    if (!version) {
        return std::nullopt;
    }
    // This id selects Present complete notifications on the root window; the same id is used to
    // deselect them at the end, so later waits on this connection do not receive them.
    const std::uint32_t events = xcb_generate_id(connection_);
    xcb_present_select_input(connection_, events, root_, XCB_PRESENT_EVENT_MASK_COMPLETE_NOTIFY);
    // Target 0 has passed: the server answers at once with the current counter and its time.
    xcb_present_notify_msc(connection_, root_, 1, 0, 0, 0);
    xcb_flush(connection_);
    std::optional<double> period;
    // Other events are skipped until a complete notification with a nonzero counter arrives. A
    // null event means the connection failed, and the period stays none.
    while (!period) {
        const auto event = own(xcb_wait_for_event(connection_));
        if (!event) {
            break;
        }
        // Present events arrive as generic events; the high bit of response_type marks events sent
        // by clients, so it is masked off before the comparison.
        if ((event->response_type & 0x7f) != XCB_GE_GENERIC) {
            continue;
        }
        const auto* notify =
            reinterpret_cast<const xcb_present_complete_notify_event_t*>(event.get());
        if (notify->event_type == XCB_PRESENT_EVENT_COMPLETE_NOTIFY && notify->msc > 0) {
            // On the fixed grid, ust in microseconds equals msc times the period. So ust/msc,
            // rounded to whole microseconds and scaled by 1e-6, is the period in seconds: msc 600
            // at ust 10000000 gives 16667 µs, or 0.016667 s.
            period =
                std::round(static_cast<double>(notify->ust) / static_cast<double>(notify->msc)) *
                1e-6;
        }
    }
    xcb_present_select_input(connection_, events, root_, XCB_PRESENT_EVENT_MASK_NO_EVENT);
    xcb_flush(connection_);
    return period;
}

}  // namespace tolvane::e2e
