#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "remote/http/StatusSnapshot.h"
#include "state/ApplicationIdentity.h"

namespace tolvane::remote {

// Text made safe for HTML element content and attribute values.
std::string escapeHTML(std::string_view text);

// The order a file browser lists names in: runs of digits compare by value, letters without
// regard to case.
bool finderLess(std::string_view a, std::string_view b);

// The whole page around `body` (already HTML): head with title, style and script, heading,
// body, footer naming the program and its version. Without a title the program's display
// name stands in.
std::string htmlPage(const std::optional<std::string>& title, std::string_view body,
                     const state::ApplicationIdentity& identity);

// The status page of "/": one section per output, sorted by name, each with its measured
// refresh rate and rendering size, and for an output with a view the pictures it presented and
// the refreshes it missed.
std::string statusPage(const StatusSnapshot& snapshot, const state::ApplicationIdentity& identity);

}  // namespace tolvane::remote
