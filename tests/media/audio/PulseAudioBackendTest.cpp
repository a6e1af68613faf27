#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "media/audio/AudioSource.h"
#include "media/audio/MonitorRecorder.h"
#include "media/audio/PrivateSoundServer.h"
#include "media/audio/PulseAudioBackend.h"
#include "media/audio/SoundServerTest.h"
#include "media/audio/SoundServerStreams.h"

namespace tolvane::media::audio {
namespace {

using namespace std::chrono_literals;

// What is played: a few tone bursts, each placed, as the player places sound, at the host time
// the backend says its frames are heard. Left and right differ in level so a swap shows.
constexpr int kBursts = 5;
constexpr double kBurstSeconds = 0.1;
constexpr double kBurstPeriod = 0.2;
constexpr double kLeftAmplitude = 0.5;
constexpr double kRightAmplitude = 0.25;
constexpr double kToneHz = 1000;
// From the first render call to the first burst. The server drops the first few milliseconds
// of a new stream while its sink catches up, so the bursts start once the stream runs.
constexpr double kLeadIn = 0.2;

class BurstRenderer {
  public:
    explicit BurstRenderer(const base::Clock& clock, double leadIn = kLeadIn)
        : clock_(clock), leadIn_(leadIn) {}

    // Runs on the backend's thread; read the leads only after the backend stopped (the bursts'
    // times may be read while it plays, once the first block was rendered).
    void render(float* out, int frames, double hostTime) {
        if (firstBurst_.load() < 0) {
            firstBurst_.store(hostTime + leadIn_);
        }
        const double firstBurst = firstBurst_.load();
        leads_.push_back(hostTime - clock_.now());
        for (int i = 0; i < frames; ++i) {
            const double t = hostTime + static_cast<double>(i) / kSampleRate;
            const double sinceBurst = std::fmod(t - firstBurst, kBurstPeriod);
            const bool on = t >= firstBurst && t < firstBurst + kBursts * kBurstPeriod &&
                            sinceBurst < kBurstSeconds;
            const double wave = on ? std::cos(2 * std::numbers::pi * kToneHz * sinceBurst) : 0;
            out[2 * i] = static_cast<float>(kLeftAmplitude * wave);
            out[2 * i + 1] = static_cast<float>(kRightAmplitude * wave);
        }
    }

    double burstStart(int k) const { return firstBurst_.load() + k * kBurstPeriod; }
    const std::vector<double>& leads() const { return leads_; }

