/*
 * Maps a Content-Type header value to a payload format by matching its media type exactly against
 * a fixed table of twelve names.
 */
#include "remote/http/PayloadContentType.h"

#include <array>
#include <utility>

namespace tolvane::remote {

namespace {

using wire::PayloadType;

constexpr std::array<std::pair<std::string_view, PayloadType>, 12> kContentTypes{{
    {"application/json", PayloadType::json},
    {"application/x-json+lzma", PayloadType::jsonLZMA},
    {"application/x-json+zlib", PayloadType::jsonZlib},
    {"application/x-json+lz4", PayloadType::jsonLZ4},
    {"application/x-json+lz4raw", PayloadType::jsonLZ4Raw},
    {"application/x-json+lzfse", PayloadType::jsonLZFSE},
    {"application/x-plist", PayloadType::plist},
    {"application/x-plist+lzma", PayloadType::plistLZMA},
    {"application/x-plist+zlib", PayloadType::plistZlib},
    {"application/x-plist+lz4", PayloadType::plistLZ4},
    {"application/x-plist+lz4raw", PayloadType::plistLZ4Raw},
    {"application/x-plist+lzfse", PayloadType::plistLZFSE},
}};

}  // namespace

std::optional<wire::PayloadType> payloadTypeForContentType(std::string_view headerValue) {
    // Splitting once with empty pieces dropped: a value starting with ";" has its second piece
    // as the first one.
    std::string_view mediaType = headerValue.substr(0, headerValue.find(';'));
    // E.g. "application/json; charset=utf-8" keeps "application/json"; ";application/json" has an
    // empty first piece, so the text after the leading ";" is used.
    if (mediaType.empty() && !headerValue.empty()) {
        mediaType = headerValue.substr(1);
    }
    // This is a linear scan with no trimming or case folding, so " application/json" or
    // "Application/JSON" finds nothing and yields none.
    for (const auto& [name, type] : kContentTypes) {
        if (name == mediaType) {
            return type;
        }
    }
    return std::nullopt;
}

}  // namespace tolvane::remote
