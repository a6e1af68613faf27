#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/MediaAsset.h"
#include "model/MediaServices.h"

// Stand-ins for the products of the media and playback layers; the model only passes them on.
namespace tolvane::playback {
// A plain record of how a source was built; `detail` holds an NDI stream name followed by " low"
// or " full", or a capture device, and stays empty for every other kind.
class FrameSource {
  public:
    explicit FrameSource(std::string what) : what(std::move(what)) {}
    virtual ~FrameSource() = default;
    std::string what;  // "queue", "ndi", "capture", "wrapper", "image", "blank", "info"
    std::string detail;
    std::shared_ptr<media::PlayerItem> item;
    std::shared_ptr<SharedFrameSource> shared;
    std::shared_ptr<media::ImageMedia> image;
    // Set only by the delivery callback from makeImageSource, together with `image`.
    bool imageDelivered = false;
};
// Holds its base source strongly; wrappers from makeSharedWrapper point at one of these, so two
// wrappers with an equal `shared` share one base.
class SharedFrameSource {
  public:
    explicit SharedFrameSource(std::shared_ptr<FrameSource> base) : base(std::move(base)) {}
    std::shared_ptr<FrameSource> base;
};
}  // namespace tolvane::playback

namespace tolvane::media {
class ImageMedia {
  public:
    explicit ImageMedia(std::string name) : name(std::move(name)) {}
    std::string name;
};
// Filled by makePlayerItem with the asset and key it was given, so tests can check which key a
// layer passed on.
class PlayerItem {
  public:
    std::shared_ptr<model::MediaAsset> asset;
    std::optional<model::MediaKey> mediaKey;
};
}  // namespace tolvane::media

namespace tolvane::model::testing {

// Returns exactly the duration, track ranges, transform and name it was given, without checking
// them against each other.
class FakeAsset : public MediaAsset {
  public:
    FakeAsset(MediaTime duration, std::vector<TimeRange> tracks, std::string name = "asset")
        : duration_(duration), tracks_(std::move(tracks)), name_(std::move(name)) {}

    // A file of `seconds` whole seconds with one video track covering it, timescale 600.
    static std::shared_ptr<FakeAsset> ofSeconds(int seconds, std::string name = "asset") {
        // Whole seconds at timescale 600: ofSeconds(10) gives a duration of 6000/600.
        const MediaTime d{seconds * 600LL, 600};
        // The single track starts at zero (0/600) and runs for the whole duration.
        return std::make_shared<FakeAsset>(d, std::vector{TimeRange{{0, 600}, d}}, std::move(name));
    }

    std::vector<TimeRange> videoAndMuxedTrackRanges() const override { return tracks_; }
    MediaTime duration() const override { return duration_; }
    // Reads the public `transform` field, so a test can set it after construction; it is absent by
    // default.
    std::optional<AffineTransform> firstVideoTrackTransform() const override { return transform; }
    std::string description() const override { return name_; }

    std::optional<AffineTransform> transform;
    // Set on compositions made by the factory.
    std::shared_ptr<MediaAsset> composedFrom;
    // Together with composedFrom and composedCount, this records the arguments makeComposition
    // received; all three stay empty or zero on assets built directly.
    std::optional<TimeRange> composedRange;
    int composedCount = 0;

