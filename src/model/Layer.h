#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/NotificationCenter.h"
#include "model/LayerEnums.h"
#include "model/LayerState.h"
#include "model/MediaKey.h"
#include "model/MediaLoadError.h"
#include "model/MediaName.h"
#include "model/MediaServices.h"
#include "model/StateObject.h"

namespace tolvane::model {

class Composition;
class Slide;

// The failure reason of a clip this player cannot decode starts with this, then ": " and
// what the decoder said.
inline constexpr const char* kUndecodableClip =
    "The file is damaged, empty or not a clip this player can decode";

// One layer of a show: a base layer of a slide, or an overlay of the composition. Answers
// what the rest of the program asks about its medium and keeps the medium's load state.
// Main thread only.
class Layer final : public StateObject<LayerState>, public std::enable_shared_from_this<Layer> {
  public:
    using LoadCompletion = std::function<void(const MediaLoadResult&)>;

    // What an asset was made for: it is made again only when one of these (or the URL)
    // changes.
    struct ComposeKey {
        LayerKind kind = LayerKind::blank;
        double trimTimeIn = 0;
        double trimTimeOut = 0;
        int count = 1;
        friend bool operator==(const ComposeKey&, const ComposeKey&) = default;
    };

    // Reads `record` (when given) without telling the writer, then, for a base layer, starts
    // following its slide's changes.
    static std::shared_ptr<Layer> make(std::string identifier,
                                       std::weak_ptr<Composition> composition,
                                       std::weak_ptr<Slide> slide, std::optional<LayerState> record,
                                       Writer writer);
    // The same for a record its slide's record holds too (when given): the layer shares it.
    static std::shared_ptr<Layer> makeSharing(std::string identifier,
                                              std::weak_ptr<Composition> composition,
                                              std::weak_ptr<Slide> slide,
                                              const SharedRecord<LayerState>* record,
                                              Writer writer);

    ~Layer() override;

    std::shared_ptr<Composition> composition() const { return composition_.lock(); }
    std::shared_ptr<Slide> slide() const { return slide_.lock(); }
    const std::string& identifier() const { return identifier_; }
    bool isLoaded() const { return isLoaded_; }
    const std::optional<MediaLoadError>& loadError() const { return loadError_; }

    // The record's kind; a record without one is blank.
    LayerKind kind() const;

    std::optional<MediaName> mediaName() const;
    std::optional<MediaKey> mediaKey() const;
    // goNextSlide only counts while the layer belongs to a slide; otherwise, and without an
    // ending, the layer loops.
    LayerEnding ending() const;
    bool loops() const { return ending() == LayerEnding::loop; }

    // Where the medium is, without downloading. Finding it marks the layer loaded; a recorded
    // failed download marks it loaded with that error.
    std::optional<MediaURL> mediaURL();
    // The asset to play (trimmed for a video file), reused while kind, trims and URL stay.
    std::shared_ptr<MediaAsset> asset(FrameSourceFactory& factory);
    std::shared_ptr<media::PlayerItem> makePlayerItem(FrameSourceFactory& factory);
    std::shared_ptr<playback::FrameSource> makeFrameSource(FrameSourceFactory& factory);

    // Called by the media container when a load for this layer ends.
    void didLoadMedia(const MediaLoadResult& result, const LoadCompletion& completion);

    // For the output's loading pass: a medium given up on counts as loaded and keeps its
    // error; a failure cleared makes the layer load again.
    void giveUpLoading() { isLoaded_ = true; }
    void clearLoadFailure() {
        isLoaded_ = false;
        setLoadError(std::nullopt);
    }
    // The medium is at hand but its content cannot be shown: a failure given up on, so the
    // controller sees it like any other until a load clears it.
    void mediumCannotBeDecoded(std::string reason);
    // The layer's live input cannot play on this machine: a failure given up on, reported like
    // any other until a load clears it.
    void cannotPlayHere(MediaLoadError error) {
        isLoaded_ = true;
        setLoadError(std::move(error));
    }

    // Announces a change of what the layer shows: its own record, or, for a base layer, its
    // slide (the base selection, the slide's name in the player's overlays).
    void announceDataChange();

    // The asset cut to the trimmed range and repeated `count` times; the asset itself for a
    // stream, for the whole asset played once, or when the composition cannot be made.
    static std::shared_ptr<MediaAsset> makeComposition(FrameSourceFactory& factory,
                                                       const std::shared_ptr<MediaAsset>& asset,
                                                       LayerKind kind, double trimIn,
                                                       double trimOut, int count);

  protected:
    void handleNewState() override;

  private:
    struct CachedAsset {
        ComposeKey key;
        std::shared_ptr<MediaAsset> asset;
        MediaURL url;
    };

    Layer(std::string identifier, std::weak_ptr<Composition> composition,
          std::weak_ptr<Slide> slide, Writer writer);

    // Every change of the error goes through here, so that the composition's count of layers
    // holding one stays true.
    void setLoadError(std::optional<MediaLoadError> error);

    std::weak_ptr<Composition> composition_;
    std::weak_ptr<Slide> slide_;
    std::string identifier_;
    bool isLoaded_ = false;
    std::optional<MediaLoadError> loadError_;
    // Apart from the layer: most layers of a show never load a medium.
    std::unique_ptr<CachedAsset> cachedAsset_;
};

}  // namespace tolvane::model
