#pragma once

// A show of many slides for the playback benchmarks: every slide shows its own still (all
// decoded to one shared 1080p picture, so memory does not grow with the slide count) under
// three overlays: a live input whose source hands over a new 1080p picture at every refresh
// (standing in for a video output), a still, and a still with every processing stage on.
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DecodedVideoStandIn.h"
#include "base/ManualMainQueue.h"
#include "image/PixelBuffer.h"
#include "media/container/ImageMedia.h"
#include "model/Composition.h"
#include "model/CompositionState.h"
#include "playback/FrameSourcePlayer.h"
#include "playback/MediaFrameSourceFactory.h"

namespace tolvane::playback::bench {

// Live inputs are the video stand-in.
class StandInFactory : public MediaFrameSourceFactory {
  public:
    using MediaFrameSourceFactory::MediaFrameSourceFactory;
    Source makeNDISource(const std::string&, bool) override {
        return std::make_shared<DecodedVideoStandIn>();
    }
};

// Finds every medium and decodes every still at once to one shared picture.
class StillsContainer : public model::MediaContainerServices {
  public:
    explicit StillsContainer(std::shared_ptr<media::ImageMedia> still) : still_(std::move(still)) {}
    model::MediaCachePolicy cachePolicy() const override {
        return model::MediaCachePolicy::persistent;
    }
    void cancelDownloadTask() override {}
    std::shared_ptr<model::MediaContainerServices> makeContainer(
        model::MediaCachePolicy) const override {
        return std::make_shared<StillsContainer>(still_);
    }
    std::optional<model::MediaURL> loadMediaForCheck(const model::MediaName&,
                                                     model::LayerKind) override {
        return model::MediaURL::forFile("/");
    }
    std::optional<model::MediaLoadResult> downloadResult(const model::MediaName&,
                                                         model::LayerKind) override {
        return std::nullopt;
    }
    std::filesystem::path fileURL(const model::MediaName&) const override { return "/"; }
    void requestImageMedia(const model::MediaName&, ImageCompletion completion) override {
        completion(still_);
    }

  private:
    std::shared_ptr<media::ImageMedia> still_;
};

inline model::LayerState still(const std::string& media) {
    model::LayerState s;
    s.kind = model::LayerKind::imageFile;
    s.media = media;
    return s;
}

struct SlideShow {
    // `overlays` gives the overlays' records, top first; each is made visible on every slide.
    // Every slide's base layer is `base` when given, else a still of its own.
    SlideShow(int slides, std::vector<std::pair<std::string, model::LayerState>> overlays,
              std::shared_ptr<media::ImageMedia> picture,
              std::optional<model::LayerState> base = std::nullopt) {
        base::MainQueue::install(&queue);
        model::CompositionState record;
        record.items.emplace();
        record.slide.emplace();
        record.overlays.emplace();
        record.overlay.emplace();
        std::map<std::string, bool> everywhere;
        for (int i = 0; i < slides; ++i) {
            const std::string id = "s" + std::to_string(i);
            everywhere[id] = true;
            model::SlideState slide;
            slide.bases = base::OrderedSet<std::string>{"b"};
            slide.base = model::SlideState::BaseTable{
                {"b", base.value_or(still("slide" + std::to_string(i) + ".png"))}};
            record.items->insert(model::ItemID::forSlide(id));
            (*record.slide)[id] = slide;
        }
        for (auto& [id, layer] : overlays) {
            layer.visibleOn = everywhere;
            record.overlays->insert(id);
            (*record.overlay)[id] = layer;
        }
        composition =
            model::Composition::make(std::make_shared<StillsContainer>(picture), nullptr, record);
        MediaFrameSourceFactory::Options options;
        options.player.clock = &queue.clock();
        factory = std::make_shared<StandInFactory>(options);
        FrameSourceLayer::Services services{factory, &base::NotificationCenter::defaultCenter(),
                                            &queue, &queue.clock()};
        CanvasInfo canvas;
        canvas.rect = {0, 0, 1920, 1080};
        player = FrameSourcePlayer::make(composition, canvas, services);
        player->setVolume(1);
        player->setRate(1);
        // Shows the middle slide; the stills hand over their one picture.
        player->goTo(composition->slides()[composition->slides().size() / 2]);
        for (int i = 0; i < 10; ++i) {
            refresh();
        }
    }
    ~SlideShow() {
        player.reset();
        composition.reset();
        queue.runUntilIdle();
        base::MainQueue::install(nullptr);
    }

    std::optional<Frame> refresh() {
        queue.runUntilIdle();
        hostTime += 1.0 / 60;
        player->vsync(hostTime);
        if (player->acquireFrame(hostTime)) {
            ++newFrames;
        }
        return player->currentFrame;
    }

    base::ManualMainQueue queue;
    std::shared_ptr<model::Composition> composition;
    std::shared_ptr<StandInFactory> factory;
    std::shared_ptr<FrameSourcePlayer> player;
    double hostTime = 100;
    long newFrames = 0;
};

}  // namespace tolvane::playback::bench