  private:
    MediaTime duration_;
    std::vector<TimeRange> tracks_;
    std::string name_;
};

// Answers media lookups only from its public tables and only forms paths under the staging
// directory; it never fetches anything.
class FakeMediaContainer : public MediaContainerServices,
                           public std::enable_shared_from_this<FakeMediaContainer> {
  public:
    // Shared by every container derived through makeContainer, so a test sees the events of the
    // whole chain in order.
    struct Log {
        std::vector<std::string> events;  // "cancel <id>", "make <id> -> <id>"
    };

    // Each container built without a log gets a fresh one; the first container defaults to id 1.
    FakeMediaContainer(MediaCachePolicy policy, std::filesystem::path staging,
                       std::shared_ptr<Log> log = std::make_shared<Log>(), int id = 1)
        : policy_(policy), staging_(std::move(staging)), log_(std::move(log)), id_(id) {}

    MediaCachePolicy cachePolicy() const override { return policy_; }
    // Only logs the event; no download state is kept to cancel.
    void cancelDownloadTask() override { log_->events.push_back("cancel " + std::to_string(id_)); }
    // The new container takes the requested policy, this container's staging directory and log,
    // and an id one above this container's own. Container 1 making twice therefore yields two
    // containers that both have id 2, logging "make 1 -> 2" each time.
    std::shared_ptr<MediaContainerServices> makeContainer(MediaCachePolicy policy) const override {
        const int next = id_ + 1;
        log_->events.push_back("make " + std::to_string(id_) + " -> " + std::to_string(next));
        return std::make_shared<FakeMediaContainer>(policy, staging_, log_, next);
    }
    // checks counts every call, hits and misses alike, so a test can show that a kind never asks;
    // the layer kind is ignored.
    std::optional<MediaURL> loadMediaForCheck(const MediaName& name, LayerKind) override {
        ++checks;
        auto it = located.find(name.rawValue);
        if (it == located.end()) {
            return std::nullopt;
        }
        return it->second;
    }
    // Returns the result recorded under the raw name, or nothing when none was recorded; the layer
    // kind is ignored.
    std::optional<MediaLoadResult> downloadResult(const MediaName& name, LayerKind) override {
        auto it = recorded.find(name.rawValue);
        if (it == recorded.end()) {
            return std::nullopt;
        }
        return it->second;
    }
    // Always the staging path joined with the raw name, whether or not a file exists there.
    std::filesystem::path fileURL(const MediaName& name) const override {
        return staging_ / name.rawValue;
    }
    // Only queues the request; the completion runs when a test calls it from imageRequests, and it
    // stays held until the test clears that vector.
    void requestImageMedia(const MediaName& name, ImageCompletion completion) override {
        imageRequests.emplace_back(name.rawValue, std::move(completion));
    }

    int id() const { return id_; }
    const std::shared_ptr<Log>& log() const { return log_; }

    std::map<std::string, MediaURL> located;
    std::map<std::string, MediaLoadResult> recorded;
    std::vector<std::pair<std::string, ImageCompletion>> imageRequests;
    int checks = 0;

  private:
    MediaCachePolicy policy_;
    std::filesystem::path staging_;
    std::shared_ptr<Log> log_;
    int id_;
};

class FakeFrameSourceFactory : public FrameSourceFactory {
  public:
    // Counts every call and remembers the URL, then returns the asset preset for the URL text, or
    // else a fresh ten-second asset named after it, so an unknown URL never fails here.
    std::shared_ptr<MediaAsset> makeAsset(const MediaURL& url) override {
        ++assetsMade;
        lastAssetURL = url;
        auto it = assets.find(url.text);
        if (it != assets.end()) {
            return it->second;
        }
        return FakeAsset::ofSeconds(10, url.text);
    }
    // While compositionError is set, every call fails with that text. Otherwise the result is a
    // new track-less asset lasting the range's duration, tagged with its source, range and count.
    CompositionResult makeComposition(const std::shared_ptr<MediaAsset>& asset,
                                      const TimeRange& range, int count) override {
        if (compositionError) {
            return *compositionError;
        }
        auto composed =
            std::make_shared<FakeAsset>(range.duration, std::vector<TimeRange>{}, "composition");
        composed->composedFrom = asset;
        composed->composedRange = range;
        composed->composedCount = count;
        return std::shared_ptr<MediaAsset>(composed);
    }
    std::shared_ptr<media::PlayerItem> makePlayerItem(const std::shared_ptr<MediaAsset>& asset,
                                                      const std::optional<MediaKey>& key) override {
        auto item = std::make_shared<media::PlayerItem>();
        item->asset = asset;
        item->mediaKey = key;
        return item;
    }
    Source makeQueueSource(std::shared_ptr<media::PlayerItem> item) override {
        auto source = std::make_shared<playback::FrameSource>("queue");
        source->item = std::move(item);
        return source;
    }
    // liveSourcesMade counts this and makeCaptureSource together, showing how many live inputs
    // were opened.
    Source makeNDISource(const std::string& streamName, bool lowBandwidth) override {
        ++liveSourcesMade;
        auto source = std::make_shared<playback::FrameSource>("ndi");
        source->detail = streamName + (lowBandwidth ? " low" : " full");
        return source;
    }
    Source makeCaptureSource(const std::string& device) override {
        ++liveSourcesMade;
        auto source = std::make_shared<playback::FrameSource>("capture");
        source->detail = device;
        return source;
    }
    std::shared_ptr<playback::SharedFrameSource> makeSharedFrameSource(Source base) override {
        return std::make_shared<playback::SharedFrameSource>(std::move(base));
    }
    Source makeSharedWrapper(std::shared_ptr<playback::SharedFrameSource> shared) override {
        auto wrapper = std::make_shared<playback::FrameSource>("wrapper");
        wrapper->shared = std::move(shared);
        return wrapper;
    }
    // The completion holds the source only weakly, so it never keeps the source alive; once the
    // source is gone, a delivered image is dropped without effect.
    ImageSource makeImageSource() override {
        auto source = std::make_shared<playback::FrameSource>("image");
        std::weak_ptr<playback::FrameSource> weak = source;
        return ImageSource{source, [weak](std::shared_ptr<media::ImageMedia> media) {
                               if (auto s = weak.lock()) {
                                   s->image = std::move(media);
                                   s->imageDelivered = true;
                               }
                           }};
    }
    // A new blank source on every call, so two calls never return equal pointers.
    Source makeBlankSource() override { return std::make_shared<playback::FrameSource>("blank"); }
    // Made on first request and kept in `info`, so every caller gets the same source until a test
    // resets the field.
    Source sharedInfoSource() override {
        if (!info) {
            info = std::make_shared<playback::FrameSource>("info");
        }
        return info;
    }

    // Consulted by makeAsset before it falls back to a ten-second asset.
    std::map<std::string, std::shared_ptr<MediaAsset>> assets;  // by URL text
    std::optional<std::string> compositionError;
    std::optional<MediaURL> lastAssetURL;
    int assetsMade = 0;
    int liveSourcesMade = 0;
    Source info;
};

}  // namespace tolvane::model::testing
