#pragma once

// The largest messages a controller sends in practice, built from the records themselves: a
// screen state carrying a whole show (every slide with its layers, set both as the
// composition record and as the older slide-track payload) and an announcement whose screens
// list their display modes. Shared by the payload-limit tests, the wire benchmarks and the
// whole-program show tests.

#include <cstddef>
#include <string>
#include <vector>

#include "base/coding/Coder.h"
#include "model/SlideTrack.h"
#include "state/GNodeInfo.h"
#include "state/GScreenState.h"

namespace tolvane::wire::testing {

// A video layer with the settings a controller sends for one: placement, medium, blending,
// playback and trim points.
inline model::LayerState busyLayer(std::size_t slide, std::size_t layer) {
    model::LayerState s;
    s.name = "Layer " + std::to_string(layer) + " of slide " + std::to_string(slide);
    s.layout = model::LayerLayout::rectBox;
    s.rectBox = model::LayerRect{-0.4, -0.6, 0.4, 0.6};
    s.kind = model::LayerKind::videoFile;
    s.media = "media/show/clip-" + std::to_string(slide) + "-" + std::to_string(layer) + ".mov";
    s.blend = model::LayerBlending::screen;
    s.alpha = 0.85;
    s.play = model::LayerPlaybackDirection::forward;
    s.rate = 1.0f;
    s.volume = 0.75f;
    s.end = model::LayerEnding::goNextSlide;
    s.hide = model::LayerHiding::pause;
    s.inTimeTrim = 0.5;
    s.outTimeTrim = -1.5;
    s.keepStreamAlive = false;
    s.proximityBlackout = true;
    return s;
}

inline std::string slideID(std::size_t slide) {
    return "S" + std::to_string(1000000 + slide);
}

inline std::string layerID(std::size_t slide, std::size_t layer) {
    return slideID(slide) + "~L" + std::to_string(layer);
}

// A screen state holding a show of `slides` slides with `layersPerSlide` busy layers each.
inline state::GScreenState showState(std::size_t slides, std::size_t layersPerSlide) {
    model::CompositionState comp;
    comp.items.emplace();
    comp.slide.emplace();
    comp.overlays.emplace();
    comp.overlay.emplace();
    for (std::size_t i = 0; i < 4; ++i) {
        const std::string id = "overlay-" + std::to_string(i);
        comp.overlays->insert(id);
        model::LayerState overlay = busyLayer(0, i);
        overlay.visibleOn.emplace();
        for (std::size_t s = 0; s < slides; s += 10)
            (*overlay.visibleOn)[slideID(s)] = s % 20 == 0;
        (*comp.overlay)[id] = std::move(overlay);
    }
    model::SlideTrackData track;
    track.identifier = "T1";
    track.name = "Main track";
    for (std::size_t s = 0; s < slides; ++s) {
        comp.items->insert(model::ItemID::forSlide(slideID(s)));
        model::SlideState slide;
        slide.name = "Slide number " + std::to_string(s);
        slide.bases.emplace();
        slide.base.emplace();
        for (std::size_t l = 0; l < layersPerSlide; ++l) {
            slide.bases->insert(layerID(s, l));
            (*slide.base)[layerID(s, l)] = busyLayer(s, l);
        }
        slide.baseSelection.emplace();
        slide.baseSelection->values[std::nullopt] = layerID(s, 0);
        slide.baseSelection->values[std::string("player-2")] = layerID(s, 1 % layersPerSlide);
        (*comp.slide)[slideID(s)] = std::move(slide);

        model::SlideData_v1 flat = model::makeSlideData(
            model::LayerKind::videoFile, "Slide number " + std::to_string(s), slideID(s));
        flat.trackID = "T1";
        flat.mediaIdentifier = "media/show/clip-" + std::to_string(s) + "-0.mov";
        flat.scalingMode = "fill";
        flat.inTimeTrim = 0.5;
        flat.outTimeTrim = -1.5;
        track.slides.push_back(std::move(flat));
    }
    state::CompositionFileData payload;
    payload.formatVersion = 3;
    payload.tracks = std::vector<model::SlideTrackData>{std::move(track)};

    state::GScreenState screen;
    screen.compstate = std::move(comp);
    screen.composition = std::move(payload);
    screen.gamma = model::GammaCurve::neutral();
    screen.playing = true;
    screen.trackID = "T1";
    screen.slideNumber = 1;
    screen.satbase = "controller.local";
    screen.satname = "Main controller";
    screen.seqclock = 1234.5;
    screen.seqrealm = 77;
    return screen;
}

// A show of `count` blank slides on one track, opened at its last slide: the shows of
// thousands of plain slides controllers send.
inline state::GScreenState blankShow(int count) {
    model::SlideTrackData track;
    track.identifier = "main";
    track.name = "Main";
    for (int i = 1; i <= count; ++i) {
        track.slides.push_back(model::makeSlideData(
            model::LayerKind::blank, "Slide " + std::to_string(i), "s" + std::to_string(i)));
    }
    state::CompositionFileData show;
    show.formatVersion = 1;
    show.tracks.emplace().push_back(std::move(track));
    state::GScreenState screen;
    screen.composition = std::move(show);
    screen.slideNumber = count;
    return screen;
}

// A show of `count` slides of one blank layer each, as the composition record, opened at its
// last slide: what a controller sends for a show of thousands of plain slides.
inline state::GScreenState blankLayerShow(int count) {
    model::CompositionState show;
    show.items.emplace();
    show.slide.emplace();
    for (int i = 1; i <= count; ++i) {
        const std::string slideID = "slide-" + std::to_string(i);
        const std::string layerID = slideID + "~blank";
        show.items->insert(model::ItemID::forSlide(slideID));
        model::LayerState layer;
        layer.name = "Blank " + std::to_string(i);
        layer.kind = model::LayerKind::blank;
        layer.layout = model::LayerLayout::fillSpace;
        model::SlideState slide;
        slide.name = "Slide " + std::to_string(i);
        slide.bases.emplace().insert(layerID);
        slide.base.emplace().emplace(layerID, std::move(layer));
        show.slide->emplace(slideID, std::move(slide));
    }
    state::GScreenState screen;
    screen.compstate = std::move(show);
    screen.slideNumber = count;
    return screen;
}

// An announcement of `screens` outputs, each listing `modes` display modes.
inline state::GNodeInfo screenReport(std::size_t screens, std::size_t modes) {
    state::GNodeInfo info;
    info.name = "Stage left";
    info.guid = "0123456789ab";
    for (std::size_t i = 0; i < screens; ++i) {
        state::GScreenInfo screen;
        screen.number = static_cast<std::int64_t>(i + 1);
        screen.name = "Screen " + std::to_string(i + 1);
        screen.gamma = model::GammaCurve::neutral();
        screen.size = std::vector<std::int64_t>{3840, 2160};
        screen.availableModes.emplace();
        for (std::size_t m = 0; m < modes; ++m) {
            const auto w = static_cast<std::int64_t>(640 + 16 * m);
            screen.availableModes->push_back(
                {w, w * 9 / 16, 60.0 - (m % 4) * 0.06, 0x07, w / 2, w * 9 / 32});
        }
        screen.loadFailures = std::vector<std::string>{"clip one.mov"};
        info.screens.emplace("Screen " + std::to_string(i + 1), std::move(screen));
    }
    return info;
}

}  // namespace tolvane::wire::testing
