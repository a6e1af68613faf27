#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "LayerSourceSupport.h"
#include "model/CompositionState.h"
#include "playback/FrameSourcePlayer.h"
#include "playback/FrameSourceSlideQueue.h"

namespace tolvane::playback::testing {

// One slide of a show record: its base layers in order.
struct SlideOutline {
    std::string id;
    std::vector<std::pair<std::string, model::LayerState>> bases;
};

inline model::SlideState slideRecord(const SlideOutline& outline) {
    model::SlideState slide;
    slide.bases.emplace();
    slide.base.emplace();
    for (const auto& [id, layer] : outline.bases) {
        slide.bases->insert(id);
        (*slide.base)[id] = layer;
    }
    return slide;
}

inline model::CompositionState showRecord(
    const std::vector<SlideOutline>& slides,
    const std::vector<std::pair<std::string, model::LayerState>>& overlays = {}) {
    model::CompositionState record;
    record.items.emplace();
    record.slide.emplace();
    for (const SlideOutline& s : slides) {
        record.items->insert(model::ItemID::forSlide(s.id));
        (*record.slide)[s.id] = slideRecord(s);
    }
    record.overlays.emplace();
    record.overlay.emplace();
    for (const auto& [id, layer] : overlays) {
        record.overlays->insert(id);
        (*record.overlay)[id] = layer;
    }
    return record;
}

inline model::LayerState videoLayer(const std::string& media,
                                    model::LayerEnding end = model::LayerEnding::showLastFrame) {
    model::LayerState s;
    s.kind = model::LayerKind::videoFile;
    s.media = media;
    s.end = end;
    return s;
}

inline model::LayerState pictureLayer(const std::string& media) {
    model::LayerState s;
    s.kind = model::LayerKind::imageFile;
    s.media = media;
    return s;
}

// Shows driven the way an output's view controller drives its root source: one vsync and one
// acquisition per 60 Hz refresh after the main queue's turn.
class ShowTest : public LayerSourceTest {
  protected:
    void makeShow(model::CompositionState record) {
        composition = model::Composition::make(
            container, nullptr, std::optional<model::CompositionState>(std::move(record)));
    }
    std::shared_ptr<model::Slide> slideNamed(const std::string& id) {
        for (const auto& s : composition->slides()) {
            if (s->identifier() == id) {
                return s;
            }
        }
        return nullptr;
    }
    std::shared_ptr<FrameSourcePlayer> player(const CanvasInfo& canvas) {
        auto p = FrameSourcePlayer::make(composition, canvas, services());
        p->setVolume(1);
        p->setRate(1);
        return p;
    }
    std::shared_ptr<FrameSourcePlayer> player(const image::Rect& rect = {0, 0, 160, 90}) {
        CanvasInfo canvas;
        canvas.rect = rect;
        return player(canvas);
    }

    std::optional<Frame> refresh(FrameSource& source) {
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

    // The counter indices shown over `refreshes` refreshes (-1: a new frame that shows no
    // counter).
    std::vector<int> play(FrameSource& source, int refreshes, const image::Rect& area) {
        std::vector<int> shown;
        for (int i = 0; i < refreshes; ++i) {
            if (auto f = refresh(source)) {
                shown.push_back(f->image ? shownIndex(*f->image, area) : -1);
            }
        }
        return shown;
    }
};

// The output area most show tests play on.
inline constexpr image::Rect kScreen{0, 0, 80, 40};

// from, from ± 1, ..., to: counting up or down.
inline std::vector<int> counting(int from, int to) {
    std::vector<int> v;
    for (int i = from; from <= to ? i <= to : i >= to; i += from <= to ? 1 : -1) {
        v.push_back(i);
    }
    return v;
}

// The starting index of each run of consecutive indices in `shown` (a repeated or skipped
// index starts a new run).
inline std::vector<int> runStarts(const std::vector<int>& shown) {
    std::vector<int> starts;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (i == 0 || shown[i] != shown[i - 1] + 1) {
            starts.push_back(shown[i]);
        }
    }
    return starts;
}

}  // namespace tolvane::playback::testing
