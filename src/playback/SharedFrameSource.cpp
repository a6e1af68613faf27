/*
 * Lets several layers show one live source. Each wrapper takes the base's frames but remembers the
 * last refresh it took one in. The volumes asked for by all wrappers are merged, so the base plays
 * at the loudest.
 */
#include "playback/SharedFrameSource.h"

#include <algorithm>

namespace tolvane::playback {

void SharedFrameSource::setAudioUser(const void* wrapper, float volume) {
    // The loudest volume is rescanned over every entry. With wrappers at 0.3 and 0.8 the base
    // plays 0.8; when the 0.8 one drops to 0, it falls back to 0.3.
    audioUsers_[wrapper] = std::max(volume, 0.0f);
    float loudest = 0;
    for (const auto& [user, v] : audioUsers_) {
        loudest = std::max(loudest, v);
    }
    base_->setVolume(loudest);
}

FrameSourceSharedWrapper::FrameSourceSharedWrapper(std::shared_ptr<SharedFrameSource> shared,
                                                   const base::Clock& clock)
    : FrameSource(clock), shared_(std::move(shared)) {}

std::optional<Frame> FrameSourceSharedWrapper::aquireNextFrame(double hostTime) {
    FrameSource& base = *shared_->base();
    // When the base has no new frame, a wrapper whose time lags the shared one catches up and
    // takes the base's current frame once.
    if (base.acquireFrame(hostTime)) {
        shared_->lastHostTime = hostTime;
        lastHostTime_ = hostTime;
    } else if (shared_->lastHostTime == lastHostTime_) {
        // Nothing the base made since this wrapper last took a frame (or ever).
        return std::nullopt;
    } else {
        lastHostTime_ = shared_->lastHostTime;
    }
    currentTime_ = base.currentTime();
    return base.currentFrame;
}

void FrameSourceSharedWrapper::setVolume(float volume) {
    const float previous = FrameSource::volume();
    FrameSource::setVolume(volume);
    if (volume != previous) {
        shared_->setAudioUser(this, volume);
    }
}

}  // namespace tolvane::playback
