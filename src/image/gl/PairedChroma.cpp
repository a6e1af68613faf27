/*
 * Decides whether a Y'CbCr frame's Cb and Cr can be sampled together from one two-channel texture,
 * judging only by its colour model, component placement and plane layout.
 */
#include "image/gl/PairedChroma.h"

namespace tolvane::image::gl {

bool pairsChromaPlanes(const VideoFrame& f) {
    const VideoComponent& cb = f.components[1];
    const VideoComponent& cr = f.components[2];
    // Components 1 and 2 must each sit alone, at channel 0, on distinct chroma planes.
    if (f.model != VideoColourModel::ycbcr || !cb.present() || !cr.present() ||
        cb.plane == cr.plane || cb.channel != 0 || cr.channel != 0 || !f.isChromaPlane(cb.plane) ||
        !f.isChromaPlane(cr.plane)) {
        return false;
    }
    const VideoPlane& b = f.planes[cb.plane];
    const VideoPlane& r = f.planes[cr.plane];
    return b.channels == 1 && r.channels == 1 && b.bytesPerChannel == r.bytesPerChannel;
}

}  // namespace tolvane::image::gl
