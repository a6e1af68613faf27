#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/browser/MediaExplorerRows.h"

namespace tolvane::app::explorer {

// Where the recent URLs are kept between runs (newest first, as absolute strings).
inline constexpr std::string_view kRecentsKey = "NetworkExplorerRecents";
inline constexpr std::size_t kMaxRecents = 5;

// Puts `row` at the front, dropping any equal entry, so choosing a recent again moves it up
// instead of listing it twice; keeps at most kMaxRecents.
void addRecent(std::vector<Row>& recents, Row row);

// The recent URLs of `recents`, in order: what is stored. Devices and NDI sources come and go
// with the machine and the network, so they are remembered only while the browser lives.
std::vector<std::string> storedRecentStrings(const std::vector<Row>& recents);

// The recent URLs of a stored list, in order; entries that are not URLs are dropped.
std::vector<Row> recentsFromStored(const std::optional<std::vector<std::string>>& stored);

}  // namespace tolvane::app::explorer
