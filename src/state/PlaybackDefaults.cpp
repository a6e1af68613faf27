/*
 * Reads the diagnostic overlay switches from user defaults and converts the overlay and the
 * playback defaults to and from keyed coded values. Each type's key list lives in one field lambda
 * that both its encodeValue and its decodeValue hand to the keyed coders, so both directions use
 * the same keys.
 */
#include "state/PlaybackDefaults.h"

#include "base/UserDefaults.h"

namespace tolvane::state {

namespace {

// Called with a callback c and a record r, passing each key with its member in order; being
// generic, it takes const and non-const records, so one list serves encoding and decoding, and
// renaming a key changes the stored format.
constexpr auto overlayFields = [](auto& c, auto& r) {
    c("playbackState", r.playbackState);
    c("timeCode", r.timeCode);
    c("currentTrack", r.currentTrack);
    c("currentSlide", r.currentSlide);
    c("nextSlideInQueue", r.nextSlideInQueue);
    c("vsyncRefresh", r.vsyncRefresh);
    c("layoutBoxes", r.layoutBoxes);
};

constexpr auto defaultsFields = [](auto& c, auto& r) {
    c("timeout", r.timeout);
    c("retry", r.retry);
    c("ndiReconnect", r.ndiReconnect);
    c("diagnosticOverlay", r.diagnosticOverlay);
};

}  // namespace

std::optional<PlaybackDiagnosticOverlay> PlaybackDiagnosticOverlay::fromUserDefaults(
    const base::UserDefaults& defaults) {
    // With the master switch off the result is none; with it on, each of the seven fields gets a
    // value, so none is left absent.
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
    return base::coding::encodeKeyed(overlay, overlayFields);
}

bool decodeValue(const base::coding::Value& value, PlaybackDiagnosticOverlay& overlay,
                 base::coding::Decoder& d) {
    return base::coding::decodeKeyed(value, overlay, d, overlayFields);
}

base::coding::Value encodeValue(const PlaybackDefaults& defaults) {
    return base::coding::encodeKeyed(defaults, defaultsFields);
}

bool decodeValue(const base::coding::Value& value, PlaybackDefaults& defaults,
                 base::coding::Decoder& d) {
    return base::coding::decodeKeyed(value, defaults, d, defaultsFields);
}

}  // namespace tolvane::state
