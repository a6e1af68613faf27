/*
 * Sends SetBrightness to the login manager's session object over sd-bus. connect opens the system
 * bus, or a client connection to the configured address, and reuses it once it succeeds. Each call
 * builds the method message, appends two strings and an unsigned 32-bit value, and waits up to the
 * timeout for the reply. Only the return code decides success.
 */
#include "output/brightness/LogindSessionBrightness.h"

#include <systemd/sd-bus.h>

#include <cstdint>

namespace tolvane::output {

namespace {
// Half a second, in the microseconds sd_bus_call expects.
constexpr std::uint64_t callTimeoutMicroseconds = 500'000;
}

LogindSessionBrightness::~LogindSessionBrightness() {
    if (bus_) {
        sd_bus_flush_close_unref(bus_);
    }
}

bool LogindSessionBrightness::connect() {
    if (bus_) {
        return true;
    }
    sd_bus* bus = nullptr;
    int r = 0;
    if (busAddress_.empty()) {
        r = sd_bus_open_system(&bus);
    } else {
        r = sd_bus_new(&bus);
        if (r >= 0) {
            r = sd_bus_set_address(bus, busAddress_.c_str());
        }
        if (r >= 0) {
            r = sd_bus_set_bus_client(bus, 1);
        }
        if (r >= 0) {
            r = sd_bus_start(bus);
        }
    }
    // On failure the partly set up bus is released and bus_ stays null, so the next setBrightness
    // tries to connect again.
    if (r < 0) {
        sd_bus_unref(bus);
        return false;
    }
    bus_ = bus;
    return true;
}

bool LogindSessionBrightness::setBrightness(const std::string& subsystem, const std::string& device,
                                            std::uint32_t value) {
    if (!connect()) {
        return false;
    }
    sd_bus_message* call = nullptr;
    int r = sd_bus_message_new_method_call(bus_, &call, "org.freedesktop.login1",
                                           "/org/freedesktop/login1/session/auto",
                                           "org.freedesktop.login1.Session", "SetBrightness");
    if (r >= 0) {
        r = sd_bus_message_append(call, "ssu", subsystem.c_str(), device.c_str(), value);
    }
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    if (r >= 0) {
        r = sd_bus_call(bus_, call, callTimeoutMicroseconds, &error, &reply);
    }
    // Error, reply and call are released on every path; the unref functions accept null, so a
    // failure at any step needs no separate cleanup.
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    sd_bus_message_unref(call);
    return r >= 0;
}

}  // namespace tolvane::output
