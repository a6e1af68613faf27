#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace tolvane::model {

// A medium's name as the show gives it: a file name or a URL text. Compared and hashed as
// its text.
struct MediaName {
    std::string rawValue;

    MediaName() = default;
    explicit MediaName(std::string raw) : rawValue(std::move(raw)) {}

    friend bool operator==(const MediaName&, const MediaName&) = default;
};

}  // namespace tolvane::model

template <>
struct std::hash<tolvane::model::MediaName> {
    std::size_t operator()(const tolvane::model::MediaName& name) const noexcept {
        return std::hash<std::string>{}(name.rawValue);
    }
};
