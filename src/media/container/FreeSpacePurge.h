#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <system_error>
#include <vector>

#include "media/container/FreeSpace.h"

namespace tolvane::media {

// Free space counts as enough only above this many bytes (500 MiB - 1).
inline constexpr std::uint64_t kFreeSpaceThreshold = 524'287'999;

// Items created within this many seconds of each other count as made together.
inline constexpr double kSameAgeSeconds = 120.0;

// One item of the persistent cache folder.
struct FileEntry {
    std::optional<double> creationDate;  // seconds since the epoch; none when unknown
    std::int64_t fileSize = 0;
    std::filesystem::path fileURL;
};

// The order in which items are removed. Items are grouped by age: a group starts at the oldest
// item not yet grouped and holds every item created up to 120 seconds after it; groups go
// oldest first and, inside a group, smaller items first. This is a strict weak ordering, so the
// result does not depend on the sort algorithm. Items of unknown age are weighed by size
// alone: each goes in, smaller ones first, before the first dated item larger than it.
std::vector<FileEntry> purgeOrder(std::vector<FileEntry> entries);

// The top-level items of `folder` with their birth time (the change time where the file
// system keeps none) and size.
std::vector<FileEntry> listFolder(const std::filesystem::path& folder);

using ItemRemover = std::function<std::error_code(const std::filesystem::path&)>;

// Removes an item and, for a folder, everything in it, without following links.
std::error_code removeItem(const std::filesystem::path& path);

// While the volume holding `folder` has no more than kFreeSpaceThreshold bytes free, removes
// its items in purgeOrder, re-reading the free space after each. Failures go to the error log;
// a missing folder is no failure.
void makeFreeSpace(const std::filesystem::path& folder, FreeSpaceProvider& space,
                   const ItemRemover& remove = removeItem);

}  // namespace tolvane::media
