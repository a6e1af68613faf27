/*
 * Describes a medium for playback. A file asset opens its file once, when first needed, to learn
 * its tracks, duration and orientation, or why it cannot be opened. Either outcome is cached, and
 * a stream asset is never probed. A trimmed asset shares its source's URL and limits and forwards
 * probing and unplayability to it. Its duration and track ranges, however, come from its own
 * range.
 */
#include "playback/VideoAsset.h"

#include <cmath>
#include <filesystem>
#include <system_error>

#include "media/player/MediaDecoder.h"

namespace tolvane::playback {
namespace {

// Fine enough for any frame rate's boundaries in trims and ranges.
constexpr std::int32_t kTimescale = 90000;

}  // namespace

VideoAsset::VideoAsset(model::MediaURL url, media::OpenLimits limits)
    : url_(std::move(url)), limits_(limits) {}

VideoAsset::VideoAsset(std::shared_ptr<const VideoAsset> source, model::TimeRange range)
    : url_(source->url()), limits_(source->limits_), source_(std::move(source)), range_(range) {}

const std::optional<media::MediaInfo>& VideoAsset::info() const {
    if (source_) {
        return source_->info();
    }
    // call_once runs the probe at most once, even with concurrent callers. A failure is kept too,
    // so a bad file is not reopened.
    std::call_once(probed_, [this] {
        // A URL without a file leaves both the info and the failure empty.
        if (!url_.file) {
            return;
        }
        // Only a regular file is opened: a pipe or a device would block the caller.
        std::error_code ec;
        if (!std::filesystem::is_regular_file(*url_.file, ec)) {
            openFailure_ = "not a regular file";
            return;
        }
        auto opened = media::MediaDecoder::open(
            {media::ItemSource::Kind::file, url_.file->string()}, limits_);
        if (auto* decoder = std::get_if<std::unique_ptr<media::MediaDecoder>>(&opened)) {
            info_ = (*decoder)->info();
        } else {
            openFailure_ = std::get<media::MediaDecoder::OpenError>(opened).message;
        }
    });
    return info_;
}

std::optional<std::string> VideoAsset::unplayableReason() const {
    if (source_) {
        return source_->unplayableReason();
    }
    if (isStream()) {
        return std::nullopt;
    }
    // Called only so that the probe fills openFailure_.
    info();
    return openFailure_;
}

double VideoAsset::durationSeconds() const {
    if (range_) {
        return range_->duration.seconds();
    }
    if (isStream()) {
        return media::kIndefiniteDuration;
    }
    const auto& i = info();
    return i ? i->duration : media::kUnknownDuration;
}

std::vector<model::TimeRange> VideoAsset::videoAndMuxedTrackRanges() const {
    const auto& i = info();
    // A trimmed asset reports one range of its trim's length, starting at zero, without needing
    // info. An untrimmed one with no info, or with neither audio nor video, reports none.
    if (range_ || !i || !(i->hasVideo || i->hasAudio)) {
        return range_ ? std::vector{model::TimeRange{{0, kTimescale}, range_->duration}}
                      : std::vector<model::TimeRange>{};
    }
    return {model::TimeRange{{0, kTimescale}, duration()}};
}

model::MediaTime VideoAsset::duration() const {
    const double seconds = durationSeconds();
    // Unknown (NaN) and indefinite (infinite) durations both become zero time.
    if (!std::isfinite(seconds)) {
        return {0, kTimescale};
    }
    return model::MediaTime::fromSeconds(seconds, kTimescale);
}

std::optional<model::AffineTransform> VideoAsset::firstVideoTrackTransform() const {
    const auto& i = info();
    if (!i || !i->hasVideo) {
        return std::nullopt;
    }
    // Any other code gets the identity. The three matrices are quarter and half turns with no
    // translation.
    switch (i->orientation) {
        case 6:
            return model::AffineTransform{0, 1, -1, 0, 0, 0};
        case 3:
            return model::AffineTransform{-1, 0, 0, -1, 0, 0};
        case 8:
            return model::AffineTransform{0, -1, 1, 0, 0, 0};
        default:
            return model::AffineTransform{};
    }
}

std::string VideoAsset::description() const {
    // A stream's address may carry a password; a file's name is harmless.
    if (isStream()) {
        return "stream";
    }
    return url_.file->filename().string();
}

}  // namespace tolvane::playback
