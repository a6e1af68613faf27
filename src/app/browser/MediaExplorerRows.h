#pragma once

#include <QUrl>

#include <string>
#include <variant>

namespace tolvane::app::explorer {

// A section of the browser's table, in display order.
enum class Section : int { recents = 0, capture = 1, ndi = 2 };

// What a recent choice was.
struct NdiResource {
    std::string sourceName;
    bool operator==(const NdiResource&) const = default;
};
struct CaptureResource {
    std::string name;
    std::string params;  // the capture string the capture source reads back
    bool operator==(const CaptureResource&) const = default;
};
struct UrlResource {
    QUrl url;
    bool operator==(const UrlResource& other) const { return url == other.url; }
};
using Resource = std::variant<NdiResource, CaptureResource, UrlResource>;

// A choosable row: a recent choice, or a device or source present now.
struct RecentRow {
    Resource resource;
    bool operator==(const RecentRow&) const = default;
};
struct CaptureRow {
    std::string name;
    std::string params;
    bool operator==(const CaptureRow&) const = default;
};
struct NdiRow {
    std::string sourceName;
    bool operator==(const NdiRow&) const = default;
};
using Row = std::variant<RecentRow, CaptureRow, NdiRow>;

// One line of the table.
struct HeaderRow {
    Section section;
    bool operator==(const HeaderRow&) const = default;
};
struct ItemRow {
    Row row;
    bool operator==(const ItemRow&) const = default;
};
struct FooterRow {
    Section section;
    bool operator==(const FooterRow&) const = default;
};
// A line that says why a section has nothing to choose (the NDI runtime is not installed).
struct NoticeRow {
    Section section;
    bool operator==(const NoticeRow&) const = default;
};
using TableRow = std::variant<HeaderRow, ItemRow, FooterRow, NoticeRow>;

}  // namespace tolvane::app::explorer
