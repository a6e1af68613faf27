/*
 * Plays one player's sound on the audio thread from what the main thread last published. publish
 * swaps a new Snapshot in under mutex_, and render takes the same lock for a whole buffer. render
 * places readPos_ from the current item's timebase and absorbs small drift by scaling the step. At
 * rate 1 it copies or linearly interpolates samples; other positive rates go through stretch's
 * overlapping grains. read fetches samples for both paths and crosses into the next item at the
 * current one's endSample. The cursor and stretcher state change only in render and the private
 * helpers it calls.
 */
#include "media/player/PlayerAudio.h"

#include <algorithm>
#include <cmath>

#include "media/player/ItemPipeline.h"

namespace tolvane::media {
namespace {
constexpr int kChannels = audio::kChannels;
constexpr double kRate = audio::kSampleRate;
// Within this drift no correction is made, so a steady clock plays samples bit-exact.
constexpr double kDeadBand = 0.002;
// Strongest correction: 0.5 % faster or slower, well below audible pitch change.
constexpr double kMaxCorrection = 0.005;
}  // namespace

// Moving the old snapshot into a local means it is destroyed when this function returns, after the
// lock_guard's scope has closed, so dropping its pipelines never happens while mutex_ is held.
void PlayerAudio::publish(Snapshot snapshot) {
    Snapshot previous;
    {
        std::lock_guard lock(mutex_);
        previous = std::move(snapshot_);
        snapshot_ = std::move(snapshot);
    }
    // A pipeline released here stops its decode thread; the audio thread must not wait for it.
}

// Besides writing zeros, this resets the player's state: the next sounding render places readPos_
// from the clock, the stretcher starts from an empty tail, and gain_ at 0 ramps the sound back in
// rather than letting it start at full volume.
void PlayerAudio::silence(float* out, int frames) {
    std::fill(out, out + static_cast<size_t>(frames) * kChannels, 0.0f);
    resync_ = true;
    stretching_ = false;
    gain_ = 0;
}

// Each hop of kHop output frames is the windowed second half of the previous grain plus the
// windowed first half of a new one. Grains are taken at readPos_, which moves step*kHop per hop,
// so the speed follows the step while the pitch stays.
void PlayerAudio::stretch(float* out, int frames, double step) {
    // On entry to the stretcher, tail_ is all zeros so the first hop fades in. pendingRead_ at
    // kHop forces a grain to be built at once, and with reference_ empty that grain skips the
    // search.
    if (!stretching_) {
        stretching_ = true;
        tail_.assign(static_cast<size_t>(kHop) * kChannels, 0.0f);
        pending_.assign(static_cast<size_t>(kHop) * kChannels, 0.0f);
        pendingRead_ = kHop;
        reference_.clear();
    }
    grain_.resize(static_cast<size_t>(kGrain) * kChannels);
    window_.resize(static_cast<size_t>(kGrain + 2 * kSearch) * kChannels);
    for (int i = 0; i < frames;) {
        if (pendingRead_ == kHop) {
            const auto nominal = static_cast<int64_t>(std::floor(readPos_));
            // The window starts kSearch frames before the nominal place, clamped at 0: nominal
            // 1000 reads frames 872 to 2151, that is kGrain + 2*kSearch frames.
            const int64_t first = std::max<int64_t>(0, nominal - kSearch);
            read(first, window_.data(), kGrain + 2 * kSearch);
            // Without a reference, the grain stays at its nominal place: offset kSearch, or less
            // where the window was clamped at the item's start.
            int best = static_cast<int>(nominal - first);
            if (!reference_.empty()) {
                double bestScore = -1e300;
                // The score is a cross-correlation of the left-plus-right sum with the previous
                // grain's continuation, taken over the first hop and only on every second frame.
                // Because the comparison is strict, a tie keeps the earliest offset.
                for (int offset = 0; offset <= 2 * kSearch; ++offset) {
                    double score = 0;
                    for (int n = 0; n < kHop; n += 2) {
                        const size_t r = static_cast<size_t>(n) * kChannels;
                        const size_t w = static_cast<size_t>(offset + n) * kChannels;
                        score +=
                            (reference_[r] + reference_[r + 1]) * (window_[w] + window_[w + 1]);
                    }
                    if (score > bestScore) {
                        bestScore = score;
                        best = offset;
                    }
                }
            }
            std::copy_n(window_.begin() + static_cast<std::ptrdiff_t>(best) * kChannels,
                        grain_.size(), grain_.begin());
            // Saved before windowing: the next grain is lined up against this unwindowed second
            // half.
            reference_.assign(grain_.begin() + static_cast<std::ptrdiff_t>(kHop) * kChannels,
                              grain_.end());
            for (int n = 0; n < kGrain; ++n) {
                // Periodic Hann: two windows half a grain apart sum to exactly one.
                const auto w = static_cast<float>(0.5 - 0.5 * std::cos(2 * M_PI * n / kGrain));
                for (int c = 0; c < kChannels; ++c) {
                    grain_[static_cast<size_t>(n) * kChannels + c] *= w;
                }
            }
            // pending_ holds kHop frames, so index k walks the first half of the grain and
            // pending_.size() + k walks the second half.
            for (size_t k = 0; k < pending_.size(); ++k) {
                pending_[k] = tail_[k] + grain_[k];
                tail_[k] = grain_[pending_.size() + k];
            }
            pendingRead_ = 0;
            // The read position moves step*kHop per kHop frames of output: at step 1.5 each
            // 512-frame hop moves 768 input frames on.
            readPos_ += step * kHop;
        }
        // A call may end partway through a hop; pendingRead_ carries the remainder into the next
        // call.
        const int n = std::min(frames - i, kHop - pendingRead_);
        std::copy_n(pending_.begin() + static_cast<std::ptrdiff_t>(pendingRead_) * kChannels,
                    static_cast<size_t>(n) * kChannels, out + static_cast<size_t>(i) * kChannels);
        pendingRead_ += n;
        i += n;
    }
}

// This is called only from render and stretch, so it runs under mutex_. The item read is the next
// one once playing_ names it, otherwise the current one.
void PlayerAudio::read(int64_t pos, float* dst, int n) {
    const Snapshot& s = snapshot_;
    const Entry& playing = playing_ == s.next.id && s.next.pipeline ? s.next : s.current;
    if (!playing.pipeline) {
        std::fill(dst, dst + static_cast<size_t>(n) * kChannels, 0.0f);
        return;
    }
    int first = n;
    const bool continues = &playing == &s.current && s.advances && s.next.pipeline;
    // With endSample 48000, pos 47900 and n 256, first is 100: those frames come from the current
    // item and the other 156 from the next one, starting at its sample 0. If pos is already 48100,
    // first is 0 and the next item is read from sample 100.
    if (continues && pos + n > playing.endSample) {
        first = static_cast<int>(std::clamp<int64_t>(playing.endSample - pos, 0, n));
    }
    if (first > 0) {
        playing.pipeline->readAudio(pos, dst, first);
    }
    if (first < n) {
        s.next.pipeline->readAudio(std::max<int64_t>(0, pos + first - playing.endSample),
                                   dst + static_cast<size_t>(first) * kChannels, n - first);
    }
}

void PlayerAudio::render(float* out, int frames, double hostTime) {
    std::lock_guard lock(mutex_);
    const Snapshot& s = snapshot_;
    // A rate of zero or below, paused or backward, is heard as silence.
    if (!s.current.pipeline || s.rate <= 0) {
        silence(out, frames);
        return;
    }

    // Where the clock says we should be, in the playing item.
    const double expectedCurrent = s.current.timebase.rawTimeAt(hostTime) * kRate;
    const bool inNext = s.advances && s.next.pipeline &&
                        expectedCurrent >= static_cast<double>(s.current.endSample);
    if (s.epoch != epoch_) {
        epoch_ = s.epoch;
        resync_ = true;
    }
    // playing_ names neither entry once the item it played has left both slots.
    if (playing_ != s.current.id && playing_ != s.next.id) {
        resync_ = true;
    }
    if (resync_) {
        playing_ = inNext ? s.next.id : s.current.id;
    }
    // Once the next item plays, positions are counted from its start: with endSample 480000, an
    // expectedCurrent of 480480 means sample 480 of the next item.
    const double expected = playing_ == s.current.id
                                ? expectedCurrent
                                : expectedCurrent - static_cast<double>(s.current.endSample);
    const double drift = (expected - readPos_) / kRate;
    // The stretcher moves its read position a hop at a time: allow for that.
    const double maxDrift = std::max(kMaxDrift, 2.0 * std::abs(s.rate) * kHop / kRate);
    if (resync_ || std::abs(drift) > maxDrift) {
        readPos_ = std::max(0.0, std::round(expected));
        resync_ = false;
        stretching_ = false;
    }

    double step = s.rate;
    // A drift of 0.006 s scales the step by 1.003; drift of 0.01 s or more is capped at 1.005.
    // Inside the dead band at rate 1, readPos_ is rounded so the next call can take the direct
    // copy.
    if (std::abs(drift) > kDeadBand && std::abs(drift) <= maxDrift) {
        step *= 1.0 + std::clamp(drift / 2.0, -kMaxCorrection, kMaxCorrection);
    } else if (step == 1.0) {
        readPos_ = std::round(readPos_);
    }

    if (s.rate != 1.0f) {
        stretch(out, frames, step);
    } else {
        stretching_ = false;
        const auto base = static_cast<int64_t>(std::floor(readPos_));
        if (step == 1.0 && static_cast<double>(base) == readPos_) {
            read(base, out, frames);
        } else {
            // Linear interpolation over the stretch of input the step covers.
            const double frac0 = readPos_ - static_cast<double>(base);
            // Two extra frames keep j + 1 in range. With frac0 0.3, step 1.003 and 512 frames,
            // needed is ceil(513.836) + 2 = 516, while the last j is 512.
            const int needed = static_cast<int>(std::ceil(frac0 + step * frames)) + 2;
            input_.resize(static_cast<size_t>(needed) * kChannels);
            read(base, input_.data(), needed);
            for (int i = 0; i < frames; ++i) {
                const double x = frac0 + step * i;
                const auto j = static_cast<size_t>(x);
                const auto f = static_cast<float>(x - static_cast<double>(j));
                for (int c = 0; c < kChannels; ++c) {
                    const float a = input_[j * kChannels + c];
                    const float b = input_[(j + 1) * kChannels + c];
                    out[static_cast<size_t>(i) * kChannels + c] = a + (b - a) * f;
                }
            }
        }
        readPos_ += step * frames;
    }
    // After the stretcher or the copy has moved readPos_ past the current item's end, the cursor
    // carries on in the next item at the same offset past the boundary.
    if (playing_ == s.current.id && s.advances && s.next.pipeline &&
        readPos_ >= static_cast<double>(s.current.endSample)) {
        readPos_ -= static_cast<double>(s.current.endSample);
        playing_ = s.next.id;
    }

    // Volume, ramped so a change never clicks.
    const float target = std::clamp(s.volume, 0.0f, 1.0f);
    // Gain moves by at most delta per frame, so going from 0 to 1 takes kVolumeRamp seconds and a
    // smaller change takes proportionally less.
    const float delta = static_cast<float>(1.0 / (kVolumeRamp * kRate));
    for (int i = 0; i < frames; ++i) {
        if (gain_ < target) {
            gain_ = std::min(target, gain_ + delta);
        } else if (gain_ > target) {
            gain_ = std::max(target, gain_ - delta);
        }
        for (int c = 0; c < kChannels; ++c) {
            out[static_cast<size_t>(i) * kChannels + c] *= gain_;
        }
    }
}

}  // namespace tolvane::media
