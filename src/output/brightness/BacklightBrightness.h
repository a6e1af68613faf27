#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "output/brightness/BrightnessControl.h"
#include "output/brightness/SessionBrightness.h"

namespace tolvane::output {

// The internal panel's backlight, one device of the kernel's backlight class under `root`
// ("/" on a real system, a fixture tree in tests). Written directly when the process may
// write to the device, otherwise through the login manager's session call.
class BacklightBrightness final : public BrightnessControl {
  public:
    // Writes `text` to the file; false when the file cannot be written.
    using FileWriter = std::function<bool(const std::filesystem::path&, const std::string&)>;

    BacklightBrightness(std::filesystem::path root, std::string device, SessionBrightness& session,
                        FileWriter writer = writeSysfsFile);

    // The device that drives the internal panel: firmware interfaces before platform drivers
    // before raw GPU registers (the order in which they are known to work), then by name.
    // None when the computer has no backlight with a usable maximum.
    static std::optional<std::string> internalPanelDevice(const std::filesystem::path& root = "/");

    static bool writeSysfsFile(const std::filesystem::path& path, const std::string& text);

    const std::string& device() const { return device_; }

    std::optional<double> read() override;
    bool write(double value) override;

  private:
    std::optional<std::int64_t> readSteps(const char* attribute) const;

    std::filesystem::path folder_;
    std::string device_;
    SessionBrightness& session_;
    FileWriter writer_;
};

}  // namespace tolvane::output
