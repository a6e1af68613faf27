/*
 * Reads and writes a kernel backlight device through its attribute files under a configurable
 * root. Attributes are read whole, stripped of trailing padding and parsed as non-negative
 * integers. Brightness is the brightness file divided by max_brightness. A write turns 0...1 into
 * whole steps and tries the injected file writer first, using the session call only when that
 * writer fails.
 */
#include "output/brightness/BacklightBrightness.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <system_error>
#include <vector>

#include "base/AtomicFile.h"

namespace tolvane::output {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t attributeSizeLimit = 4096;

fs::path backlightClass(const fs::path& root) {
    return root / "sys/class/backlight";
}

std::optional<std::string> readAttribute(const fs::path& file) {
    auto read = base::readWholeFile(file, attributeSizeLimit);
    if (!read.contents) {
        return std::nullopt;
    }
    std::string text = *read.contents;
    // Strips trailing newline, space and NUL so "255\n" parses as 255 and "firmware\n" compares
    // equal to "firmware".
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\0')) {
        text.pop_back();
    }
    return text;
}

// Returns none for a missing, empty, partly numeric or negative value: "12abc" fails because
// from_chars must consume all of the text, and "-1" fails the sign check.
std::optional<std::int64_t> readInteger(const fs::path& file) {
    auto text = readAttribute(file);
    if (!text || text->empty()) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (ec != std::errc() || end != text->data() + text->size() || value < 0) {
        return std::nullopt;
    }
    return value;
}

// Lower is preferred: firmware 0, platform 1, raw 2; an unknown or unreadable type gets 3.
int typeRank(const std::optional<std::string>& type) {
    static constexpr std::array<const char*, 3> preferred = {"firmware", "platform", "raw"};
    for (std::size_t i = 0; i < preferred.size(); ++i) {
        if (type == preferred[i]) {
            return static_cast<int>(i);
        }
    }
    return static_cast<int>(preferred.size());
}

}  // namespace

BacklightBrightness::BacklightBrightness(fs::path root, std::string device,
                                         SessionBrightness& session, FileWriter writer)
    : folder_(backlightClass(root) / device),
      device_(std::move(device)),
      session_(session),
      writer_(std::move(writer)) {}

// Pairs compare by rank, then by name, so a firmware device beats a raw one, and two firmware
// devices resolve to the smaller name.
std::optional<std::string> BacklightBrightness::internalPanelDevice(const fs::path& root) {
    std::error_code ec;
    fs::directory_iterator it(backlightClass(root), ec);
    if (ec) {
        return std::nullopt;
    }
    std::vector<std::pair<int, std::string>> candidates;
    for (const fs::directory_entry& entry : it) {
        const auto maximum = readInteger(entry.path() / "max_brightness");
        if (!maximum || *maximum <= 0) {
            continue;
        }
        candidates.emplace_back(typeRank(readAttribute(entry.path() / "type")),
                                entry.path().filename().string());
    }
    if (candidates.empty()) {
        return std::nullopt;
    }
    return std::min_element(candidates.begin(), candidates.end())->second;
}

bool BacklightBrightness::writeSysfsFile(const fs::path& path, const std::string& text) {
    // O_NOFOLLOW fails the open if the final path component is a symbolic link.
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return false;
    }
    const ssize_t written = ::write(fd, text.data(), text.size());
    const bool closed = ::close(fd) == 0;
    // Succeeds only on one complete write and a clean close; a short write is not retried.
    return written == static_cast<ssize_t>(text.size()) && closed;
}

std::optional<std::int64_t> BacklightBrightness::readSteps(const char* attribute) const {
    return readInteger(folder_ / attribute);
}

// Current 120 with maximum 255 reads about 0.47; a current above the maximum reads as 1.
std::optional<double> BacklightBrightness::read() {
    const auto maximum = readSteps("max_brightness");
    const auto current = readSteps("brightness");
    if (!maximum || *maximum <= 0 || !current) {
        return std::nullopt;
    }
    return std::clamp(static_cast<double>(*current) / static_cast<double>(*maximum), 0.0, 1.0);
}

bool BacklightBrightness::write(double value) {
    const auto maximum = readSteps("max_brightness");
    // Steps are passed on as uint32 to the session call, so larger maxima are refused.
    if (!maximum || *maximum <= 0 || *maximum > UINT32_MAX || !std::isfinite(value)) {
        return false;
    }
    // 0.5 of maximum 255 gives lround(127.5) = 128 steps.
    const auto steps = static_cast<std::uint32_t>(
        std::lround(std::clamp(value, 0.0, 1.0) * static_cast<double>(*maximum)));
    if (writer_(folder_ / "brightness", std::to_string(steps))) {
        return true;
    }
    return session_.setBrightness("backlight", device_, steps);
}

}  // namespace tolvane::output
