#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "BigShowRequest.h"
#include "PlayerFixture.h"
#include "ProcessStats.h"
#include "base/SanitizerBuild.h"
#include "wire/LargeShow.h"

// What a show of many ordinary slides adds to the whole player's memory, sent as a controller
// sends it: a state-update carrying the show, POSTed to the player's HTTP command route. A show
// comes as the older slide-track payload or as the composition record.

namespace tolvane::e2e {
namespace {

using namespace std::chrono_literals;
using base::testing::kSanitizerBuild;

struct ShowFigures {
    double idleMiB, withShowMiB, peakMiB, seconds;
    std::size_t jsonBytes;
};

class BigShowMemoryTest : public PlayerFixture {
  protected:
    // Sends the show and waits for the player to announce its last slide; the player's
    // resident memory before, once the show is up and has settled, and at the peak.
    void sendShow(const state::GScreenState& show, int count, ShowFigures& figures) {
        ASSERT_EQ(startPlayer(), "");
        ASSERT_TRUE(scanForBothOutputs()) << "no announcement listed two presenting outputs";
        std::this_thread::sleep_for(2s);
        const auto idle = residentKiB(player_.pid());
        ASSERT_TRUE(idle);
        const std::string body = stateUpdateBody(show);
        figures.jsonBytes = body.size();
        const auto sent = std::chrono::steady_clock::now();
        const auto reply = postStateUpdate(kHttpPort, body);
        ASSERT_TRUE(reply);
        ASSERT_EQ(reply->status, 200) << reply->body;
        const auto shown = scanForAnnouncement(
            [&](const state::GNodeInfo& info) {
                const auto screen = info.screens.find("Mac");
                return screen != info.screens.end() && screen->second.slideNumber == count;
            },
            120s);
        ASSERT_TRUE(shown) << "the show never came up\n" << playerLog();
        figures.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
        const auto memory = settledShowMemory(player_.pid(), *idle);
        ASSERT_TRUE(memory);
        figures.idleMiB = memory->idleMiB;
        figures.withShowMiB = memory->withShowMiB;
        figures.peakMiB = memory->peakMiB;
        std::printf(
            "show of %d blank slides (%zu bytes of JSON) up in %.2f s: resident %.1f MiB idle, "
            "%.1f MiB with the show (+%.1f MiB, %.0f bytes a slide), %.1f MiB at the peak\n",
            count, figures.jsonBytes, figures.seconds, figures.idleMiB, figures.withShowMiB,
            figures.withShowMiB - figures.idleMiB,
            (figures.withShowMiB - figures.idleMiB) * 1048576 / count, figures.peakMiB);
    }
};

TEST_F(BigShowMemoryTest, AShowOfTwentyThousandSlidesAddsAtMostThreeKilobytesASlide) {
    constexpr int kSlides = 20000;
    ShowFigures figures{};
    ASSERT_NO_FATAL_FAILURE(sendShow(wire::testing::blankShow(kSlides), kSlides, figures));
    if (kSanitizerBuild) {
        GTEST_SKIP() << "resident memory is checked in an optimised build";
    }
    EXPECT_LE((figures.withShowMiB - figures.idleMiB) * 1048576, 3000.0 * kSlides);
}

// The same show as the composition record, one blank layer a slide: the record of each slide
// and of its layer is held by the stored state, the show, the slide and the layer at once.
// (It took 6 KB a slide while each of them held a copy of its own.)
TEST_F(BigShowMemoryTest, AShowOfTwentyThousandBlankLayerSlidesAddsAtMostThreeKilobytesASlide) {
    constexpr int kSlides = 20000;
    ShowFigures figures{};
    ASSERT_NO_FATAL_FAILURE(sendShow(wire::testing::blankLayerShow(kSlides), kSlides, figures));
    if (kSanitizerBuild) {
        GTEST_SKIP() << "resident memory is checked in an optimised build";
    }
    EXPECT_LE((figures.withShowMiB - figures.idleMiB) * 1048576, 3000.0 * kSlides);
}

// The figure of `make bench-show-memory`: the show of 100,000 slides of the record.
TEST_F(BigShowMemoryTest, AHundredThousandSlidesFigures) {
    if (std::getenv("TOLVANE_SHOW_MEMORY_BENCH") == nullptr) {
        GTEST_SKIP() << "a figure for the record: make bench-show-memory";
    }
    ShowFigures figures{};
    ASSERT_NO_FATAL_FAILURE(sendShow(wire::testing::blankShow(100000), 100000, figures));
}

}  // namespace
}  // namespace tolvane::e2e