  private:
    const base::Clock& clock_;
    double leadIn_;
    std::atomic<double> firstBurst_{-1};
    std::vector<double> leads_;
};

// How far the time a burst is heard may stray from the time the backend promised. The backend
// asks for 40 ms of buffering, which the server splits into 10 ms in the sink and 30 ms in the
// stream's queue, so each block is stamped about 30 ms ahead of when it is rendered: a backend
// that subtracts the latency misses by 60 ms and one that leaves it out by 30 ms. Half the
// target latency stays clear of both; the error measured is below 1 ms on an idle machine and
// 13 ms at worst with two cores five times oversubscribed.
constexpr double kTolerance = PulseAudioBackend::kTargetLatency / 2;

double median(std::vector<double> values) {
    auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// A burst as recorded: where its sound starts, how much of it sounded and how loud.
struct HeardBurst {
    size_t firstFrame = 0;
    size_t frames = 0;
    size_t endFrame = 0;  // one past the last that sounded
    double leftLevel = 0;
    double rightLevel = 0;
};

// Splits a recording into bursts. Sound is any sample off zero, as the server passes floats
// through untouched. Gaps under a millisecond are the tone's zero crossings. Longer gaps within
// half the silence between bursts are the server running dry on a starved machine: the rest of
// the burst comes later, but it is the same burst, and the gap is not counted as heard. A
// starved server can also run dry for longer: sound after a longer gap still belongs to a
// burst that has sounded for less than most of its length, unless it comes most of a period
// after that burst began (a server that keeps the timeline drops what fell behind, and the
// next burst comes on time).
std::vector<HeardBurst> heardBursts(const std::vector<float>& samples) {
    constexpr size_t kCrossing = kSampleRate / 1000;
    constexpr auto kDropout = static_cast<size_t>((kBurstPeriod - kBurstSeconds) / 2 * kSampleRate);
    constexpr auto kMostOfABurst = static_cast<size_t>(kBurstSeconds * 0.9 * kSampleRate);
    constexpr auto kMostOfAPeriod = static_cast<size_t>(kBurstPeriod * 0.9 * kSampleRate);
    struct Piece {
        size_t first;
        size_t end;
    };
    std::vector<Piece> pieces;
    const size_t frames = samples.size() / kChannels;
    for (size_t f = 0; f < frames; ++f) {
        if (samples[kChannels * f] == 0.0f) {
            continue;
        }
        if (!pieces.empty() && f - pieces.back().end < kCrossing) {
            pieces.back().end = f + 1;
        } else {
            pieces.push_back({f, f + 1});
        }
    }
    std::vector<HeardBurst> bursts;
    size_t lastEnd = 0;
    for (const Piece& piece : pieces) {
        if (bursts.empty() || (piece.first - lastEnd >= kDropout &&
                               (bursts.back().frames >= kMostOfABurst ||
                                piece.first - bursts.back().firstFrame >= kMostOfAPeriod))) {
            bursts.push_back({piece.first, 0, 0, 0, 0});
        }
        HeardBurst& burst = bursts.back();
        for (size_t f = piece.first; f < piece.end; ++f) {
            burst.leftLevel += samples[kChannels * f] * samples[kChannels * f];
            burst.rightLevel += samples[kChannels * f + 1] * samples[kChannels * f + 1];
        }
        burst.frames += piece.end - piece.first;
        burst.endFrame = piece.end;
        lastEnd = piece.end;
    }
    for (HeardBurst& burst : bursts) {
        burst.leftLevel = std::sqrt(burst.leftLevel / static_cast<double>(burst.frames));
        burst.rightLevel = std::sqrt(burst.rightLevel / static_cast<double>(burst.frames));
    }
    return bursts;
}

// The recording from frame `from` on.
std::vector<float> recordedSince(const MonitorRecorder& recorder, size_t from) {
    std::vector<float> samples = recorder.samples();
    samples.erase(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                         samples.size(), from * kChannels)));
    return samples;
}

// Every burst heard, the last one whole: the recording has gone on past its end by the silence
// between bursts.
bool allBurstsHeardWhole(const std::vector<float>& samples) {
    const std::vector<HeardBurst> heard = heardBursts(samples);
    constexpr auto kSilence =
        static_cast<std::size_t>((kBurstPeriod - kBurstSeconds) * kSampleRate);
    return heard.size() >= kBursts &&
           samples.size() / kChannels >= heard.back().endFrame + kSilence;
}

// Waits until the last burst has been heard whole, however late a busy machine plays it, in
// the recording from frame `from` on.
void waitForAllBursts(const MonitorRecorder& recorder, size_t from = 0) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (allBurstsHeardWhole(recordedSince(recorder, from))) {
            return;
        }
        std::this_thread::sleep_for(50ms);
    }
}

// Waits until every burst of `bursts` has been heard whole, or until the recording has gone on
// well past the end of the last one as scheduled: a burst a starved server dropped whole is not
// waited for.
void waitForTheSchedule(const MonitorRecorder& recorder, const BurstRenderer& bursts) {
    constexpr double kPastTheEnd = 0.5;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
        const std::vector<float> samples = recorder.samples();
        if (allBurstsHeardWhole(samples)) {
            return;
        }
        const double firstFrameTime = recorder.hostTimeOfFirstFrame();
        const double recordedUntil =
            firstFrameTime + static_cast<double>(samples.size() / kChannels) / kSampleRate;
        if (!std::isnan(firstFrameTime) &&
            recordedUntil > bursts.burstStart(kBursts - 1) + kBurstSeconds + kPastTheEnd) {
            return;
        }
        std::this_thread::sleep_for(50ms);
    }
}

class PulseAudioBackendTest : public SoundServerTest {
  protected:
    base::MonotonicClock clock_;
};

