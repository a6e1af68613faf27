#pragma once

#include <filesystem>
#include <string>

namespace tolvane::state {

// The computer's name as people see it: the pretty host name set for the machine
// (PRETTY_HOSTNAME in <root>/etc/machine-info), else the network host name.
std::string readComputerName(const std::filesystem::path& root = "/");

// The computer's network host name; empty when the system gives none.
std::string readHostName();

}  // namespace tolvane::state
