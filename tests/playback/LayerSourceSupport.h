#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "PictureSupport.h"
#include "base/ManualMainQueue.h"
#include "base/NotificationCenter.h"
#include "media/bridges/capture/FakeCaptureBackend.h"
#include "media/container/ImageMedia.h"
#include "media/player/Fixtures.h"
#include "model/Composition.h"
#include "model/Layer.h"
#include "model/Slide.h"
#include "playback/FrameSourceLayer.h"
#include "playback/MediaFrameSourceFactory.h"

namespace tolvane::playback::testing {

// A media container over a folder of the test's own: media named in `files` are found there
// (or at the path given), still images are decoded from `pictures` on the next main-queue turn.
class FolderMediaContainer : public model::MediaContainerServices {
  public:
    explicit FolderMediaContainer(std::filesystem::path folder) : folder_(std::move(folder)) {}

    model::MediaCachePolicy cachePolicy() const override {
        return model::MediaCachePolicy::persistent;
    }
    void cancelDownloadTask() override {}
    std::shared_ptr<model::MediaContainerServices> makeContainer(
        model::MediaCachePolicy) const override {
        return std::make_shared<FolderMediaContainer>(folder_);
    }
    std::optional<model::MediaURL> loadMediaForCheck(const model::MediaName& name,
                                                     model::LayerKind kind) override {
        if (kind == model::LayerKind::videoStream) {
            return model::MediaURL::forRemote(name.rawValue);
        }
        auto it = files.find(name.rawValue);
        if (it == files.end()) {
            return std::nullopt;
        }
        return model::MediaURL::forFile(it->second);
    }
    std::optional<model::MediaLoadResult> downloadResult(const model::MediaName&,
                                                         model::LayerKind) override {
        return std::nullopt;
    }
    std::filesystem::path fileURL(const model::MediaName& name) const override {
        auto it = files.find(name.rawValue);
        // Like the real container, a name that is not one of its media leads to no file.
        return it == files.end() ? folder_ / "not-a-medium" : it->second;
    }
    void requestImageMedia(const model::MediaName& name, ImageCompletion completion) override {
        ++imageRequests;
        auto it = pictures.find(name.rawValue);
        std::shared_ptr<media::ImageMedia> media;
        if (it != pictures.end()) {
            media = std::make_shared<media::ImageMedia>(it->second);
        }
        base::MainQueue::shared().post(
            [completion = std::move(completion), media] { completion(media); });
    }

    // Medium name -> file.
    std::map<std::string, std::filesystem::path> files;
    // Medium name -> decoded pixels (absent: cannot be decoded).
    std::map<std::string, std::shared_ptr<const image::PixelBuffer>> pictures;
    int imageRequests = 0;

