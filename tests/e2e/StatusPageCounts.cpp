/*
 * Reads one output's frame counts off a player's status page. pageCounts fetches the page once
 * over HTTP on loopback and passes its body to countOnPage for each label; the counts come back as
 * -1 where a section or cell is missing.
 */
#include "StatusPageCounts.h"

#include <cstdlib>

#include "remote/HttpTestClient.h"

namespace tolvane::e2e {

using remote::testing::exchangeRaw;
using remote::testing::Loopback;
using remote::testing::makeRequest;

long countOnPage(const std::string& page, const std::string& name, const std::string& label) {
    const auto section = page.find("<h2>" + name + "</h2>");
    if (section == std::string::npos) {
        return -1;
    }
    const auto end = page.find("</table>", section);
    // The label's header cell must be followed directly by a newline and then its data cell.
    const std::string cell = "<th>" + label + "\n<td>";
    const auto at = page.find(cell, section);
    // A match past the section's closing table tag belongs to a later output's section, so it
    // counts as none.
    if (at == std::string::npos || at > end) {
        return -1;
    }
    // strtol stops at the first non-digit, so "<td>42</td>" gives 42.
    return std::strtol(page.c_str() + at + cell.size(), nullptr, 10);
}

std::optional<PageCounts> pageCounts(std::uint16_t port, const std::string& name) {
    const auto reply = exchangeRaw(Loopback::ipv4, port, makeRequest("GET", "/"));
    if (!reply || reply->status != 200) {
        return std::nullopt;
    }
    return PageCounts{countOnPage(reply->body, name, "Presented Frames"),
                      countOnPage(reply->body, name, "Missed Refreshes")};
}

}  // namespace tolvane::e2e