// One run of the bursts through a fresh stream and recording: what was off in what was heard,
// empty when every burst heard was in time, whole and at its levels. A backend that stops
// rendering late fails the test at once.
std::string playBurstsAndJudge(const base::Clock& clock, const std::string& serverAddress) {
    MonitorRecorder recorder(clock);
    if (const std::string failure = recorder.start(serverAddress, "test"); !failure.empty()) {
        return "the recording did not start: " + failure;
    }
    BurstRenderer bursts(clock);
    std::atomic<int> renderCalls = 0;
    PulseAudioBackend backend(clock, "Tolvane Player tests");
    if (!backend.start([&](float* out, int frames, double hostTime) {
            bursts.render(out, frames, hostTime);
            ++renderCalls;
        })) {
        return "the backend did not start";
    }
    waitForTheSchedule(recorder, bursts);
    backend.stop();
    const int callsAtStop = renderCalls;
    recorder.stop();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(renderCalls, callsAtStop) << "rendered after stop() returned";

    const std::vector<float> samples = recorder.samples();
    const double firstFrameTime = recorder.hostTimeOfFirstFrame();
    if (std::isnan(firstFrameTime)) {
        return "the recording has no timing";
    }
    const std::vector<HeardBurst> heard = heardBursts(samples);

    // Each sound heard is told to the burst it was scheduled nearest to. A starved server may
    // drop a whole burst, but every sound heard must be one of the bursts, each heard once, and
    // most of them must be heard.
    std::vector<double> lateness;
    std::vector<double> lengths;
    std::vector<double> leftLevels;
    std::vector<double> rightLevels;
    std::vector<long> told;
    for (const HeardBurst& sound : heard) {
        const double onset = firstFrameTime + static_cast<double>(sound.firstFrame) / kSampleRate;
        const long k = std::lround((onset - bursts.burstStart(0)) / kBurstPeriod);
        if (k < 0 || k >= kBursts || std::find(told.begin(), told.end(), k) != told.end()) {
            return "a sound at " + std::to_string(onset - bursts.burstStart(0)) +
                   " s from the first burst is none of the bursts, or one heard twice";
        }
        told.push_back(k);
        lateness.push_back(onset - bursts.burstStart(static_cast<int>(k)));
        lengths.push_back(static_cast<double>(sound.frames) / kSampleRate);
        leftLevels.push_back(sound.leftLevel);
        rightLevels.push_back(sound.rightLevel);
    }
    if (2 * heard.size() <= static_cast<std::size_t>(kBursts)) {
        return "only " + std::to_string(heard.size()) + " of " + std::to_string(kBursts) +
               " bursts heard";
    }
    // Each onset rests on one render call's time stamp, which a preempted thread can spoil, and
    // the server may run dry within a burst on a starved machine; the medians over the bursts
    // cannot be moved by a minority of them.
    std::string off;
    if (std::abs(median(lateness)) > kTolerance) {
        off += "bursts heard late by " + ::testing::PrintToString(lateness) +
               " s (the backend stamped blocks as heard " + std::to_string(median(bursts.leads())) +
               " s after rendering them); ";
    }
    if (std::abs(median(lengths) - kBurstSeconds) > kTolerance) {
        off += "bursts sounded for " + ::testing::PrintToString(lengths) + " s; ";
    }
    // A burst holds whole cycles of the tone, so its RMS is the amplitude over root two.
    const auto levelOff = [](const std::vector<double>& levels, double amplitude) {
        return std::abs(median(levels) - amplitude / std::numbers::sqrt2) > 0.02 * amplitude;
    };
    if (levelOff(leftLevels, kLeftAmplitude) || levelOff(rightLevels, kRightAmplitude)) {
        off += "levels left " + ::testing::PrintToString(leftLevels) + ", right " +
               ::testing::PrintToString(rightLevels) + "; ";
    }
    return off;
}

// The bursts are heard at the host times the backend stamped their frames with, whole and at
// their levels. The recording's own clock rests on the server's timing reports, which a server
// starved for a while can skew by tens of milliseconds for a whole run; a backend's fault shows
// in every run. So the bursts are played up to three times and one run in time is asked for.
TEST_F(PulseAudioBackendTest, PlaysEachFrameAtTheHostTimeItReports) {
    constexpr int kRuns = 3;
    std::vector<std::string> runs;
    for (int run = 0; run < kRuns; ++run) {
        runs.push_back(playBurstsAndJudge(clock_, server_.address()));
        if (runs.back().empty()) {
            return;
        }
    }
    ADD_FAILURE() << "no run was heard in time: " << ::testing::PrintToString(runs);
}

