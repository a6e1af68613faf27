#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "media/audio/AudioMixer.h"
#include "media/audio/NullAudioBackend.h"
#include "media/player/MediaDecoder.h"
#include "media/player/PlayerHarness.h"

namespace tolvane::media {
namespace {

constexpr double kLatency = 0.05;
constexpr int kBlock = 480;  // 10 ms

// Every sample of a clip's sound, as the mixer format.
std::vector<float> clipSamples(const std::string& path) {
    auto result = MediaDecoder::open({ItemSource::Kind::file, path}, {});
    auto& decoder = *std::get<std::unique_ptr<MediaDecoder>>(result);
    std::vector<float> samples;
    for (;;) {
        const auto event = decoder.next();
        if (event == MediaDecoder::Event::audio) {
            const auto chunk = decoder.takeAudio();
            samples.insert(samples.end(), chunk.samples.begin(), chunk.samples.end());
        } else if (event != MediaDecoder::Event::video) {
            return samples;
        }
    }
}

struct AudioHarness {
    AudioHarness() : sink(player.clock, kLatency) {
        sink.start(
            [this](float* out, int frames, double host) { mixer.render(out, frames, host); });
    }
    // Plays from host time `start` (the player's anchor) for `blocks` blocks: the device pulls
    // each block kLatency before it is heard, while the main thread keeps updating the player.
    std::vector<float> record(double start, int blocks) {
        std::vector<float> heard;
        for (int i = 0; i < blocks; ++i) {
            const double now = start - kLatency + i * kBlock / 48000.0;
            player.clock.set(now);
            player.player.update(now);
            const auto block = sink.pull(kBlock);
            heard.insert(heard.end(), block.begin(), block.end());
        }
        return heard;
    }

    audio::AudioMixer mixer;
    testing::PlayerHarness player{&mixer};
    audio::NullAudioBackend sink;
};

// After the fade-in of a start, the sound equals the reference from `offset` on.
void expectSound(const std::vector<float>& heard, const std::vector<float>& reference,
                 size_t offset, float gain) {
    const size_t skip = 2 * kBlock;  // past the start ramp
    ASSERT_LE(heard.size(), reference.size() - offset);
    for (size_t i = skip; i < heard.size(); ++i) {
        ASSERT_FLOAT_EQ(heard[i], gain * reference[offset + i]) << "sample " << i / 2;
    }
}

TEST(PlayerAudio, ContinuesSampleExactAcrossTheItemBoundary) {
    AudioHarness a;
    a.player.append(testing::counterClip1s());
    a.player.append(testing::counterClip1s());
    a.player.player.setRate(1);  // anchored at 100
    const auto heard = a.record(100.0, 190);
    auto twice = clipSamples(testing::counterClip1s());
    ASSERT_EQ(twice.size(), 96000u);
    twice.insert(twice.end(), twice.begin(), twice.end());
    expectSound(heard, twice, 0, 1.0f);
    EXPECT_EQ(a.player.player.items().size(), 1u);
}

// Opus in WebM starts its sound a little before the first picture and its container length
// covers its last packet: a loop of it must still repeat every sample exactly once.
TEST(PlayerAudio, OpusLoopsAreSampleContinuous) {
    AudioHarness a;
    for (int i = 0; i < 3; ++i) {
        a.player.append(testing::opusWebmClip());
    }
    EXPECT_DOUBLE_EQ(a.player.player.currentItem()->duration(), 1.0);
    a.player.player.setRate(1);
    const auto heard = a.record(100.0, 290);
    auto reference = clipSamples(testing::opusWebmClip());
    ASSERT_EQ(reference.size(), 96000u);
    const auto once = reference;
    for (int i = 0; i < 2; ++i) {
        reference.insert(reference.end(), once.begin(), once.end());
    }
    expectSound(heard, reference, 0, 1.0f);
}

TEST(PlayerAudio, SilentWhenPausedOrReversed) {
    for (const float rate : {0.0f, -1.0f, -0.5f}) {
        AudioHarness a;
        a.player.append(testing::counterClip3s());
        a.player.player.seek(1.5, 0, 0);
        a.player.player.setRate(rate);
        const auto heard = a.record(100.0, 30);
        for (const float sample : heard) {
            ASSERT_EQ(sample, 0.0f) << rate;
        }
    }
}

TEST(PlayerAudio, AMediumWithoutSoundIsSilentAndStillPlays) {
    AudioHarness a;
    a.player.append(testing::pqClip());
    a.player.player.setRate(1);
    for (const float sample : a.record(100.0, 10)) {
        ASSERT_EQ(sample, 0.0f);
    }
    VideoOutput& output = *a.player.player.currentItem()->outputs().front();
    EXPECT_TRUE(output.hasNewFrameForItemTime(0.1));
}

TEST(PlayerAudio, VolumeScalesAndRampsOnChange) {
    AudioHarness a;
    a.player.append(testing::counterClip1s());
    a.player.player.setVolume(0.25f);
    a.player.player.setRate(1);
    const auto reference = clipSamples(testing::counterClip1s());
    const auto quiet = a.record(100.0, 20);
    expectSound(quiet, reference, 0, 0.25f);

    // A change reaches its target over 5 ms, never in one step.
    a.player.player.setVolume(1.0f);
    a.player.clock.set(100.0 + 20 * kBlock / 48000.0 - kLatency);
    const auto block = a.sink.pull(kBlock);
    const size_t at = 20 * kBlock * 2;
    EXPECT_GT(std::abs(block[2 * 120]), 0.25f * std::abs(reference[at + 2 * 120]));
    EXPECT_LT(std::abs(block[2 * 120]), std::abs(reference[at + 2 * 120]));
    EXPECT_FLOAT_EQ(block[2 * 300], reference[at + 2 * 300]);
}

TEST(PlayerAudio, SeekJumpsTheSoundAtOnce) {
    AudioHarness a;
    a.player.append(testing::counterClip3s());
    a.player.player.setRate(1);
    a.record(100.0, 10);
    // Seek while playing: the sound restarts at the target with the next block.
    a.player.clock.set(100.1 - kLatency);
    a.player.player.seek(2.0, 0, 0);
    const auto reference = clipSamples(testing::counterClip3s());
    const auto heard = a.record(100.1, 10);
    // The first block is heard kLatency after the seek's anchor: item time 2.0 + kLatency.
    // (The tone repeats every 100 samples, so this checks the phase after the jump.)
    const size_t offset = static_cast<size_t>(std::llround((2.0 + kLatency) * 48000)) * 2;
    for (size_t i = 2 * kBlock; i < heard.size(); ++i) {
        ASSERT_FLOAT_EQ(heard[i], reference[offset + i]) << i / 2;
    }
}

// A device whose clock runs 0.4 % fast against the host clock: the sound follows the host
// clock by resampling slightly, without ever jumping (a jump would break the sine's
// smoothness), for longer than the drift would take to exceed the jump threshold.
TEST(PlayerAudio, AbsorbsClockDriftWithoutJumps) {
    AudioHarness a;
    a.player.append(testing::counterClip12s());
    a.player.player.setRate(1);
    std::vector<float> heard;
    double now = 100.0 - kLatency;
    for (int i = 0; i < 1150; ++i) {
        a.player.clock.set(now);
        const auto block = a.sink.pull(kBlock);
        heard.insert(heard.end(), block.begin(), block.end());
        now += kBlock / 48000.0 / 1.004;
    }
    // Largest step of a 480 Hz sine of amplitude 1/8 between two samples, with some room.
    const float limit = 0.125f * 2 * static_cast<float>(M_PI) * 480 / 48000 * 1.05f;
    float largest = 0;
    for (size_t i = 2 * 2 * kBlock; i < heard.size(); i += 2) {
        largest = std::max(largest, std::abs(heard[i] - heard[i - 2]));
    }
    EXPECT_LT(largest, limit);
}

// Rates other than 1 change the speed, not the pitch: the 480 Hz tone stays at 480 Hz.
TEST(PlayerAudio, OtherRatesKeepThePitch) {
    for (const float rate : {2.0f, 0.5f, 1.5f}) {
        AudioHarness a;
        a.player.append(testing::counterClip3s());
        a.player.player.setRate(rate);
        const auto heard = a.record(100.0, 50);
        int crossings = 0;
        float peak = 0;
        const size_t from = 2 * 2 * kBlock;
        for (size_t i = from + 2; i < heard.size(); i += 2) {
            crossings += (heard[i - 2] < 0) != (heard[i] < 0) ? 1 : 0;
            peak = std::max(peak, std::abs(heard[i]));
        }
        const double seconds = static_cast<double>(heard.size() - from) / 2 / 48000;
        EXPECT_NEAR(crossings / 2.0 / seconds, 480.0, 480.0 * 0.03) << rate;
        EXPECT_GT(peak, 0.05f) << rate;
    }
}

}  // namespace
}  // namespace tolvane::media

