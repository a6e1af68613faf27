/*
 * Reads a compositing output's frame-source tree into the plain values the diagnostic text shows.
 * The root's base is taken as the slide queue. The queue's own base gives the preroll status and,
 * when it is an audio-video queue, the next queued item. Each group is read only when its switch
 * is on, so every other field keeps whatever the caller put in the inputs. Overlay layer sources
 * and the slide queue each become one time-code line built by the same helper.
 */
#include "output/overlay/DiagnosticSources.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>

#include "model/Layer.h"
#include "model/Slide.h"
#include "playback/FrameSourceAVQueue.h"
#include "playback/FrameSourceBlank.h"
#include "playback/FrameSourceCompositing.h"
#include "playback/FrameSourceLayer.h"
#include "playback/FrameSourcePlayer.h"
#include "playback/FrameSourceSlideQueue.h"

namespace tolvane::output {
namespace {

// An unset switch counts as off.
bool on(const std::optional<bool>& flag) {
    return flag.value_or(false);
}

// The layer's own rate gives the direction, while time and description come from its base; with no
// base the time stays unset and the description empty.
DiagnosticSourceLine lineOf(const playback::FrameSourceLayer& source) {
    DiagnosticSourceLine line;
    line.rate = source.rate();
    const playback::FrameSource* base = source.base().get();
    if (base) {
        line.currentTime = base->currentTime();
    }
    if (const auto& layer = source.layer()) {
        line.layerIdentifier = layer->identifier();
        line.layerName = layer->state().name;
    }
    line.baseDescription = sourceDescription(base);
    return line;
}

DiagnosticSlide slideOf(const std::shared_ptr<model::Slide>& slide) {
    if (!slide) {
        return {};
    }
    return {slide->identifier(), slide->state().name.value_or("")};
}

}  // namespace

std::string sourceDescription(const playback::FrameSource* source) {
    if (!source) {
        return {};
    }
    char address[32];
    // The '#' flag adds the 0x prefix to the hexadecimal address; 32 bytes hold any pointer width.
    std::snprintf(address, sizeof address, "%#" PRIxPTR, reinterpret_cast<std::uintptr_t>(source));
    return "<" + source->typeName() + ": " + address + ">";
}

void readFrameSourceTree(DiagnosticInputs& inputs, const state::PlaybackDiagnosticOverlay& switches,
                         playback::FrameSourceCompositing* root,
                         const SlideOfQueuedItem& slideOfQueuedItem) {
    playback::FrameSourceSlideQueue* queue = root ? root->base().get() : nullptr;
    if (on(switches.playbackState)) {
        // Without a slide queue the shared blank source is asked instead, so an empty tree still
        // reports a status.
        const playback::FrameSource* base =
            queue ? queue->base().get() : playback::FrameSourceBlank::shared().get();
        inputs.basePrerollFailed = base && base->prerollFailed();
        inputs.baseIsPrerolled = base && base->isPrerolled();
    }
    if (on(switches.timeCode)) {
        // Cleared first so lines from an earlier read never linger; overlays go in before the
        // queue, giving the order the text prints them in.
        inputs.sources.clear();
        if (root) {
            for (const auto& overlay : root->overlays()) {
                if (overlay) {
                    inputs.sources.push_back(lineOf(*overlay));
                }
            }
        }
        if (queue) {
            inputs.sources.push_back(lineOf(*queue));
        }
    }
    if (on(switches.currentSlide)) {
        inputs.currentSlide = queue ? slideOf(queue->slide()) : DiagnosticSlide{};
    }
    if (on(switches.nextSlideInQueue)) {
        inputs.nextSlideInQueue = {};
        auto* video =
            queue ? dynamic_cast<playback::FrameSourceAVQueue*>(queue->base().get()) : nullptr;
        // The second player item is shown as next in queue; with fewer than two items the slide
        // stays empty. A given lookup is used in place of asking the queue.
        if (video && video->player().items().size() >= 2) {
            const auto& next = video->player().items()[1];
            inputs.nextSlideInQueue =
                slideOf(slideOfQueuedItem ? slideOfQueuedItem(next) : queue->slideOfItem(next));
        }
    }
    if (on(switches.vsyncRefresh)) {
        // Only a player root has a processor with delayed frames; any other root, or none, reads
        // as zero.
        auto* player = dynamic_cast<playback::FrameSourcePlayer*>(root);
        inputs.delayedOutputFrames = player ? player->processor().delayedOutputFrames().size() : 0;
    }
}

}  // namespace tolvane::output
