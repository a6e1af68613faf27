#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <variant>

#include "model/MediaName.h"

namespace tolvane::model {

// The identity of one playable medium: layers with equal keys can share one base frame
// source. Doubles compare numerically (so -0 equals 0) and hash by bit pattern with -0
// folded onto 0, keeping equal keys on equal hashes.
struct MediaKey {
    struct ImageFile {
        MediaName name;
        friend bool operator==(const ImageFile&, const ImageFile&) = default;
    };
    struct VideoFile {
        MediaName name;
        double trimTimeIn = 0;
        double trimTimeOut = 0;
        friend bool operator==(const VideoFile&, const VideoFile&) = default;
    };
    struct VideoNDI {
        std::string streamName;
        bool lowBandwidth = false;
        friend bool operator==(const VideoNDI&, const VideoNDI&) = default;
    };
    struct VideoCapture {
        std::string device;
        friend bool operator==(const VideoCapture&, const VideoCapture&) = default;
    };
    struct VideoStream {
        std::string url;
        friend bool operator==(const VideoStream&, const VideoStream&) = default;
    };

    // Alternatives in case order; the index is the case number that hashing starts with.
    using Value = std::variant<ImageFile, VideoFile, VideoNDI, VideoCapture, VideoStream>;
    Value value;

    static MediaKey imageFile(MediaName name) { return {ImageFile{std::move(name)}}; }
    static MediaKey videoFile(MediaName name, double trimTimeIn, double trimTimeOut) {
        return {VideoFile{std::move(name), trimTimeIn, trimTimeOut}};
    }
    static MediaKey videoNDI(std::string streamName, bool lowBandwidth) {
        return {VideoNDI{std::move(streamName), lowBandwidth}};
    }
    static MediaKey videoCapture(std::string device) { return {VideoCapture{std::move(device)}}; }
    static MediaKey videoStream(std::string url) { return {VideoStream{std::move(url)}}; }

    template <class Case>
    const Case* as() const {
        return std::get_if<Case>(&value);
    }

    friend bool operator==(const MediaKey&, const MediaKey&) = default;

    std::size_t hash() const noexcept;
};

}  // namespace tolvane::model

template <>
struct std::hash<tolvane::model::MediaKey> {
    std::size_t operator()(const tolvane::model::MediaKey& key) const noexcept {
        return key.hash();
    }
};
