/*
 * Checks the countdown's drawing and timing from the outside. CountdownPicture draws one square
 * image for each counter value from 0 to 5. CountdownAnimation gives the scale and opacity a step
 * is drawn with at a given time. CountdownView ties both to the counter it is told and hands out
 * an image only while a picture exists. The two pixel helpers measure covered area and strongest
 * alpha, so shapes and fades can be compared without knowing the artwork.
 */
#include "output/resume/CountdownPicture.h"

#include <gtest/gtest.h>

#include <QImage>
#include <vector>

#include "output/resume/CountdownAnimation.h"
#include "output/resume/CountdownView.h"

namespace tolvane::output {
namespace {

// Side of every square render; the coverage floor of one twentieth (720 pixels) and the
// middle-third window are measured against it.
constexpr int side = 120;

// Counts every pixel with any alpha, so a faint edge counts as much as a solid one; the scale test
// compares areas this way.
int coveredPixels(const QImage& image) {
    int covered = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            covered += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
        }
    }
    return covered;
}

// Strongest alpha anywhere; a fully opaque render reaches 255, one drawn at half opacity about
// 128.
int highestAlpha(const QImage& image) {
    int highest = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            highest = std::max(highest, qAlpha(image.pixel(x, y)));
        }
    }
    return highest;
}

TEST(CountdownPicture, EachCounterValueHasItsOwnPictureOrNone) {
    // Values below 0 and above 5 have no picture.
    for (int counter : {-1, 6, 7, 1000}) {
        EXPECT_FALSE(CountdownPicture::forCounter(counter)) << counter;
    }
    std::vector<QImage> pictures;
    for (int counter = 0; counter <= 5; ++counter) {
        auto picture = CountdownPicture::forCounter(counter);
        ASSERT_TRUE(picture) << counter;
        // Only counter 0 draws the rays; 1 to 5 draw digits.
        EXPECT_EQ(picture->isRays(), counter == 0);
        QImage image = picture->render(side, 1, 1);
        ASSERT_EQ(image.size(), QSize(side, side));
        // More than a twentieth of the square must be covered, so a nearly blank render fails,
        // while the top-left corner stays transparent.
        EXPECT_GT(coveredPixels(image), side * side / 20) << counter;
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "corners stay clear: " << counter;
        // Compared with every earlier render, so no two of the six pictures are alike.
        for (const QImage& earlier : pictures) {
            EXPECT_NE(image, earlier) << counter;
        }
        pictures.push_back(image);
    }
    // A digit is cut out of its disc: part of the disc's middle shows what lies behind.
    const QImage five = pictures[5];
    int clearInDisc = 0;
    // Scans pixels 40 to 79 on each axis for fully transparent ones.
    for (int y = side / 3; y < 2 * side / 3; ++y) {
        for (int x = side / 3; x < 2 * side / 3; ++x) {
            clearInDisc += qAlpha(five.pixel(x, y)) == 0 ? 1 : 0;
        }
    }
    EXPECT_GT(clearInDisc, 0);
    EXPECT_EQ(qAlpha(pictures[0].pixel(side / 2, side / 2)), 0) << "the rays leave the centre";

    // A zero side yields a null image.
    EXPECT_TRUE(CountdownPicture::forCounter(3)->render(0, 1, 1).isNull());
}

TEST(CountdownPicture, ScaleAndOpacityShapeTheImage) {
    const auto picture = *CountdownPicture::forCounter(4);
    const int plain = coveredPixels(picture.render(side, 1, 1));
    const int sprung = coveredPixels(picture.render(side, CountdownAnimation::startScale, 1));
    // Covered area grows with the square of the scale: at startScale 1.15 about 1.3225 times as
    // many pixels, within 0.1.
    EXPECT_NEAR(double(sprung) / plain, 1.15 * 1.15, 0.1);

    EXPECT_EQ(highestAlpha(picture.render(side, 1, 1)), 255);
    // Half opacity gives an alpha of 127 or 128, so a tolerance of 2 absorbs rounding.
    EXPECT_NEAR(highestAlpha(picture.render(side, 1, 0.5)), 128, 2);
    EXPECT_EQ(coveredPixels(picture.render(side, 1, 0)), 0);
}

TEST(CountdownAnimation, SpringsBackAndTheLastStepFadesOut) {
    // A step that is not the last, starting at time 10.
    const CountdownAnimation step(10, false);
    EXPECT_DOUBLE_EQ(step.scale(10), 1.15);
    EXPECT_EQ(step.scale(9.9), 1);
    double lowest = 2;
    // Samples every 5 ms over the first 0.2 seconds for the lowest scale the spring reaches.
    for (double t = 10; t < 10.2; t += 0.005) {
        lowest = std::min(lowest, step.scale(t));
    }
    EXPECT_LT(lowest, 1) << "a lightly damped spring overshoots";
    EXPECT_GT(lowest, 0.9);
    // By 10.21 the spring has ended: scale is exactly 1 and the step no longer runs.
    EXPECT_EQ(step.scale(10.21), 1);
    EXPECT_EQ(step.opacity(10.3), 1);
    EXPECT_TRUE(step.isRunning(10.1));
    EXPECT_FALSE(step.isRunning(10.21));

    // The last step fades: half gone at 0.3 seconds, gone by 0.61, and it stays gone.
    const CountdownAnimation last(10, true);
    EXPECT_EQ(last.opacity(10), 1);
    EXPECT_NEAR(last.opacity(10.3), 0.5, 1e-9);
    EXPECT_EQ(last.opacity(10.61), 0);
    EXPECT_EQ(last.opacity(30), 0) << "stays faded";
    EXPECT_TRUE(last.isRunning(10.5));
    EXPECT_FALSE(last.isRunning(10.61));

    // A default animation leaves scale and opacity at 1.
    const CountdownAnimation none;
    EXPECT_EQ(none.scale(0), 1);
    EXPECT_EQ(none.opacity(0), 1);
}

TEST(CountdownView, ShowsAnImageOnlyWhenThereIsAPicture) {
    CountdownView view;
    EXPECT_TRUE(view.isHidden());
    EXPECT_TRUE(view.image(0, side).isNull());

    // Counter 6 shows the view but has no picture, so the image is null and nothing animates.
    view.updateResumingView(6, true, 0);
    EXPECT_FALSE(view.isHidden());
    EXPECT_TRUE(view.image(0, side).isNull()) << "six has no picture";
    EXPECT_FALSE(view.isAnimating(0));

    // Counter 5 at time 1 springs until somewhere between 1.1 and 1.21.
    view.updateResumingView(5, true, 1);
    EXPECT_FALSE(view.image(1, side).isNull());
    EXPECT_TRUE(view.isAnimating(1.1));
    EXPECT_FALSE(view.isAnimating(1.21));

    // Without animation the picture changes but does not spring.
    view.updateResumingView(4, false, 1.5);
    EXPECT_EQ(view.picture()->counter(), 4);
    EXPECT_EQ(view.scale(1.5), 1);

    // The rays fade, so 0.3 seconds in the strongest alpha is already below full.
    view.updateResumingView(0, true, 2);
    EXPECT_TRUE(view.isAnimating(2.5));
    EXPECT_LT(highestAlpha(view.image(2.3, side)), 255);

    // No counter hides the view and drops its image and animation.
    view.updateResumingView(std::nullopt, true, 2.4);
    EXPECT_TRUE(view.isHidden());
    EXPECT_TRUE(view.image(2.4, side).isNull());
    EXPECT_FALSE(view.isAnimating(2.4));
}

}  // namespace
}  // namespace tolvane::output
