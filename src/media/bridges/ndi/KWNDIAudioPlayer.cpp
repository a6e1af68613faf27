/*
 * Feeds one reception's sound into the mixer. make registers the player as a mixer source, and
 * each render call from the mixer pulls fixed chunks from the frame synchroniser into a pending
 * buffer of interleaved stereo floats until enough is queued, then copies them out scaled by the
 * volume. tearDown takes the player out of the mixer only once, and the destructor calls it as
 * well. A malformed chunk still counts as a full chunk of silence, and only the first one is
 * logged.
 */
#include "media/bridges/ndi/KWNDIAudioPlayer.h"

#include <algorithm>

#include "base/Log.h"
#include "media/bridges/ndi/NdiFrameCheck.h"

namespace tolvane::media::ndi {

std::unique_ptr<KWNDIAudioPlayer> KWNDIAudioPlayer::make(FrameSync* frameSync,
                                                         audio::AudioMixer* mixer) {
    if (!frameSync || !mixer)
        return nullptr;
    auto player = std::make_unique<KWNDIAudioPlayer>(frameSync, mixer);
    mixer->addSource(player.get());
    return player;
}

KWNDIAudioPlayer::KWNDIAudioPlayer(FrameSync* frameSync, audio::AudioMixer* mixer)
    : _ndi_framesync(frameSync), mixer_(mixer) {}

KWNDIAudioPlayer::~KWNDIAudioPlayer() {
    tearDown();
}

void KWNDIAudioPlayer::tearDown() {
    if (!mixer_)
        return;
    mixer_->removeSource(this);
    mixer_ = nullptr;
}

void KWNDIAudioPlayer::pullChunk() {
    AudioFrame frame = _ndi_framesync->captureAudio(audio::kSampleRate, kChannels, kChunkSamples);
    const std::size_t base = pending_.size();
    // The room for the chunk is zero-filled before the frame is checked, so a rejected frame still
    // adds a full chunk of silence and the loop in render keeps making progress.
    pending_.resize(base + static_cast<std::size_t>(kChunkSamples) * kChannels, 0.0f);
    if (auto problem = audioFrameProblem(frame, kChannels, kChunkSamples)) {
        if (!reportedBadAudio_) {
            reportedBadAudio_ = true;
            base::trace("NDI audio dropped: " + *problem);
        }
    } else {
        // The stride is counted in floats here; audioFrameProblem has already required whole
        // floats, so 6400 bytes becomes 1600 floats.
        const int stride = frame.channelStrideBytes / static_cast<int>(sizeof(float));
        for (int c = 0; c < kChannels; ++c) {
            // Planar in, interleaved out: sample i of channel c lands at base + i * 2 + c.
            const float* in = frame.data + static_cast<std::size_t>(c) * stride;
            for (int i = 0; i < kChunkSamples; ++i)
                pending_[base + static_cast<std::size_t>(i) * kChannels + c] = in[i];
        }
    }
    // The frame goes back to the synchroniser whether it was copied or rejected.
    _ndi_framesync->freeAudio(frame);
}

void KWNDIAudioPlayer::render(float* out, int frames, double) {
    const std::size_t wanted = static_cast<std::size_t>(frames) * kChannels;
    // Example: 512 frames want 1024 floats; one pull adds 3200, so a single pull suffices and 2176
    // stay pending for later calls.
    while (pending_.size() - pendingStart_ < wanted)
        pullChunk();
    const float gain = volume_.load();
    const float* in = pending_.data() + pendingStart_;
    std::transform(in, in + wanted, out, [gain](float s) { return s * gain; });
    pendingStart_ += wanted;
    // Clearing when everything has been played, or erasing the played front once it is more than
    // half the vector, keeps the buffer from growing without bound.
    if (pendingStart_ == pending_.size()) {
        pending_.clear();
        pendingStart_ = 0;
    } else if (pendingStart_ > pending_.size() / 2) {
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(pendingStart_));
        pendingStart_ = 0;
    }
}

}  // namespace tolvane::media::ndi
