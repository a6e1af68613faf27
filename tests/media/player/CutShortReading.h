#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "media/player/MediaDecoder.h"

namespace tolvane::media::testing {

// What a medium said of its end when read through, pictures and sound, as a player reads it.
struct ReadToEnd {
    std::string openError;  // why it could not be opened; empty when it was
    std::optional<std::string> endsShort;

    std::string told() const { return openError.empty() ? endsShort.value_or("") : openError; }
    // Told cut short, while playing or (its index lost with its end) when it was opened.
    bool toldCutShort() const { return told().find("the file is cut short") != std::string::npos; }
};

inline ReadToEnd readToTheEnd(const std::string& path) {
    auto opened = MediaDecoder::open({ItemSource::Kind::file, path}, {});
    if (auto* failure = std::get_if<MediaDecoder::OpenError>(&opened)) {
        return {failure->message, std::nullopt};
    }
    auto& decoder = *std::get<std::unique_ptr<MediaDecoder>>(opened);
    for (;;) {
        const auto event = decoder.next();
        if (event == MediaDecoder::Event::end) {
            break;
        }
        if (event == MediaDecoder::Event::error) {
            ADD_FAILURE() << path << ": " << decoder.error();
            break;
        }
    }
    return {"", decoder.endsShort()};
}

}  // namespace tolvane::media::testing
