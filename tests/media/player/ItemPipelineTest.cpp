#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "media/player/Fixtures.h"
#include "media/player/ItemPipeline.h"

namespace tolvane::media {
namespace {

using testing::eventually;

// A consumer that was held up (a busy machine, a long main-thread turn) comes back with the
// clock well past the pictures queued for it. Whichever call of the consumer's notices first
// that those pictures are passed, the decode thread, asleep on its full queue, must be told:
// afterwards every refresh gets the picture for the clock's time.
TEST(ItemPipeline, CatchesUpWithTheClockAfterTheConsumerWasHeldUp) {
    struct Case {
        const char* what;
        bool askedPrimedFirst;  // a preroll still pending when the consumer comes back
    };
    for (const Case c : {Case{"refresh only", false}, Case{"preroll pending", true}}) {
        SCOPED_TRACE(c.what);
        ItemPipeline pipeline(ItemSource{ItemSource::Kind::file, testing::counterClip3s()},
                              TimeRange{}, ItemPipeline::Mode::threaded, OpenLimits{});
        ASSERT_TRUE(eventually([&] { return pipeline.isPrimed(0); }));
        // The queue is full: give the decode thread the moment it needs to go to sleep on it.
        // (Only how surely a lost wake-up shows depends on this; the outcome does not.)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));

        const double back = 1.0;
        if (c.askedPrimedFirst) {
            EXPECT_FALSE(pipeline.isPrimed(back)) << "the queued pictures are all passed";
        }
        for (int refresh = 0; refresh < 60; ++refresh) {
            const double t = back + refresh / 60.0;
            const double due = std::floor(t * 30 + 1e-6) / 30;
            double shown = std::nan("");
            const bool caughtUp = eventually([&] {
                const auto frame = pipeline.frameAt(t);
                shown = frame ? frame->pts : std::nan("");
                return frame && std::abs(frame->pts - due) < 1e-6;
            });
            ASSERT_TRUE(caughtUp) << "at item time " << t << " the pipeline still shows " << shown
                                  << " instead of " << due;
        }
    }
}

}  // namespace
}  // namespace tolvane::media
