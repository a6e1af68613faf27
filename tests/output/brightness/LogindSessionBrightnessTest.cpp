#include "output/brightness/LogindSessionBrightness.h"

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "output/PrivateBus.h"
#include "output/brightness/FakeSessionBrightness.h"

namespace tolvane::output {
namespace {

// Stands in for the login manager's session object on a private bus, on a thread of its own.
class Login1StandIn {
  public:
    // ready() is true only if starting, adding the object and claiming the name all succeed. The
    // thread starts regardless, so the destructor can always join it.
    Login1StandIn(const std::string& address, bool denies) : denies_(denies) {
        sd_bus_new(&bus_);
        sd_bus_set_address(bus_, address.c_str());
        sd_bus_set_bus_client(bus_, 1);
        ready_ = sd_bus_start(bus_) >= 0 &&
                 sd_bus_add_object(bus_, nullptr, "/org/freedesktop/login1/session/auto",
                                   &Login1StandIn::handle, this) >= 0 &&
                 sd_bus_request_name(bus_, "org.freedesktop.login1", 0) >= 0;
        // Processes messages while any are pending, then waits up to 50 000 µs. This way stop_ is
        // checked at least every 50 ms.
        thread_ = std::thread([this] {
            while (!stop_) {
                if (sd_bus_process(bus_, nullptr) > 0) {
                    continue;
                }
                sd_bus_wait(bus_, 50'000);
            }
        });
    }
    // The flag is set before join so the loop ends within one wait. The bus is released only after
    // the thread has stopped using it.
    ~Login1StandIn() {
        stop_ = true;
        thread_.join();
        sd_bus_flush_close_unref(bus_);
    }

    bool ready() const { return ready_; }
    // Returns a copy taken under the lock, because the handler appends from the bus thread.
    std::vector<FakeSessionBrightness::Call> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }

  private:
    static int handle(sd_bus_message* m, void* userdata, sd_bus_error* error) {
        auto* self = static_cast<Login1StandIn*>(userdata);
        // Returning 0 leaves any other message unhandled here.
        if (!sd_bus_message_is_method_call(m, "org.freedesktop.login1.Session", "SetBrightness")) {
            return 0;
        }
        const char* subsystem = nullptr;
        const char* device = nullptr;
        std::uint32_t value = 0;
        if (sd_bus_message_read(m, "ssu", &subsystem, &device, &value) < 0) {
            return sd_bus_error_set(error, SD_BUS_ERROR_INVALID_ARGS, "expected ssu");
        }
        {
            std::lock_guard lock(self->mutex_);
            // The call is recorded before the answer is chosen, so a denied call is still counted.
            self->calls_.push_back({subsystem, device, value});
        }
        if (self->denies_) {
            return sd_bus_error_set(error, SD_BUS_ERROR_ACCESS_DENIED, "not this seat");
        }
        return sd_bus_reply_method_return(m, "");
    }

    bool denies_;
    sd_bus* bus_ = nullptr;
    bool ready_ = false;
    std::atomic<bool> stop_ = false;
    std::mutex mutex_;
    std::vector<FakeSessionBrightness::Call> calls_;
    std::thread thread_;
};

TEST(LogindSessionBrightness, AsksTheSessionObjectAndReportsItsAnswer) {
    testing::PrivateBus bus;
    ASSERT_FALSE(bus.address().empty()) << bus.error();

    for (const bool denies : {false, true}) {
        Login1StandIn login1(bus.address(), denies);
        ASSERT_TRUE(login1.ready());
        LogindSessionBrightness session(bus.address());
        EXPECT_EQ(session.setBrightness("backlight", "intel_backlight", 4321), !denies);
        const auto calls = login1.calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].subsystem, "backlight");
        EXPECT_EQ(calls[0].device, "intel_backlight");
        EXPECT_EQ(calls[0].value, 4321u);
    }

    // Nobody owns the login manager's name, or there is no bus at all.
    EXPECT_FALSE(LogindSessionBrightness(bus.address()).setBrightness("backlight", "x", 1));
    // An address with no socket behind it also yields false.
    EXPECT_FALSE(
        LogindSessionBrightness("unix:path=/nonexistent/bus").setBrightness("backlight", "x", 1));
}

}  // namespace
}  // namespace tolvane::output
