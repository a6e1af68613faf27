/*
 * Keeps the render call-back from start() and, on each pull(), fills a zeroed stereo block through
 * it, stamped with the clock's time plus the fixed latency.
 */
#include "media/audio/NullAudioBackend.h"

#include "media/audio/AudioSource.h"

namespace tolvane::media::audio {

bool NullAudioBackend::start(Render render) {
    render_ = std::move(render);
    return true;
}

void NullAudioBackend::stop() {
    render_ = nullptr;
}

std::vector<float> NullAudioBackend::pull(int frames) {
    std::vector<float> out(static_cast<size_t>(frames) * kChannels, 0.0f);
    if (render_) {
        render_(out.data(), frames, clock_.now() + latency_);
    }
    return out;
}

}  // namespace tolvane::media::audio
