#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace tolvane::state {

// Reads a file of shell-style assignments (os-release, machine-info): one KEY=VALUE per line,
// values optionally quoted with "..." or '...', backslash escapes inside double quotes,
// comments and blank lines skipped. A missing or unreadable file gives an empty table.
std::map<std::string, std::string> readKeyValueFile(const std::filesystem::path& file);

// The same over text already read.
std::map<std::string, std::string> parseKeyValueText(std::string_view text);

}  // namespace tolvane::state
