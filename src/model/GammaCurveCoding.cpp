/*
 * Codes a colour curve as one flat unkeyed list: the blending mode, then three points for each
 * channel in master, red, green, blue order. channels() gives that order to both the encoder and
 * the decoder. Decoding fills a local curve and copies it to out only once all twelve points have
 * been read, so a failed decode leaves out untouched. A single channel also has a keyed form.
 */
#include "model/GammaCurveCoding.h"

#include <array>
#include <limits>

namespace tolvane::model {

namespace {

using base::coding::Array;
using base::coding::Decoder;
using base::coding::Value;

// This order fixes where each channel's points sit in the coded list, and both overloads must keep
// it.
std::array<GammaValues*, 4> channels(GammaCurve& c) {
    return {&c.master, &c.red, &c.green, &c.blue};
}
std::array<const GammaValues*, 4> channels(const GammaCurve& c) {
    return {&c.master, &c.red, &c.green, &c.blue};
}

constexpr auto valuesFields = [](auto& c, auto& r) {
    c("black", r.black);
    c("middle", r.middle);
    c("white", r.white);
};

}  // namespace

Value encodeValue(const GammaCurve& curve) {
    Array a;
    a.push_back(base::coding::encode(curve.blendingMode));
    for (const GammaValues* ch : channels(curve)) {
        a.push_back(base::coding::encode(ch->black));
        a.push_back(base::coding::encode(ch->middle));
        a.push_back(base::coding::encode(ch->white));
    }
    return Value::array(std::move(a));
}

bool decodeValue(const Value& v, GammaCurve& out, Decoder& d) {
    base::coding::UnkeyedReader list(v, d);
    if (!list.ok()) {
        return false;
    }
    // Built apart from out, so a list that ends early never leaves a half-read curve behind.
    GammaCurve curve;
    curve.blendingMode = GammaBlendingMode::relative;
    if (const Value* first = list.peek()) {
        // Only an element that reads as an integer is the mode; anything else stays in place
        // for the first point.
        Decoder probe;
        std::int64_t raw = 0;
        if (base::coding::readInteger(*first, std::numeric_limits<std::int64_t>::min(),
                                      std::numeric_limits<std::int64_t>::max(), raw, probe)) {
            curve.blendingMode = caseOrDefault<GammaBlendingMode>(raw);
            list.skip();
        }
    }
    for (GammaValues* ch : channels(curve)) {
        if (!list.next(ch->black) || !list.next(ch->middle) || !list.next(ch->white)) {
            return false;
        }
        // Points out of range are clamped, not rejected: a master black of 1.4 reads as 1.0, and a
        // middle of 0.2 reads as 0.5.
        ch->black = kGammaBlackRange.clamp(ch->black);
        ch->middle = kGammaMiddleRange.clamp(ch->middle);
        ch->white = kGammaWhiteRange.clamp(ch->white);
    }
    out = curve;
    return true;
}

Value encodeValue(const GammaValues& values) {
    return base::coding::encodeKeyed(values, valuesFields);
}

bool decodeValue(const Value& v, GammaValues& out, Decoder& d) {
    return base::coding::decodeKeyed(v, out, d, valuesFields);
}

}  // namespace tolvane::model
