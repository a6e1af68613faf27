// Sound-only clips are read to their end only as their sound is played: each is played into a
// sound server of the test's own, as a show plays it, and told cut short when, and only when,
// its structure says it ends later than its bytes do.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/Clock.h"
#include "media/audio/AudioMixer.h"
#include "media/audio/MonitorRecorder.h"
#include "media/audio/PulseAudioBackend.h"
#include "media/audio/SoundServerTest.h"
#include "media/player/ClipKinds.h"
#include "media/player/Fixtures.h"
#include "media/player/QueuePlayer.h"

namespace tolvane::media {
namespace {

using CutShortSound = audio::SoundServerTest;

struct Play {
    std::string what;
    std::string path;
    bool whole;
    bool toBeTold;
    std::unique_ptr<QueuePlayer> player;
    std::shared_ptr<PlayerItem> item;
    std::optional<std::string> toldWhilePlaying;  // as the player hands it to a show

    std::string told() const {
        return item->status() == ItemStatus::failed ? item->error() : toldWhilePlaying.value_or("");
    }
    // Told, failed, or played through and gone from its player, as in a show. Each clip lasts
    // 1.5 s; one whose writer could not state its length never ends by its clock.
    bool done() const {
        return item->status() == ItemStatus::failed || toldWhilePlaying ||
               player->items().empty() ||
               (!std::isfinite(item->duration()) && player->currentTime() >= 1.6);
    }
};

// Plays the clips of `plays` at once through one mixer into the server, each to its end.
void playTogether(std::vector<Play>& plays, const std::string& server) {
    const base::MonotonicClock& clock = base::MonotonicClock::shared();
    audio::AudioMixer mixer;
    // The null sink is drawn on steadily while its monitor is recorded, and the recording tells
    // that the clips were heard.
    audio::MonitorRecorder recorder(clock);
    ASSERT_EQ(recorder.start(server, "test"), "");
    // Wired as the program wires them: the server gets a stream while some medium has sound.
    audio::PulseAudioBackend backend(clock, "Tolvane Player tests");
    ASSERT_TRUE(backend.connect(
        [&](float* out, int frames, double hostTime) { mixer.render(out, frames, hostTime); }));
    mixer.setActivityHandler([&](bool audible) { backend.setPlaying(audible); });
    for (Play& play : plays) {
        play.player =
            std::make_unique<QueuePlayer>(QueuePlayer::Options{&clock, false, &mixer, {}});
        play.item = PlayerItem::file(play.path);
        play.player->insert(play.item, nullptr);
        play.player->setLosingPicturesHandler([&play](const std::shared_ptr<PlayerItem>& item) {
            play.toldWhilePlaying = item->keepsLosingPictures();
        });
        play.player->setRate(1);
    }
    // Bounded by turns, not by the clock: a starved machine plays on until it is through.
    const auto allDone = [&] {
        for (Play& play : plays) {
            play.player->update(clock.now());
        }
        for (const Play& play : plays) {
            if (!play.done()) {
                return false;
            }
        }
        return true;
    };
    if (!testing::eventually(allDone)) {
        for (const Play& play : plays) {
            EXPECT_TRUE(play.done())
                << play.what << " did not play to its end: at " << play.player->currentTime()
                << " s of " << play.item->duration() << " s, status "
                << static_cast<int>(play.item->status());
        }
    }
    // A verdict reached as the last sound is heard is handed over at the next updates.
    for (int turn = 0; turn < 20; ++turn) {
        allDone();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const std::vector<float> heard = recorder.samples();
    EXPECT_TRUE(std::any_of(heard.begin(), heard.end(), [](float s) { return s != 0; }))
        << "nothing was heard from the server";
    recorder.stop();
    for (Play& play : plays) {
        play.player.reset();
    }
    mixer.setActivityHandler({});
    backend.stop();
}

TEST_F(CutShortSound, SoundOnlyClipsPlayedIntoASoundServerAreToldCutShortOnlyWhenTheyAre) {
    std::vector<Play> plays;
    for (const testing::ClipKind& kind : testing::everyClipKind()) {
        if (!kind.soundOnly || !kind.opens) {
            continue;
        }
        const std::string whole = kind.path();
        plays.push_back({kind.name + " whole", whole, true, false, nullptr, nullptr, std::nullopt});
        for (const double fraction : {0.4, 0.8}) {
            const std::string label = fraction < 0.5 ? "40" : "80";
            plays.push_back(
                {kind.name + " cut at " + label + " %",
                 testing::truncatedCopy(whole, "table-cut" + label + "-" + kind.name, fraction),
                 false, kind.statesItsSize, nullptr, nullptr});
        }
    }
    constexpr std::size_t kAtOnce = 12;
    for (std::size_t first = 0; first < plays.size(); first += kAtOnce) {
        std::vector<Play> batch;
        for (std::size_t i = first; i < std::min(plays.size(), first + kAtOnce); ++i) {
            batch.push_back({plays[i].what, plays[i].path, plays[i].whole, plays[i].toBeTold,
                             nullptr, nullptr});
        }
        playTogether(batch, server_.address());
        for (const Play& play : batch) {
            const std::string told = play.told();
            const bool cutShort = told.find("the file is cut short") != std::string::npos;
            EXPECT_EQ(cutShort, play.toBeTold) << play.what << ": " << told;
            // A copy cut inside its codec's headers (a short Ogg) does not open at all.
            if (play.whole) {
                EXPECT_NE(play.item->status(), ItemStatus::failed) << play.what << ": " << told;
            }
            std::printf("%-36s %-5s %s\n", play.what.c_str(), play.toBeTold ? "told" : "-",
                        told.empty() ? "-" : told.c_str());
        }
    }
}

}  // namespace
}  // namespace tolvane::media