  private:
    std::filesystem::path folder_;
};

// Pixels of the quadrant fixture, as a decoder would hand them over.
inline std::shared_ptr<const image::PixelBuffer> quadrantPixels(int w, int h) {
    const image::FloatRaster r =
        image::cpu::renderReference(quadrants(w, h), {0, 0, double(w), double(h)});
    auto b = image::PixelBuffer::make(w, h, image::PixelFormat::rgba8);
    for (int row = 0; row < h; ++row) {
        for (int x = 0; x < w; ++x) {
            const image::Rgba c = r.at(x, h - 1 - row);
            std::uint8_t* p = &b->bytes[(static_cast<std::size_t>(row) * w + x) * 4];
            p[0] = static_cast<std::uint8_t>(std::lround(c.r * 255));
            p[1] = static_cast<std::uint8_t>(std::lround(c.g * 255));
            p[2] = static_cast<std::uint8_t>(std::lround(c.b * 255));
            p[3] = static_cast<std::uint8_t>(std::lround(c.a * 255));
        }
    }
    return b;
}

// The index a counter clip's picture shows: eight stripes, bit 0 at the left, white for 1.
inline int shownIndex(const image::Image& picture, const image::Rect& area) {
    int index = 0;
    for (int bit = 0; bit < 8; ++bit) {
        const double x = area.x + (bit + 0.5) * area.width / 8;
        if (pixelAt(picture, x, area.y + area.height / 2).r > 0.5f) {
            index |= 1 << bit;
        }
    }
    return index;
}

// A show on a folder container, a factory over a synchronous player on the manual queue's fake
// clock, and layer sources refreshed at 60 Hz the way the compositing owner refreshes them.
class LayerSourceTest : public ::testing::Test {
  protected:
    LayerSourceTest() {
        base::MainQueue::install(&queue);
        queue.clock().set(100);
        folder = std::filesystem::temp_directory_path() /
                 ("tolvane-playback-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
        container = std::make_shared<FolderMediaContainer>(folder);
        MediaFrameSourceFactory::Options options;
        options.player.clock = &queue.clock();
        options.player.synchronousDecoding = true;
        options.center = &base::NotificationCenter::defaultCenter();
        options.captureBackend = &captureDevices;
        factory = std::make_shared<MediaFrameSourceFactory>(options);
    }
    ~LayerSourceTest() override {
        sources.clear();
        composition.reset();
        queue.runUntilIdle();
        base::MainQueue::install(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }

    // A still image file the container finds, decoding to the quadrant fixture.
    // `opaque`: marked as a decoder marks a picture of a format without alpha.
    void addPicture(const std::string& name, int w, int h, bool opaque = false) {
        const auto path = folder / name;
        std::ofstream(path) << "picture";
        container->files[name] = path;
        auto pixels = quadrantPixels(w, h);
        if (opaque) {
            auto marked = std::make_shared<image::PixelBuffer>(*pixels);
            marked->opaque = true;
            pixels = marked;
        }
        container->pictures[name] = pixels;
    }
    void addClip(const std::string& name, const std::string& path) {
        container->files[name] = path;
    }

    // A show of one slide "s1" with the given base layers, and the given overlays.
    void makeShow(const std::map<std::string, model::LayerState>& bases,
                  const std::map<std::string, model::LayerState>& overlays = {}) {
        model::CompositionState record;
        model::SlideState slide;
        slide.bases.emplace();
        for (const auto& [id, layer] : bases) {
            slide.bases->insert(id);
        }
        slide.base = model::SlideState::BaseTable(bases.begin(), bases.end());
        record.items.emplace();
        record.items->insert(model::ItemID::forSlide("s1"));
        record.slide = model::CompositionState::SlideTable{{"s1", slide}};
        record.overlays.emplace();
        for (const auto& [id, layer] : overlays) {
            record.overlays->insert(id);
        }
        record.overlay = overlays;
        composition = model::Composition::make(container, nullptr, record);
    }
    std::shared_ptr<model::Layer> overlay(const std::string& id) {
        return composition->overlayLayers().find(id)->second;
    }
    std::shared_ptr<model::Layer> baseLayer(const std::string& id) {
        return composition->slides().front()->baseLayers().find(id)->second;
    }

    FrameSourceLayer::Services services() {
        return {factory, &base::NotificationCenter::defaultCenter(), &queue, &queue.clock()};
    }
    template <class Source = FrameSourceLayer>
    std::shared_ptr<Source> sourceFor(std::shared_ptr<model::Layer> layer,
                                      const image::Rect& rect = {0, 0, 80, 40}) {
        auto source = FrameSourceLayer::make<Source>(nullptr, std::move(layer), services());
        CanvasInfo canvas;
        canvas.rect = rect;
        canvas.slideID = "s1";
        source->setCanvasInfo(canvas);
        source->setVolume(1);
        source->setRate(1);
        sources.push_back(source);
        return source;
    }

    // One refresh: the main queue's turn, then vsync and the frame at the next refresh time.
    std::optional<Frame> refresh(FrameSourceLayer& source) {
        queue.runUntilIdle();
        const double next = queue.clock().now() + 1.0 / 60;
        source.vsync(next);
        const bool got = source.acquireFrame(next);
        queue.advanceTo(next);
        if (!got) {
            return std::nullopt;
        }
        return source.currentFrame;
    }

    // The counter indices shown over `refreshes` refreshes (-1 for a frame without image).
    std::vector<int> play(FrameSourceLayer& source, int refreshes) {
        std::vector<int> shown;
        for (int i = 0; i < refreshes; ++i) {
            if (auto f = refresh(source)) {
                shown.push_back(f->image ? shownIndex(*f->image, source.canvasInfo().rect) : -1);
            }
        }
        return shown;
    }

    // No capture device is present unless a test adds one.
    media::capture::FakeCaptureBackend captureDevices;
    base::ManualMainQueue queue;
    std::filesystem::path folder;
    std::shared_ptr<FolderMediaContainer> container;
    std::shared_ptr<MediaFrameSourceFactory> factory;
    std::shared_ptr<model::Composition> composition;
    std::vector<std::shared_ptr<FrameSourceLayer>> sources;
};

inline model::LayerState layerOfKind(model::LayerKind kind, std::optional<std::string> media = {}) {
    model::LayerState s;
    s.kind = kind;
    s.media = std::move(media);
    s.visibleOn = std::map<std::string, bool>{{"s1", true}};
    return s;
}

}  // namespace tolvane::playback::testing
