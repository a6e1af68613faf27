#include "output/manager/ScreenReportSources.h"

#include "media/bridges/capture/V4l2CaptureBackend.h"
#include "playback/FrameSourceVideoCapture.h"
#include "state/ApplicationIdentity.h"
#include "state/ComputerName.h"
#include "state/HostBattery.h"

namespace tolvane::output {

ScreenReportSources ScreenReportSources::completed() const {
    ScreenReportSources s = *this;
    if (!s.computerName) {
        s.computerName = [] { return state::readComputerName(); };
    }
    if (!s.battery) {
        s.battery = [] { return state::HostBattery::read(); };
    }
    if (!s.thermalState) {
        // The kernel offers no process-wide thermal pressure level; the machine counts as
        // nominal, as it does on systems that report none.
        s.thermalState = [] { return std::int64_t{0}; };
    }
    if (!s.videoInputs) {
        s.videoInputs = [] {
            return playback::FrameSourceVideoCapture::videoInputs();
        };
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
