#include "output/manager/ScreenReportSources.h"

#include "base/RecentReading.h"
#include "media/bridges/capture/V4l2CaptureBackend.h"
#include "playback/FrameSourceVideoCapture.h"
#include "state/ApplicationIdentity.h"
#include "state/ComputerName.h"
#include "state/HostBattery.h"

namespace tolvane::output {

namespace {

// Every output's report, sent with each announcement and each reply to a scan, holds the
// battery and the video inputs. Reading them walks sysfs and enumerates udev devices on the main
// thread, with allocations that wait for the allocator's lock while another thread builds a big
// show: a controller scanning often then stalls the player. One reading serves every output
// for a second, the pace of the announcements.
constexpr double kMachineReadingLifetime = 1.0;

std::optional<state::GBatteryState> readBattery() {
    static base::RecentReading<std::optional<state::GBatteryState>> reading(
        [] { return state::HostBattery::read(); }, kMachineReadingLifetime);
    return reading();
}

std::vector<std::string> readVideoInputs() {
    static base::RecentReading<std::vector<std::string>> reading(
        [] { return playback::FrameSourceVideoCapture::videoInputs(); },
        kMachineReadingLifetime);
    return reading();
}

}  // namespace

ScreenReportSources ScreenReportSources::completed() const {
    ScreenReportSources s = *this;
    if (!s.computerName) {
        s.computerName = [] { return state::readComputerName(); };
    }
    if (!s.battery) {
        s.battery = readBattery;
    }
    if (!s.thermalState) {
        // The kernel offers no process-wide thermal pressure level; the machine counts as
        // nominal, as it does on systems that report none.
        s.thermalState = [] { return std::int64_t{0}; };
    }
    if (!s.videoInputs) {
        s.videoInputs = readVideoInputs;
    }
    if (!s.shortVersion) {
        s.shortVersion = state::ApplicationIdentity::current().shortVersion;
    }
    if (!s.buildVersion) {
        s.buildVersion = state::ApplicationIdentity::current().buildVersion;
    }
    return s;
}

}  // namespace tolvane::output
