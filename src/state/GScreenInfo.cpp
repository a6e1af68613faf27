/*
 * Encodes and decodes one output's reported state as a keyed value. One field lambda names each
 * member with its key, and encodeKeyed and decodeKeyed both call it with their own visitor, so
 * reading and writing always cover the same members under the same keys.
 */
#include "state/GScreenInfo.h"

namespace tolvane::state {

namespace {
// A GScreenInfo member left out of this list is neither written nor read, so a new member needs
// its line here to travel.
constexpr auto screenInfoFields = [](auto& c, auto& r) {
    c("number", r.number);
    c("local", r.local);
    c("name", r.name);
    c("gamma", r.gamma);
    c("mute", r.mute);
    c("content", r.content);
    c("fillMode", r.fillMode);
    c("trackID", r.trackID);
    c("slideNumber", r.slideNumber);
    c("seek", r.seek);
    c("playing", r.playing);
    c("refreshRate", r.refreshRate);
    c("size", r.size);
    c("seqclock", r.seqclock);
    c("seqrealm", r.seqrealm);
    c("profile", r.profile);
    c("version", r.version);
    c("build", r.build);
    c("renderStack", r.renderStack);
    c("capabilities", r.capabilities);
    c("availableModes", r.availableModes);
    c("displayMode", r.displayMode);
    c("screenBrightness", r.screenBrightness);
    c("battery", r.battery);
    c("temp", r.temp);
    c("vinputs", r.vinputs);
    c("isLoading", r.isLoading);
    c("loadFailures", r.loadFailures);
};
}  // namespace

base::coding::Value encodeValue(const GScreenInfo& info) {
    return base::coding::encodeKeyed(info, screenInfoFields);
}

bool decodeValue(const base::coding::Value& value, GScreenInfo& info, base::coding::Decoder& d) {
    return base::coding::decodeKeyed(value, info, d, screenInfoFields);
}

}  // namespace tolvane::state