namespace tolvane::media {
namespace {

// The sound device runs only while the mixer hears something: a player counts while it plays
// forward, not muted, a medium that has sound or may have (not yet opened).
TEST(PlayerAudio, TheMixerHearsAPlayerOnlyWhileItPlaysSound) {
    struct Case {
        const char* what;
        std::string clip;
        float rate;
        float volume;
        bool heard;
    };
    const std::vector<Case> cases = {
        {"playing a clip with sound", testing::counterClip3s(), 1, 1, true},
        {"playing it faster", testing::counterClip3s(), 2, 1, true},
        {"paused", testing::counterClip3s(), 0, 1, false},
        {"reversed", testing::counterClip3s(), -1, 1, false},
        {"muted", testing::counterClip3s(), 1, 0, false},
        {"playing a clip without sound", testing::pqClip(), 1, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AudioHarness a;
        EXPECT_FALSE(a.mixer.isAudible()) << "before anything plays";
        a.player.append(c.clip);
        a.player.player.setVolume(c.volume);
        a.player.player.setRate(c.rate);
        a.record(100.0, 4);
        EXPECT_EQ(a.mixer.isAudible(), c.heard);
        a.player.player.setRate(0);
        EXPECT_FALSE(a.mixer.isAudible()) << "after it stopped";
    }
}

TEST(PlayerAudio, TheMixerTellsOfEachChangeBetweenSoundAndNone) {
    audio::AudioMixer mixer;
    std::vector<bool> told;
    mixer.setActivityHandler([&](bool audible) { told.push_back(audible); });
    {
        testing::PlayerHarness first(&mixer);
        testing::PlayerHarness second(&mixer);
        first.append(testing::counterClip3s());
        second.append(testing::counterClip3s());
        first.player.setRate(1);
        second.player.setRate(1);
        first.player.setRate(0);
    }
    EXPECT_EQ(told, (std::vector<bool>{false, true, false}));
}

}  // namespace
}  // namespace tolvane::media
