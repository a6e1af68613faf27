/*
 * Keeps the list of recent choices: addRecent moves a choice to the front and caps the list, while
 * the other two turn the URL entries into strings and back for storage.
 */
#include "app/browser/MediaRecents.h"

#include <algorithm>

namespace tolvane::app::explorer {

void addRecent(std::vector<Row>& recents, Row row) {
    // Equal entries are those of the same alternative and value, so a repeat replaces its earlier
    // entry; with five entries, a new one pushes the oldest off.
    std::erase(recents, row);
    recents.insert(recents.begin(), std::move(row));
    if (recents.size() > kMaxRecents) {
        recents.resize(kMaxRecents);
    }
}

std::vector<std::string> storedRecentStrings(const std::vector<Row>& recents) {
    std::vector<std::string> strings;
    for (const Row& row : recents) {
        const auto* recent = std::get_if<RecentRow>(&row);
        const auto* url = recent ? std::get_if<UrlResource>(&recent->resource) : nullptr;
        if (url) {
            strings.push_back(url->url.toString(QUrl::FullyEncoded).toStdString());
        }
    }
    return strings;
}

std::vector<Row> recentsFromStored(const std::optional<std::vector<std::string>>& stored) {
    std::vector<Row> recents;
    if (!stored) {
        return recents;
    }
    for (const std::string& text : *stored) {
        QUrl url(QString::fromStdString(text), QUrl::StrictMode);
        // Empty strings and ones strict parsing rejects are skipped, keeping the stored order.
        if (!text.empty() && url.isValid()) {
            recents.push_back(RecentRow{UrlResource{std::move(url)}});
        }
    }
    return recents;
}

}  // namespace tolvane::app::explorer
