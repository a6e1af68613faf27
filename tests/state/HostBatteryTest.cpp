/*
 * Tests HostBattery::read, which picks a battery from the power supplies under
 * sys/class/power_supply of a given root. It reports that battery's level and charging state, or
 * none. Each table case writes a fresh tree, and the result is compared with the expected state.
 */
#include "state/HostBattery.h"

#include <gtest/gtest.h>

#include <map>

#include "StateTestSupport.h"

namespace tolvane::state {
namespace {

using State = GBatteryState::State;
using Attributes = std::map<std::string, std::string>;

// Writes each supply's attributes under sys/class/power_supply of a fresh fixture tree.
std::optional<GBatteryState> readSupplies(const std::map<std::string, Attributes>& supplies) {
    // Each value gets a trailing newline, as sysfs attribute files have, so reading has to cope
    // with it.
    testing::TempFolder tmp;
    for (const auto& [name, attributes] : supplies) {
        for (const auto& [attribute, value] : attributes) {
            tmp.write("sys/class/power_supply/" + name + "/" + attribute, value + "\n");
        }
    }
    return HostBattery::read(tmp.path());
}

TEST(HostBattery, ReadsTheFirstSystemBatteryWithACharge) {
    struct Case {
        const char* name;
        std::map<std::string, Attributes> supplies;
        // None means read found no battery to report; a battery that is not present is reported
        // instead as level 0 and missing.
        std::optional<GBatteryState> expected;
    };
    // A Mains supply alone is not a battery, so it gives none.
    const Attributes mains{{"type", "Mains"}, {"online", "1"}};
    // Worked levels: 50 of 100 gives 50, 2 of 3 gives 66 (truncated, not rounded), and 110 of 100
    // gives 110. The capacity 73 is used only when there are no now/full counters. Charging maps
    // to charging and Full to full; Discharging, Not charging and Unknown all map to unplugged.
    const Case cases[] = {
        {"no supplies at all", {}, std::nullopt},
        {"external power only", {{"AC", mains}}, std::nullopt},
        {"charging by energy",
         {{"AC", mains},
          {"BAT0",
           {{"type", "Battery"},
            {"present", "1"},
            {"status", "Charging"},
            {"energy_now", "50"},
            {"energy_full", "100"}}}},
         GBatteryState{50, State::charging}},
        {"full wins over charging",
         {{"BAT0",
           {{"type", "Battery"},
            {"present", "1"},
            {"status", "Full"},
            {"charge_now", "100"},
            {"charge_full", "100"}}}},
         GBatteryState{100, State::full}},
        {"level truncates",
         {{"BAT0",
           {{"type", "Battery"},
            {"present", "1"},
            {"status", "Discharging"},
            {"charge_now", "2"},
            {"charge_full", "3"}}}},
         GBatteryState{66, State::unplugged}},
        {"above the maximum is not clamped",
         {{"BAT0",
           {{"type", "Battery"},
            {"status", "Not charging"},
            {"energy_now", "110"},
            {"energy_full", "100"}}}},
         GBatteryState{110, State::unplugged}},
        {"driver percentage when no counters",
         {{"BAT0", {{"type", "Battery"}, {"status", "Unknown"}, {"capacity", "73"}}}},
         GBatteryState{73, State::unplugged}},
        {"not present ends the search",
         {{"BAT0", {{"type", "Battery"}, {"present", "0"}}},
          {"BAT1",
           {{"type", "Battery"}, {"present", "1"}, {"energy_now", "5"}, {"energy_full", "10"}}}},
         GBatteryState{0, State::missing}},
        {"a battery without counters is skipped, the next one counts",
         {{"BAT0", {{"type", "Battery"}, {"present", "1"}, {"energy_full", "0"}}},
          {"BAT1",
           {{"type", "Battery"}, {"present", "1"}, {"energy_now", "5"}, {"energy_full", "10"}}}},
         GBatteryState{50, State::unplugged}},
        {"zero maximum gives no level",
         {{"BAT0",
           {{"type", "Battery"}, {"present", "1"}, {"energy_now", "5"}, {"energy_full", "0"}}}},
         std::nullopt},
        {"peripheral batteries never count",
         {{"hidpp_battery_0",
           {{"type", "Battery"}, {"scope", "Device"}, {"present", "1"}, {"capacity", "90"}}}},
         std::nullopt},
        {"garbage counters are no counters",
         {{"BAT0", {{"type", "Battery"}, {"energy_now", "lots"}, {"energy_full", "100"}}}},
         std::nullopt},
    };
    // Present 0 on BAT0 decides the result before BAT1 is looked at. A BAT0 whose counters give no
    // level (energy_full 0) is passed over for BAT1, or gives none when alone. Device-scoped
    // supplies and non-numeric counters such as lots give none.
    for (const auto& c : cases) {
        EXPECT_EQ(readSupplies(c.supplies), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace tolvane::state
