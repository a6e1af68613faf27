#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "media/audio/AudioSource.h"
#include "media/player/Timebase.h"

namespace tolvane::media {

class ItemPipeline;

// The sound of one player. The main thread publishes what plays (current and next item, their
// timebases, rate, volume); the audio thread reads the samples due at the item time of the
// host time at which they will be heard, carries straight on into the next item at the sample
// where the current one ends, and absorbs small timing drift by resampling slightly.
class PlayerAudio final : public audio::AudioSource {
  public:
    struct Entry {
        std::shared_ptr<ItemPipeline> pipeline;
        Timebase timebase;
        int64_t endSample = INT64_MAX;  // item length in samples
        const void* id = nullptr;
    };
    struct Snapshot {
        Entry current;
        Entry next;
        bool advances = false;
        float rate = 0;
        float volume = 1;
        // Changes at every seek and item switch the main thread makes: the sound jumps too.
        uint64_t epoch = 0;
    };

    void publish(Snapshot snapshot);
    void render(float* out, int frames, double hostTime) override;

    // Largest drift corrected by resampling; beyond it the read position jumps.
    static constexpr double kMaxDrift = 0.04;
    // Volume changes reach their target over this many seconds.
    static constexpr double kVolumeRamp = 0.005;

  private:
    // Copies n frames of the playing item from pos, continuing into the next item.
    void read(int64_t pos, float* dst, int n);
    // Rates other than 1 keep their pitch: overlapping windowed grains are read at the
    // original speed from positions that advance at the rate, each shifted slightly to where
    // it best continues the waveform of the previous one.
    void stretch(float* out, int frames, double step);
    void silence(float* out, int frames);

    std::mutex mutex_;
    Snapshot snapshot_;
    const void* playing_ = nullptr;
    double readPos_ = 0;  // samples into the playing item
    bool resync_ = true;
    uint64_t epoch_ = 0;
    float gain_ = 0;
    std::vector<float> input_;

    // Grain length and hop of the stretcher (about 21 and 11 ms).
    static constexpr int kGrain = 1024;
    static constexpr int kHop = kGrain / 2;
    // How far a grain may move from its nominal place to line up with the previous one.
    static constexpr int kSearch = 128;
    bool stretching_ = false;
    std::vector<float> window_;
    std::vector<float> grain_;
    std::vector<float> reference_;  // the previous grain's natural continuation, unwindowed
    std::vector<float> tail_;       // second half of the previous grain, windowed
    std::vector<float> pending_;    // one hop of finished output
    int pendingRead_ = 0;
};

}  // namespace tolvane::media
