#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "model/LayerEnums.h"
#include "model/MediaAsset.h"
#include "model/MediaKey.h"
#include "model/MediaLoadError.h"
#include "model/MediaName.h"

// What the show objects ask of the media container and of the frame-source tree. Both live in
// higher layers, which implement these interfaces; the model only holds their products as
// opaque shared objects.
namespace tolvane::playback {
class FrameSource;
class SharedFrameSource;
}  // namespace tolvane::playback

namespace tolvane::media {
class ImageMedia;
class PlayerItem;
}  // namespace tolvane::media

namespace tolvane::model {

// Posted by the media container around a clean of the media caches that asks to notify.
inline constexpr std::string_view kMediaContainerWillCleanStagingArea =
    "mediaContainerWillCleanStagingArea";
inline constexpr std::string_view kMediaContainerDidCleanStagingArea =
    "mediaContainerDidCleanStagingArea";

// Where a medium can be read from: a local file, or a remote URL (streams).
struct MediaURL {
    std::string text;                           // the URL as text
    std::optional<std::filesystem::path> file;  // set for local files

    static MediaURL forFile(std::filesystem::path path) {
        return MediaURL{"file://" + path.string(), std::move(path)};
    }
    static MediaURL forRemote(std::string url) { return MediaURL{std::move(url), std::nullopt}; }

    bool isFileURL() const { return file.has_value(); }
    friend bool operator==(const MediaURL&, const MediaURL&) = default;
};

// The outcome of making a medium available: where it is, or why it is not.
using MediaLoadResult = std::variant<MediaURL, MediaLoadError>;

enum class MediaCachePolicy { temporary = 0, persistent = 1 };

// The media container operations that compositions and layers use.
class MediaContainerServices {
  public:
    using ImageCompletion = std::function<void(std::shared_ptr<media::ImageMedia>)>;

    virtual ~MediaContainerServices() = default;

    virtual MediaCachePolicy cachePolicy() const = 0;

    // Cancels the download in progress, if any, and forgets it.
    virtual void cancelDownloadTask() = 0;

    // A new container with the given cache policy; compositions move to one after every clean
    // of the media caches that notifies.
    virtual std::shared_ptr<MediaContainerServices> makeContainer(MediaCachePolicy) const = 0;

    // Where the medium is, without downloading and with no controller values; answers before
    // it returns. None when it is not available locally.
    virtual std::optional<MediaURL> loadMediaForCheck(const MediaName& name, LayerKind kind) = 0;

    // The recorded outcome of the medium, if any.
    virtual std::optional<MediaLoadResult> downloadResult(const MediaName& name,
                                                          LayerKind kind) = 0;

    // The local file where the medium is or would be.
    virtual std::filesystem::path fileURL(const MediaName& name) const = 0;

    // Decodes (or finds) the still image; the completion gets none when nothing was produced.
    // It may run before this returns or later on the main queue.
    virtual void requestImageMedia(const MediaName& name, ImageCompletion completion) = 0;
};

// Makes the assets, player items and base frame sources that layers hand to the frame-source
// tree.
class FrameSourceFactory {
  public:
    using Source = std::shared_ptr<playback::FrameSource>;

    // A new still-image source and the way to hand it its decoded image.
    struct ImageSource {
        Source source;
        std::function<void(std::shared_ptr<media::ImageMedia>)> setImageMedia;
    };

    // The asset of a composition, or the text of why one could not be made.
    using CompositionResult = std::variant<std::shared_ptr<MediaAsset>, std::string>;

    virtual ~FrameSourceFactory() = default;

    virtual std::shared_ptr<MediaAsset> makeAsset(const MediaURL& url) = 0;
    // `range` of `asset`, repeated `count` times end to end, as one asset.
    virtual CompositionResult makeComposition(const std::shared_ptr<MediaAsset>& asset,
                                              const TimeRange& range, int count) = 0;
    // A player item of the asset tagged with the key, with spectral time-pitch audio.
    virtual std::shared_ptr<media::PlayerItem> makePlayerItem(
        const std::shared_ptr<MediaAsset>& asset, const std::optional<MediaKey>& key) = 0;

    // A video queue source whose empty queue gets the item, set to want prerolling and asked
    // to preroll.
    virtual Source makeQueueSource(std::shared_ptr<media::PlayerItem> item) = 0;
    virtual Source makeNDISource(const std::string& streamName, bool lowBandwidth) = 0;
    // `device` is the capture parameter text (type, "/", percent-encoded identifier).
    virtual Source makeCaptureSource(const std::string& device) = 0;
    virtual std::shared_ptr<playback::SharedFrameSource> makeSharedFrameSource(Source base) = 0;
    // A new wrapper that gives one layer its own view of a shared source.
    virtual Source makeSharedWrapper(std::shared_ptr<playback::SharedFrameSource> shared) = 0;
    virtual ImageSource makeImageSource() = 0;
    // A blank source: one black frame, then nothing new.
    virtual Source makeBlankSource() = 0;
    // The process-wide blank source that never yields a frame (info layers).
    virtual Source sharedInfoSource() = 0;
    // Why layers of `kind` cannot play on this machine (a live input without its runtime);
    // none when they can.
    virtual std::optional<MediaLoadError> unplayableKind(LayerKind) { return std::nullopt; }
};

}  // namespace tolvane::model
