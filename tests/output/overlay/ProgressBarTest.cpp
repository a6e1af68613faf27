/*
 * Checks progressBarImage and ProgressView. progressBarImage draws a bar into a rectangle, either
 * from a fraction or, when indeterminate, as a band placed by a phase. ProgressView turns a
 * DownloadProgress into a ProgressIndicator. filledPixels counts the full-white fill in one row
 * and expects every other pixel of that row to be the 0.25 track.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "OverlayTestSupport.h"
#include "media/container/DownloadTask.h"
#include "output/overlay/OverlayPainting.h"
#include "output/overlay/ProgressView.h"

namespace tolvane::output {
namespace {

// Pixels of the bar's one row that the fill covers (green at full white).
int filledPixels(const image::FloatRaster& raster, int y) {
    int filled = 0;
    for (int x = 0; x < raster.width; ++x) {
        const image::Rgba p = raster.at(x, y);
        if (p.g > 0.99f) {
            ++filled;
        } else {
            EXPECT_NEAR(p.g, 0.25f, 1e-4) << "track at " << x;
        }
    }
    return filled;
}

TEST(ProgressBar, FillFollowsTheFraction) {
    struct Case {
        double fraction;
        int filled;
    };
    // The fraction is clamped to 0..1, and NaN draws as empty: -2 fills nothing, and 7 fills all
    // 100 pixels.
    const Case cases[] = {{0, 0}, {0.5, 50}, {1, 100}, {std::nan(""), 0}, {-2, 0}, {7, 100}};
    const image::Rect bar{0, 0, 100, 4};
    for (const Case& c : cases) {
        const image::FloatRaster r =
            testing::rendered(progressBarImage(bar, c.fraction, false, 0), 100, 4);
        EXPECT_EQ(filledPixels(r, 2), c.filled) << c.fraction;
    }
}

// The band is a quarter of the bar, 25 of 100 pixels. Phase 0 puts it at the start and 0.5 at the
// far end, 100 - 25 = 75. Phases 0.25 and 0.75 give the same place, and phase 1 is back at the
// start.
TEST(ProgressBar, IndeterminateBandMovesThereAndBack) {
    const image::Rect bar{0, 0, 100, 2};
    auto bandStart = [&](double phase) {
        const image::FloatRaster r =
            testing::rendered(progressBarImage(bar, 0, true, phase), 100, 2);
        for (int x = 0; x < 100; ++x) {
            if (r.at(x, 1).g > 0.99f) {
                EXPECT_EQ(filledPixels(r, 1), 25) << phase;
                return x;
            }
        }
        return -1;
    };
    EXPECT_EQ(bandStart(0), 0);
    EXPECT_EQ(bandStart(0.5), 75);
    EXPECT_EQ(bandStart(0.25), bandStart(0.75));
    EXPECT_EQ(bandStart(1.0), 0);
}

// indicator() reads the progress on every call. An unknown size sets the first two fields with a
// fraction of 0; 512 of 1024 bytes clears both and gives 0.5.
TEST(ProgressView, ReadsTheProgressAfresh) {
    ProgressView view;
    EXPECT_EQ(view.indicator(), ProgressIndicator{});

    auto progress = std::make_shared<media::DownloadProgress>();
    view.setProgress(progress);
    EXPECT_EQ(view.indicator(), (ProgressIndicator{true, true, 0}));  // size not known yet

    progress->update(512, 1024);
    EXPECT_EQ(view.indicator(), (ProgressIndicator{false, false, 0.5}));
    progress->update(1024, 1024);
    EXPECT_EQ(view.indicator(), (ProgressIndicator{false, false, 1}));

    // Clearing the progress returns the default indicator.
    view.setProgress(nullptr);
    EXPECT_EQ(view.indicator(), ProgressIndicator{});
}

}  // namespace
}  // namespace tolvane::output