// Connected but not playing, the backend has no stream on the server and renders nothing.
// Once it plays, the very first block it renders is heard at the time it was stamped with, and
// after it stops playing the stream goes again.
//
// The first block's time is a forecast: the server starts a new stream once it has taken that
// block in, and a starved server starts it late and plays all of the block late (by 23 ms once
// in the suite's runs with two cores oversubscribed), losing the start of the first burst. A
// backend's fault with a new stream shows each time one opens; a starved server only now and
// then. So the stream opens a few times and one opening heard in sync and whole is asked for.
TEST_F(PulseAudioBackendTest, HasNoStreamUntilItPlaysAndIsInSyncFromTheFirstBlock) {
    MonitorRecorder recorder(clock_);
    ASSERT_EQ(recorder.start(server_.address(), "test"), "");

    // Each opening plays its own bursts, the first starting with the first frame rendered. Kept
    // until the backend stopped, since a stream that failed to close may still render.
    std::vector<std::unique_ptr<BurstRenderer>> openings;
    std::atomic<BurstRenderer*> playing = nullptr;
    std::atomic<int> renderCalls = 0;
    PulseAudioBackend backend(clock_, "Tolvane Player tests");
    ASSERT_TRUE(backend.connect([&](float* out, int frames, double hostTime) {
        if (BurstRenderer* bursts = playing.load()) {
            bursts->render(out, frames, hostTime);
        }
        ++renderCalls;
    }));
    // Not playing, for a second.
    const auto idleUntil = std::chrono::steady_clock::now() + 1s;
    while (std::chrono::steady_clock::now() < idleUntil) {
        EXPECT_EQ(playbackStreamCount(server_.address()), 0);
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_FALSE(backend.hasStream());
    EXPECT_EQ(renderCalls, 0);
    EXPECT_EQ(backend.bytesWritten(), 0u);

    constexpr int kOpenings = 3;
    std::vector<std::string> firstBursts;
    bool oneInSync = false;
    for (int opening = 0; opening < kOpenings; ++opening) {
        openings.push_back(std::make_unique<BurstRenderer>(clock_, 0));
        const BurstRenderer& bursts = *openings.back();
        playing = openings.back().get();
        const size_t from = recorder.samples().size() / kChannels;

        backend.setPlaying(true);
        EXPECT_TRUE(backend.hasStream());
        waitForAllBursts(recorder, from);
        const double firstFrameTime = recorder.hostTimeOfFirstFrame();
        ASSERT_FALSE(std::isnan(firstFrameTime)) << "the recording has no timing";
        const std::vector<HeardBurst> heard = heardBursts(recordedSince(recorder, from));
        // A server starved for longer than half the silence between bursts splits a burst in
        // two now and then; a backend that plays a block twice or leaves one out gives the
        // wrong count at every opening.
        if (heard.size() != kBursts) {
            firstBursts.push_back("heard " + std::to_string(heard.size()) + " bursts, not " +
                                  std::to_string(kBursts));
        } else {
            const double firstLateness =
                firstFrameTime + static_cast<double>(from + heard[0].firstFrame) / kSampleRate -
                bursts.burstStart(0);
            // A server running dry on a starved machine leaves a gap in the burst: either it keeps
            // the timeline and drops what fell behind (fewer frames sound over the burst's span) or
            // it plays the rest late (the span grows). A backend that cut the first block's start
            // or end shortens both.
            const double firstSounded = static_cast<double>(heard[0].frames) / kSampleRate;
            const double firstSpan =
                static_cast<double>(heard[0].endFrame - heard[0].firstFrame) / kSampleRate;
            EXPECT_LE(firstSounded, kBurstSeconds + kTolerance)
                << "the first burst sounded too long";
            oneInSync =
                oneInSync || (std::abs(firstLateness) <= kTolerance &&
                              std::max(firstSounded, firstSpan) >= kBurstSeconds - kTolerance);
            firstBursts.push_back("heard " + std::to_string(firstLateness) + " s late, sounded " +
                                  std::to_string(firstSounded) + " s over " +
                                  std::to_string(firstSpan) + " s");
        }

        backend.setPlaying(false);
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (playbackStreamCount(server_.address()) != 0 &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(50ms);
        }
        ASSERT_EQ(playbackStreamCount(server_.address()), 0) << "the stream stayed open";
        EXPECT_FALSE(backend.hasStream());
    }
    EXPECT_TRUE(oneInSync) << "no first burst was heard in sync and whole: "
                           << ::testing::PrintToString(firstBursts);
    backend.stop();
    recorder.stop();
}

// Nothing is spawned when no server answers: start says so at once.
TEST_F(PulseAudioBackendTest, ReportsThatNoServerAnswers) {
    server_.stop();
    PulseAudioBackend backend(clock_, "Tolvane Player tests");
    EXPECT_FALSE(backend.start([](float*, int, double) {}));
    backend.stop();
}

}  // namespace
}  // namespace tolvane::media::audio
