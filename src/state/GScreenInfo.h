/*
 * Declares the per-output report carried in a node's announcement, together with its encode and
 * decode functions from GScreenInfo.cpp. Every member except `local` is optional, so a report
 * carries only what its sender knows, and each member travels under its own key.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/coding/Coder.h"
#include "model/GammaCurve.h"
#include "model/GammaCurveCoding.h"
#include "model/SettingEnums.h"
#include "model/SettingEnumsCoding.h"
#include "state/DisplayMode.h"
#include "state/GBatteryState.h"

namespace tolvane::state {

// The reported state of one output inside an announcement. Only `local` is required.
struct GScreenInfo {
    std::optional<std::int64_t> number;
    // Defaults to true, so a freshly built report counts as local unless it is set otherwise.
    bool local = true;
    std::optional<std::string> name;
    std::optional<model::GammaCurve> gamma;
    std::optional<bool> mute;
    std::optional<model::ContentMode> content;
    std::optional<model::FillMode> fillMode;
    std::optional<std::string> trackID;
    std::optional<std::int64_t> slideNumber;
    std::optional<double> seek;
    std::optional<bool> playing;
    std::optional<double> refreshRate;
    std::optional<std::vector<std::int64_t>> size;
    std::optional<double> seqclock;
    std::optional<std::int64_t> seqrealm;
    std::optional<std::string> profile;
    std::optional<std::string> version;
    std::optional<std::string> build;
    std::optional<std::string> renderStack;
    std::optional<std::int64_t> capabilities;
    std::optional<std::vector<DisplayMode>> availableModes;
    std::optional<DisplayMode> displayMode;
    std::optional<double> screenBrightness;
    std::optional<GBatteryState> battery;
    std::optional<std::int64_t> temp;  // thermal state, 0 nominal ... 3 critical
    std::optional<std::vector<std::string>> vinputs;
    std::optional<bool> isLoading;
    std::optional<std::vector<std::string>> loadFailures;

    // Compares every member, including whole vectors and nested records, so a change in any one
    // field makes two reports unequal.
    bool operator==(const GScreenInfo&) const = default;
};

base::coding::Value encodeValue(const GScreenInfo& info);
bool decodeValue(const base::coding::Value& value, GScreenInfo& info, base::coding::Decoder& d);

}  // namespace tolvane::state
