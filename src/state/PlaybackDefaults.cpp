#include "state/PlaybackDefaults.h"

#include "base/UserDefaults.h"

namespace tolvane::state {

namespace {

template <class Coder, class Record>
void overlayFields(Coder& c, Record& r) {
    c("playbackState", r.playbackState);
    c("timeCode", r.timeCode);
    c("currentTrack", r.currentTrack);
    c("currentSlide", r.currentSlide);
    c("nextSlideInQueue", r.nextSlideInQueue);
    c("vsyncRefresh", r.vsyncRefresh);
    c("layoutBoxes", r.layoutBoxes);
}

template <class Coder, class Record>
void defaultsFields(Coder& c, Record& r) {
    c("timeout", r.timeout);
    c("retry", r.retry);
    c("ndiReconnect", r.ndiReconnect);
    c("diagnosticOverlay", r.diagnosticOverlay);
}

}  // namespace

std::optional<PlaybackDiagnosticOverlay> PlaybackDiagnosticOverlay::fromUserDefaults(
    const base::UserDefaults& defaults) {
    if (!defaults.boolForKey("ShowDiagnosticOverlay")) {
        return std::nullopt;
    }
    PlaybackDiagnosticOverlay overlay;
    overlay.playbackState = defaults.boolForKey("ShowDiagnosticPlaybackState");
    overlay.timeCode = defaults.boolForKey("ShowDiagnosticTimeCode");
    overlay.currentTrack = defaults.boolForKey("ShowDiagnosticCurrentTrack");
    overlay.currentSlide = defaults.boolForKey("ShowDiagnosticCurrentSlide");
    overlay.nextSlideInQueue = defaults.boolForKey("ShowDiagnosticNextSlideInQueue");
    overlay.vsyncRefresh = defaults.boolForKey("ShowDiagnosticVSyncRefresh");
    overlay.layoutBoxes = defaults.boolForKey("ShowDiagnosticLayoutBoxes");
    return overlay;
}

base::coding::Value encodeValue(const PlaybackDiagnosticOverlay& overlay) {
    base::coding::KeyedWriter w;
    overlayFields(w, overlay);
    return w.finish();
}

bool decodeValue(const base::coding::Value& value, PlaybackDiagnosticOverlay& overlay,
                 base::coding::Decoder& d) {
    base::coding::KeyedReader r(value, d);
    PlaybackDiagnosticOverlay decoded;
    overlayFields(r, decoded);
    if (!r.ok()) {
        return false;
    }
    overlay = decoded;
    return true;
}

base::coding::Value encodeValue(const PlaybackDefaults& defaults) {
    base::coding::KeyedWriter w;
    defaultsFields(w, defaults);
    return w.finish();
}

bool decodeValue(const base::coding::Value& value, PlaybackDefaults& defaults,
                 base::coding::Decoder& d) {
    base::coding::KeyedReader r(value, d);
    PlaybackDefaults decoded;
    defaultsFields(r, decoded);
    if (!r.ok()) {
        return false;
    }
    defaults = decoded;
    return true;
}

}  // namespace tolvane::state
