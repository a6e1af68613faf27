#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tolvane::e2e {

// One output's counts as the status page shows them; -1 where the page has none.
struct PageCounts {
    long presented = -1;
    long missed = -1;
};

// The number after `label` in the section of `page` about the output shown as `name`; -1 when
// there is none.
long countOnPage(const std::string& page, const std::string& name, const std::string& label);

// The counts of the output named `name` (its node name) on the status page of the player
// serving HTTP on loopback at `port`; none when the page could not be had.
std::optional<PageCounts> pageCounts(std::uint16_t port, const std::string& name);

}  // namespace tolvane::e2e
