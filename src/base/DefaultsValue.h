#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace tolvane::base {

// One user-defaults value: boolean, integer, double, string, string list or raw bytes.
using DefaultsData = std::vector<std::uint8_t>;
using DefaultsValue =
    std::variant<bool, std::int64_t, double, std::string, std::vector<std::string>, DefaultsData>;
using DefaultsTable = std::map<std::string, DefaultsValue, std::less<>>;

}  // namespace tolvane::base
