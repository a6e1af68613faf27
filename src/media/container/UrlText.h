#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tolvane::media {

// A URL split into its parts. Text that holds characters a URL may not carry unescaped
// (blanks, quotes, control or non-ASCII bytes, a stray "%") is no URL, so such media names are
// treated as plain file names. A text without a scheme is a relative reference.
struct UrlText {
    std::string scheme;  // lower-cased; empty for a relative reference
    bool hasAuthority = false;
    std::string userInfo;  // without the "@"
    std::string host;      // as written; an IPv6 literal keeps its brackets
    std::optional<int> port;
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;
    std::string source;  // the text it was parsed from; empty for a built URL

    static std::optional<UrlText> parse(std::string_view text);

    bool hasScheme() const { return !scheme.empty(); }
    bool isFile() const { return scheme == "file"; }
    // The URL as text, built from its parts.
    std::string text() const;
    // The text it was parsed from, or the built text; what the cache key is made from.
    std::string absoluteString() const { return source.empty() ? text() : source; }
    // The text for log lines: a password in the user part is replaced by "***".
    std::string displayText() const;

    // The last segment of the path, percent-decoded ("" for an empty path).
    std::string lastPathComponent() const;
    // A copy whose path gains `segment` (percent-encoded) as its last component.
    UrlText appendingPathComponent(std::string_view segment) const;
};

std::string percentDecode(std::string_view text);
// Escapes every byte that is not an unreserved character or one of the sub-delimiters that
// a path segment may hold.
std::string percentEncodeSegment(std::string_view segment);

// The extension of a file name (after the last "."; none for a leading dot) and the name
// without it.
std::string pathExtension(std::string_view fileName);
std::string deletingPathExtension(std::string_view fileName);

}  // namespace tolvane::media
