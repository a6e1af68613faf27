/*
 * Builds the assets, player items and frame sources that playback uses, from the options given at
 * construction. A video asset wraps a URL, and a cut turns an uncut file asset into a ranged one.
 * A player item comes from a stream's text or a file path, with the range when there is one. Each
 * source kind is built from the matching option. The constructor fills a missing clock and
 * notification center with shared defaults, so later members can dereference them.
 */
#include "playback/MediaFrameSourceFactory.h"

#include "playback/FrameSourceAVQueue.h"
#include "playback/FrameSourceBlank.h"
#include "playback/FrameSourceImage.h"
#include "playback/FrameSourceNDI.h"
#include "playback/FrameSourceVideoCapture.h"
#include "playback/PlayerItemTag.h"
#include "playback/SharedFrameSource.h"
#include "playback/VideoAsset.h"

namespace tolvane::playback {

MediaFrameSourceFactory::MediaFrameSourceFactory() : MediaFrameSourceFactory(Options{}) {}

MediaFrameSourceFactory::MediaFrameSourceFactory(Options options) : options_(std::move(options)) {
    if (!options_.player.clock) {
        options_.player.clock = &base::MonotonicClock::shared();
    }
    if (!options_.center) {
        options_.center = &base::NotificationCenter::defaultCenter();
    }
}

std::shared_ptr<model::MediaAsset> MediaFrameSourceFactory::makeAsset(const model::MediaURL& url) {
    return std::make_shared<VideoAsset>(url, options_.player.limits);
}

model::FrameSourceFactory::CompositionResult MediaFrameSourceFactory::makeComposition(
    const std::shared_ptr<model::MediaAsset>& asset, const model::TimeRange& range, int count) {
    // Non-video assets and streams are refused; the string is the error side of the result.
    auto video = std::dynamic_pointer_cast<const VideoAsset>(asset);
    if (!video || video->isStream()) {
        return std::string("only a video file can be cut");
    }
    // A player item plays one range once; loops are made by queueing the item again.
    if (count != 1) {
        return std::string("a range can only be played once");
    }
    // The negated comparison also refuses a duration that does not compare as greater, not only a
    // short one.
    if (!(range.duration > model::MediaTime{0, 1})) {
        return std::string("the range is empty");
    }
    // A cut of a cut is a cut of the file.
    if (video->range()) {
        // An asset that already has a range is refused, so a cut is always made from the uncut
        // file.
        return std::string("the asset is already cut");
    }
    return std::shared_ptr<model::MediaAsset>(std::make_shared<VideoAsset>(video, range));
}

std::shared_ptr<media::PlayerItem> MediaFrameSourceFactory::makePlayerItem(
    const std::shared_ptr<model::MediaAsset>& asset, const std::optional<model::MediaKey>& key) {
    auto video = std::dynamic_pointer_cast<const VideoAsset>(asset);
    if (!video) {
        return nullptr;
    }
    std::shared_ptr<media::PlayerItem> item;
    if (video->isStream()) {
        item = media::PlayerItem::stream(video->url().text);
    } else if (const auto& range = video->range()) {
        item = media::PlayerItem::file(video->url().file->string(),
                                       {range->start.seconds(), range->duration.seconds()});
    } else {
        item = media::PlayerItem::file(video->url().file->string());
    }
    // The tag carries the key and the asset's duration, in seconds, with the item.
    item->tag = PlayerItemTag{key, video->durationSeconds()};
    return item;
}

model::FrameSourceFactory::Source MediaFrameSourceFactory::makeQueueSource(
    std::shared_ptr<media::PlayerItem> item) {
    auto source = std::make_shared<FrameSourceAVQueue>(options_.player, *options_.center);
    // A null item is allowed and gives an empty queue that still prerolls. An item that insert
    // refuses gives no source.
    if (item && !source->insert(item, nullptr)) {
        return nullptr;  // already queued elsewhere
    }
    // Each queue source is set to preroll and starts prerolling before it is handed out.
    source->setWantsPrerolling(true);
    source->preroll();
    return source;
}

model::FrameSourceFactory::Source MediaFrameSourceFactory::makeNDISource(
    const std::string& streamName, bool lowBandwidth) {
    FrameSourceNDI::Options o;
    o.runtime = options_.ndiRuntime;
    o.mixer = options_.mixer;
    return std::make_shared<FrameSourceNDI>(FrameSourceNDI::Params{streamName, lowBandwidth}, o);
}

std::optional<model::MediaLoadError> MediaFrameSourceFactory::unplayableKind(
    model::LayerKind kind) {
    // Without a runtime in the options, the shared one is asked. Only the NDI kind can be
    // unplayable here, when its runtime reports no version.
    const media::ndi::Runtime& runtime =
        options_.ndiRuntime ? *options_.ndiRuntime : media::ndi::sharedRuntime();
    if (kind == model::LayerKind::videoNDI && !runtime.version()) {
        return model::MediaLoadError::ndiUnavailable();
    }
    return std::nullopt;
}

model::FrameSourceFactory::Source MediaFrameSourceFactory::makeCaptureSource(
    const std::string& device) {
    FrameSourceVideoCapture::Options o;
    o.backend = options_.captureBackend;
    // Only the backend is passed, so the main queue and clock take the capture source's own
    // defaults.
    return std::make_shared<FrameSourceVideoCapture>(FrameSourceVideoCapture::Params::parse(device),
                                                     o);
}

std::shared_ptr<SharedFrameSource> MediaFrameSourceFactory::makeSharedFrameSource(Source base) {
    // A null base gives a null shared source instead of wrapping nothing.
    if (!base) {
        return nullptr;
    }
    return std::make_shared<SharedFrameSource>(std::move(base));
}

model::FrameSourceFactory::Source MediaFrameSourceFactory::makeSharedWrapper(
    std::shared_ptr<SharedFrameSource> shared) {
    if (!shared) {
        return nullptr;
    }
    return std::make_shared<FrameSourceSharedWrapper>(std::move(shared), clock());
}

model::FrameSourceFactory::ImageSource MediaFrameSourceFactory::makeImageSource() {
    auto source = std::make_shared<FrameSourceImage>(clock());
    // The setter holds only a weak reference, so it never keeps the source alive and does nothing
    // once the source is gone.
    std::weak_ptr<FrameSourceImage> weak = source;
    return {source, [weak](std::shared_ptr<media::ImageMedia> media) {
                if (auto s = weak.lock()) {
                    s->setImageMedia(media);
                }
            }};
}

model::FrameSourceFactory::Source MediaFrameSourceFactory::makeBlankSource() {
    return std::make_shared<FrameSourceBlank>(clock());
}

model::FrameSourceFactory::Source MediaFrameSourceFactory::sharedInfoSource() {
    // Hands out FrameSourceBlank::shared() instead of building a new blank source.
    return FrameSourceBlank::shared();
}

}  // namespace tolvane::playback
