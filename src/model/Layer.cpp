/*
 * Turns a layer's record into playable media. The record's kind and media fields give a media key,
 * and the composition's media container gives a URL; asset, makePlayerItem and makeFrameSource
 * build what plays from these. Load results and decode failures set the load error through
 * setLoadError, which is the only place that moves the composition's count of layers holding an
 * error. isLoaded_ tells whether the current record has been loaded or has failed, and each new
 * record resets it. The asset built for one key and URL is cached.
 */
#include "model/Layer.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "model/Composition.h"
#include "model/ModelNotifications.h"
#include "model/Slide.h"

namespace tolvane::model {
namespace {

constexpr const char* kUndecodableImage =
    "The file is damaged, empty, too large or not a picture this player can decode.";

// The error_code overload makes an unreadable path count as missing instead of throwing.
bool fileExists(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

}  // namespace

Layer::Layer(std::string identifier, std::weak_ptr<Composition> composition,
             std::weak_ptr<Slide> slide, Writer writer)
    : StateObject(std::move(writer)),
      composition_(std::move(composition)),
      slide_(std::move(slide)),
      identifier_(std::move(identifier)) {}

// The record, when given, is read after the layer is owned by its shared pointer.
std::shared_ptr<Layer> Layer::make(std::string identifier, std::weak_ptr<Composition> composition,
                                   std::weak_ptr<Slide> slide, std::optional<LayerState> record,
                                   Writer writer) {
    std::shared_ptr<Layer> layer(new Layer(std::move(identifier), std::move(composition),
                                           std::move(slide), std::move(writer)));
    if (record) {
        layer->readState(std::move(*record));
    }
    return layer;
}

// Same as make, but reads a record shared with other copies through readSharedState instead of
// taking its own.
std::shared_ptr<Layer> Layer::makeSharing(std::string identifier,
                                          std::weak_ptr<Composition> composition,
                                          std::weak_ptr<Slide> slide,
                                          const SharedRecord<LayerState>* record, Writer writer) {
    std::shared_ptr<Layer> layer(new Layer(std::move(identifier), std::move(composition),
                                           std::move(slide), std::move(writer)));
    if (record) {
        layer->readSharedState(*record);
    }
    return layer;
}

// Clearing the error here gives the composition its decrement, so its count matches the living
// layers that hold an error.
Layer::~Layer() {
    setLoadError(std::nullopt);
}

void Layer::setLoadError(std::optional<MediaLoadError> error) {
    const bool held = loadError_.has_value();
    loadError_ = std::move(error);
    // Only a change between holding an error and holding none moves the count. Swapping one error
    // for another, or clearing when there is none, does not.
    if (held == loadError_.has_value()) {
        return;
    }
    // Layers made off the main thread for a show being prepared hold no error; only a layer
    // that gains or drops one reaches its composition.
    if (const auto owner = composition_.lock()) {
        owner->layerLoadErrorDidChange(loadError_.has_value());
    }
}

void Layer::announceDataChange() {
    announce(kLayerDataDidChange, notificationSender());
}

// A new record may name other media, so the loaded flag resets before the base handles the record,
// and listeners are told after it.
void Layer::handleNewState() {
    isLoaded_ = false;
    StateObject::handleNewState();
    announceDataChange();
}

LayerKind Layer::kind() const {
    // A record without a kind is a blank layer.
    return state().kind.value_or(LayerKind::blank);
}

std::optional<MediaName> Layer::mediaName() const {
    const LayerKind k = kind();
    // Only file kinds name a medium in the container; streams and live inputs use their media text
    // directly in mediaKey.
    if ((k == LayerKind::videoFile || k == LayerKind::imageFile) && state().media) {
        return MediaName(*state().media);
    }
    return std::nullopt;
}

// Trims default to 0, so a video file without trims keys as MediaKey::videoFile(name, 0, 0). Blank
// and info layers, and any kind without media, have no key.
std::optional<MediaKey> Layer::mediaKey() const {
    const auto& media = state().media;
    switch (kind()) {
        case LayerKind::videoFile:
            if (auto name = mediaName()) {
                return MediaKey::videoFile(*name, state().inTimeTrim.value_or(0),
                                           state().outTimeTrim.value_or(0));
            }
            return std::nullopt;
        case LayerKind::videoStream:
            return media ? std::optional(MediaKey::videoStream(*media)) : std::nullopt;
        case LayerKind::videoNDI:
            return media ? std::optional(MediaKey::videoNDI(*media, false)) : std::nullopt;
        case LayerKind::videoCapture:
            return media ? std::optional(MediaKey::videoCapture(*media)) : std::nullopt;
        case LayerKind::imageFile:
            if (auto name = mediaName()) {
                return MediaKey::imageFile(*name);
            }
            return std::nullopt;
        case LayerKind::blank:
        case LayerKind::info:
            break;
    }
    return std::nullopt;
}

LayerEnding Layer::ending() const {
    const LayerEnding end = state().end.value_or(LayerEnding::loop);
    // goNextSlide needs a slide to move on from, so a layer with no live slide loops instead.
    if (end == LayerEnding::goNextSlide && !slide()) {
        return LayerEnding::loop;
    }
    return end;
}

// When the container finds the file, the layer counts as loaded and any error other than a decode
// failure is cleared. Otherwise a recorded download error becomes the load error, and any other
// outcome changes neither flag.
std::optional<MediaURL> Layer::mediaURL() {
    const LayerKind k = kind();
    if (k != LayerKind::videoFile && k != LayerKind::videoStream && k != LayerKind::imageFile) {
        return std::nullopt;
    }
    auto owner = composition();
    if (!state().media || !owner || !owner->mediaContainer()) {
        return std::nullopt;
    }
    MediaContainerServices& container = *owner->mediaContainer();
    const MediaName name(*state().media);
    if (auto url = container.loadMediaForCheck(name, k)) {
        isLoaded_ = true;
        // Finding the file again says nothing new of whether it can be decoded; only a new
        // load of it does.
        if (!loadError_ || loadError_->kind != MediaLoadError::Case::failedDecode) {
            setLoadError(std::nullopt);
        }
        return url;
    }
    if (auto recorded = container.downloadResult(name, k)) {
        if (const auto* error = std::get_if<MediaLoadError>(&*recorded)) {
            isLoaded_ = true;
            setLoadError(*error);
        }
    }
    return std::nullopt;
}

std::shared_ptr<MediaAsset> Layer::asset(FrameSourceFactory& factory) {
    const LayerKind k = kind();
    // Only video files and streams have an asset.
    if (k != LayerKind::videoFile && k != LayerKind::videoStream) {
        return nullptr;
    }
    auto url = mediaURL();
    // A file URL whose file has gone yields no asset.
    if (!url || (url->file && !fileExists(*url->file))) {
        return nullptr;
    }
    // The cache holds one asset, matched on kind, both trims, count and URL; a change to any of
    // them builds a new asset and replaces the entry.
    const ComposeKey key{k, state().inTimeTrim.value_or(0), state().outTimeTrim.value_or(0), 1};
    if (cachedAsset_ && cachedAsset_->key == key && cachedAsset_->url == *url) {
        return cachedAsset_->asset;
    }
    auto plain = factory.makeAsset(*url);
    if (!plain) {
        return nullptr;
    }
    auto made =
        makeComposition(factory, plain, key.kind, key.trimTimeIn, key.trimTimeOut, key.count);
    cachedAsset_ = std::make_unique<CachedAsset>(CachedAsset{key, made, *url});
    return made;
}

// Only a video file with a trimmed range gets wrapped in a composition of that range. Every other
// case, and any factory failure, returns the plain asset, so a non-null asset always gives a
// non-null result.
std::shared_ptr<MediaAsset> Layer::makeComposition(FrameSourceFactory& factory,
                                                   const std::shared_ptr<MediaAsset>& asset,
                                                   LayerKind kind, double trimIn, double trimOut,
                                                   int count) {
    if (!asset || kind != LayerKind::videoFile) {
        return asset;
    }
    const auto range =
        trimmedRange(true, mediaTimeRange(*asset), asset->duration(), trimIn, trimOut, count);
    if (!range) {
        return asset;
    }
    auto result = factory.makeComposition(asset, *range, count);
    // The failure is printed and the untrimmed asset is used.
    if (const auto* error = std::get_if<std::string>(&result)) {
        std::printf("failed to make composition out of asset %s: %s\n",
                    asset->description().c_str(), error->c_str());
        std::fflush(stdout);
        return asset;
    }
    auto composed = std::get<std::shared_ptr<MediaAsset>>(std::move(result));
    return composed ? composed : asset;
}

std::shared_ptr<media::PlayerItem> Layer::makePlayerItem(FrameSourceFactory& factory) {
    // A clip found undecodable is not tried again until a load clears its failure: its
    // player would only fail again, and every failure rebuilds every output.
    if (loadError_ && loadError_->kind == MediaLoadError::Case::failedDecode) {
        return nullptr;
    }
    auto playable = asset(factory);
    if (!playable) {
        return nullptr;
    }
    // A player of a file that does not open would only fail; the layer fails instead, where
    // the controller sees it.
    if (auto reason = playable->unplayableReason()) {
        mediumCannotBeDecoded(std::string(kUndecodableClip) + ": " + *reason);
        return nullptr;
    }
    return factory.makePlayerItem(playable, mediaKey());
}

// Each kind marks the layer loaded once there is something to show; a file or stream video is
// marked only when its queue source is made.
std::shared_ptr<playback::FrameSource> Layer::makeFrameSource(FrameSourceFactory& factory) {
    switch (kind()) {
        case LayerKind::videoFile:
        case LayerKind::videoStream: {
            auto item = makePlayerItem(factory);
            if (!item) {
                return nullptr;
            }
            auto source = factory.makeQueueSource(std::move(item));
            if (source) {
                isLoaded_ = true;
            }
            return source;
        }
        case LayerKind::videoNDI:
        case LayerKind::videoCapture: {
            // A live input has nothing to load; the layer counts as loaded even when its
            // composition is gone.
            isLoaded_ = true;
            // Live inputs go through the composition, so every layer on one key views the same
            // source.
            auto owner = composition();
            if (!owner) {
                return nullptr;
            }
            // A missing media text keys as the empty string.
            const std::string text = state().media.value_or("");
            const MediaKey key = kind() == LayerKind::videoNDI ? MediaKey::videoNDI(text, false)
                                                               : MediaKey::videoCapture(text);
            return owner->sharedFrameSource(key, factory);
        }
        case LayerKind::imageFile: {
            auto name = mediaName();
            auto owner = composition();
            if (!name || !owner || !owner->mediaContainer()) {
                return nullptr;
            }
            auto container = owner->mediaContainer();
            // A missing image file leaves the layer unloaded and sets no error.
            if (!fileExists(container->fileURL(*name))) {
                return nullptr;
            }
            isLoaded_ = true;
            // The source is returned at once and gets its image when the container hands it over.
            auto image = factory.makeImageSource();
            // The completion keeps the source alive until the image has been handed over.
            container->requestImageMedia(
                *name, [source = image.source, set = image.setImageMedia,
                        layer = weak_from_this()](std::shared_ptr<media::ImageMedia> media) {
                    // A null result fails the layer with the undecodable-image reason; set still
                    // runs and receives the null.
                    if (!media) {
                        if (const auto self = layer.lock()) {
                            self->mediumCannotBeDecoded(kUndecodableImage);
                        }
                    }
                    if (set) {
                        set(std::move(media));
                    }
                });
            return image.source;
        }
        case LayerKind::blank:
            isLoaded_ = true;
            return factory.makeBlankSource();
        case LayerKind::info:
            isLoaded_ = true;
            return factory.sharedInfoSource();
    }
    return nullptr;
}

void Layer::mediumCannotBeDecoded(std::string reason) {
    // A failed decode is a finished load, so the layer counts as loaded. Posting only for a new
    // reason stops repeated identical failures from notifying again.
    isLoaded_ = true;
    MediaLoadError error = MediaLoadError::failedDecode(std::move(reason));
    if (loadError_ == error) {
        return;
    }
    setLoadError(std::move(error));
    base::NotificationCenter::defaultCenter().post(kLayerMediumCannotBeDecoded,
                                                   notificationSender());
}

// A failed load leaves the layer unloaded but holding the error, unlike a decode failure, which
// counts as loaded. A success clears any error, a decode failure included, so makePlayerItem will
// try the clip again.
void Layer::didLoadMedia(const MediaLoadResult& result, const LoadCompletion& completion) {
    if (const auto* error = std::get_if<MediaLoadError>(&result)) {
        isLoaded_ = false;
        setLoadError(*error);
    } else {
        isLoaded_ = true;
        setLoadError(std::nullopt);
    }
    // The completion runs after the layer's own state is updated, so it sees the new error.
    if (completion) {
        completion(result);
    }
}

}  // namespace tolvane::model
