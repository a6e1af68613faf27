/*
 * Finds the machine's own battery among the kernel's power-supply entries and turns its counters
 * into a percentage and a charge state. read lists the entries, walks them in sorted order and
 * skips any that is not a system battery. readCapacity then picks energy counters, charge counters
 * or the driver's percentage, each read through readAttribute and readInteger. The first battery
 * whose capacity can be read decides the result.
 */
#include "state/HostBattery.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

#include "base/RegularFile.h"

namespace tolvane::state {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> readAttribute(const fs::path& supply, const char* name) {
    auto read = base::readWholeFile(supply / name, 4096, base::FinalLink::follow);
    if (!read.contents) {
        return std::nullopt;
    }
    std::string text = *read.contents;
    // Sysfs values end in a newline; trailing spaces and NULs are stripped as well, so comparisons
    // such as == "Battery" match exactly.
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\0')) {
        text.pop_back();
    }
    return text;
}

std::optional<std::int64_t> readInteger(const fs::path& supply, const char* name) {
    auto text = readAttribute(supply, name);
    if (!text || text->empty()) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
    // Rejects trailing text as well as overflow or a non-number, so "85%" or "-" gives none rather
    // than a partial value.
    if (ec != std::errc() || end != text->data() + text->size()) {
        return std::nullopt;
    }
    return value;
}

struct Capacity {
    std::int64_t current;
    std::int64_t maximum;
};

// Energy counters where the driver has them, else charge counters, else its own percentage.
std::optional<Capacity> readCapacity(const fs::path& supply) {
    for (auto [now, full] :
         {std::pair{"energy_now", "energy_full"}, std::pair{"charge_now", "charge_full"}}) {
        auto current = readInteger(supply, now);
        auto maximum = readInteger(supply, full);
        // A zero or negative full counter is refused, so the ratio below never divides by zero; in
        // that case the charge pair is tried next.
        if (current && maximum && *maximum > 0) {
            return Capacity{*current, *maximum};
        }
    }
    // The driver's percentage stands in as current over a maximum of 100, so 73 becomes 73/100.
    if (auto percent = readInteger(supply, "capacity")) {
        return Capacity{*percent, 100};
    }
    return std::nullopt;
}

}  // namespace

std::optional<GBatteryState> HostBattery::read(const fs::path& root) {
    const fs::path folder = root / "sys/class/power_supply";
    std::error_code ec;
    std::vector<fs::path> supplies;
    // A missing folder sets ec before any entry is read, leaving the list empty, so read returns
    // none.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        supplies.push_back(it->path());
    }
    // Directory order is unspecified; sorting makes the choice among several batteries repeatable,
    // for example BAT0 before BAT1.
    std::sort(supplies.begin(), supplies.end());

    for (const auto& supply : supplies) {
        if (readAttribute(supply, "type") != "Battery") {
            continue;
        }
        // Batteries of peripherals report the scope "Device"; the machine's own report none
        // or "System".
        if (readAttribute(supply, "scope") == "Device") {
            continue;
        }
        // Drivers leave "present" out only for batteries that cannot be removed.
        if (auto present = readAttribute(supply, "present"); present && *present != "1") {
            // A present value other than "1" means the bay is empty: the result is level 0 in the
            // missing state, and later entries are not tried.
            return GBatteryState{0, GBatteryState::State::missing};
        }
        auto capacity = readCapacity(supply);
        if (!capacity) {
            continue;
        }
        const double ratio =
            static_cast<double>(capacity->current) / static_cast<double>(capacity->maximum);
        GBatteryState battery;
        // For energy_now 45000000 over energy_full 50000000 the ratio is 0.9 and the level 90;
        // 0.999 gives 99, and a current above the maximum gives more than 100.
        battery.level = static_cast<std::int64_t>(ratio * 100.0);  // truncated, not clamped
        const auto status = readAttribute(supply, "status");
        if (status == "Full") {
            battery.state = GBatteryState::State::full;
        } else if (status == "Charging") {
            battery.state = GBatteryState::State::charging;
        } else {
            // Any other status, such as Discharging, Not charging, Unknown or no status file at
            // all, counts as unplugged.
            battery.state = GBatteryState::State::unplugged;
        }
        return battery;
    }
    return std::nullopt;
}

}  // namespace tolvane::state
