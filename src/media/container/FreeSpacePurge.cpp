/*
 * Deletes items of a cache folder until its volume has enough room. listFolder reads each
 * top-level item's age and size, and purgeOrder turns that list into a removal order.
 * makeFreeSpace walks that order through a caller-given remover and asks the FreeSpaceProvider
 * again after each removal, stopping as soon as the threshold is passed.
 */
#include "media/container/FreeSpacePurge.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <iterator>
#include <tuple>

#include "base/Log.h"

namespace tolvane::media {
namespace fs = std::filesystem;

std::vector<FileEntry> purgeOrder(std::vector<FileEntry> entries) {
    struct Keyed {
        std::size_t group;
        FileEntry entry;
    };
    std::vector<Keyed> keyed;
    std::vector<FileEntry> dated;
    std::vector<FileEntry> undated;
    // Dated and undated items are separated because only the dated ones can be grouped by age.
    for (FileEntry& e : entries) {
        (e.creationDate ? dated : undated).push_back(std::move(e));
    }
    // The entries must be sorted by date first, since each group is opened by the oldest item not
    // yet grouped.
    std::stable_sort(dated.begin(), dated.end(), [](const FileEntry& a, const FileEntry& b) {
        return *a.creationDate < *b.creationDate;
    });
    keyed.reserve(dated.size());
    std::size_t group = 0;
    std::optional<double> groupStart;
    for (FileEntry& e : dated) {
        // Dates 0, 100, 150 and 300 give groups 1, 1, 2 and 3: 100 is within 120 seconds of 0, 150
        // is not and opens its own group, and 300 is 150 seconds past that.
        if (!groupStart || *e.creationDate - *groupStart > kSameAgeSeconds) {
            groupStart = e.creationDate;
            ++group;
        }
        keyed.push_back({group, std::move(e)});
    }
    // Within a group smaller items come first; the stable sort keeps equal sizes in date order.
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        return std::tie(a.group, a.entry.fileSize) < std::tie(b.group, b.entry.fileSize);
    });
    const auto bySize = [](const FileEntry& a, const FileEntry& b) {
        return a.fileSize < b.fileSize;
    };
    std::stable_sort(undated.begin(), undated.end(), bySize);

    // An item of unknown age can only be weighed by its size: it goes in before the first
    // dated item that is larger than it, and after every smaller one met before that.
    std::vector<FileEntry> ordered;
    ordered.reserve(keyed.size() + undated.size());
    auto next = undated.begin();
    for (Keyed& k : keyed) {
        // The comparison is strict, so an undated item that is the same size as a dated one goes
        // after it. With dated sizes 50, 10, 80 and undated sizes 20, 60, the result is 20, 50,
        // 10, 60, 80.
        while (next != undated.end() && bySize(*next, k.entry)) {
            ordered.push_back(std::move(*next++));
        }
        ordered.push_back(std::move(k.entry));
    }
    // Undated items larger than every dated item they were compared with end up last.
    std::move(next, undated.end(), std::back_inserter(ordered));
    return ordered;
}

std::vector<FileEntry> listFolder(const fs::path& folder) {
    std::vector<FileEntry> entries;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        FileEntry entry;
        entry.fileURL = it->path();
        struct statx info {};
        // AT_SYMLINK_NOFOLLOW makes a link report its own times and size, not its target's. An
        // item whose statx call fails stays in the list with no date and size 0.
        if (::statx(AT_FDCWD, entry.fileURL.c_str(), AT_SYMLINK_NOFOLLOW,
                    STATX_BTIME | STATX_CTIME | STATX_SIZE, &info) == 0) {
            // The birth time is used when the file system reports one; otherwise the change time
            // stands in.
            const auto& t = (info.stx_mask & STATX_BTIME) ? info.stx_btime : info.stx_ctime;
            if ((info.stx_mask & (STATX_BTIME | STATX_CTIME)) != 0) {
                entry.creationDate = static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
            }
            if (info.stx_mask & STATX_SIZE) {
                entry.fileSize = static_cast<std::int64_t>(info.stx_size);
            }
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::error_code removeItem(const fs::path& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
    return ec;
}

void makeFreeSpace(const fs::path& folder, FreeSpaceProvider& space, const ItemRemover& remove) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        return;
    }
    // Without a readable figure nothing is removed, because there would be no way to tell when to
    // stop.
    const FreeSpaceResult available = space.freeBytes(folder);
    const auto* capacity = std::get_if<std::uint64_t>(&available);
    if (capacity == nullptr) {
        base::logError(base::Topic::mediaContainer, "Unknown volumeAvailableCapacityKey");
        return;
    }
    if (*capacity > kFreeSpaceThreshold) {
        return;
    }
    for (const FileEntry& entry : purgeOrder(listFolder(folder))) {
        // The first failed removal ends the purge, so that later items are not deleted in a state
        // that cannot be measured.
        if (const std::error_code failed = remove(entry.fileURL)) {
            base::logError(base::Topic::mediaContainer,
                           "Failed to make free space:", failed.message());
            return;
        }
        // Free space is read again after each removal because the effect of removing an item
        // cannot be known in advance.
        const FreeSpaceResult free = space.freeBytes(folder);
        if (const auto* error = std::get_if<std::string>(&free)) {
            base::logError(base::Topic::mediaContainer, "Failed to make free space:", *error);
            return;
        }
        if (std::get<std::uint64_t>(free) > kFreeSpaceThreshold) {
            return;
        }
    }
}

}  // namespace tolvane::media
