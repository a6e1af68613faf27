/*
 * Feeds layer and output processing records full of extreme values, such as NaN, infinities, huge
 * delays and degenerate boxes, through FrameProcessor and checks that every picture it gives stays
 * defined. Each record becomes ProcessingSettings and is run for more refreshes than a delay line
 * holds, so the delayed-frame queues are checked both while filling and once full.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "PictureSupport.h"
#include "playback/FrameProcessor.h"

using namespace tolvane;
using namespace tolvane::playback;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Every pixel of the canvas is a number within the extended range the working space allows.
void expectDefinedPicture(const std::optional<Frame>& frame, const image::Rect& canvas) {
    // A refresh may give no frame or a frame with no image; only a picture that is there is
    // checked.
    if (!frame || !frame->image) {
        return;
    }
    const image::Rect e = frame->image->extent();
    EXPECT_FALSE(std::isnan(e.x) || std::isnan(e.y) || std::isnan(e.width) || std::isnan(e.height));
    const image::FloatRaster r = image::cpu::renderReference(*frame->image, canvas);
    for (float v : r.rgba) {
        ASSERT_TRUE(std::isfinite(v));
        // Each channel must be finite, no more than a small rounding tolerance below zero, and no
        // higher than 65504 so a half-float target can hold it.
        ASSERT_GE(v, -1e-3f);
        ASSERT_LE(v, 65504.0f);  // the largest half float
    }
}

}  // namespace

TEST(BadRecord, EveryStageGivesADefinedFrameWithinBounds) {
    using Edit = std::function<void(model::LayerState&)>;
    // Each edit starts from a default LayerState and breaks it one way: delays far past the line
    // or at the int64 minimum, huge or infinite blur radii, skew boxes collapsed to a point or
    // with non-finite corners, degenerate rect boxes, non-finite or huge colour controls,
    // non-finite gamma points, and an orientation of -1.
    const std::vector<Edit> edits{
        [](auto& r) { r.videoDelay = 1'000'000'000; },
        [](auto& r) { r.videoDelay = std::numeric_limits<std::int64_t>::min(); },
        [](auto& r) {
            r.blurType = model::BlurType::lens;
            r.blurRadius = 1e6;
        },
        [](auto& r) {
            r.blurType = model::BlurType::fog;
            r.blurRadius = kInf;
            r.blurBorder = model::BlurBorder::transparent;
        },
        [](auto& r) {
            r.layout = model::LayerLayout::skewBox;
            r.skewBox = model::LayerPlane{{0.3, 0.3}, {0.3, 0.3}, {0.3, 0.3}, {0.3, 0.3}};
        },
        [](auto& r) {
            r.layout = model::LayerLayout::skewBox;
            r.skewBox = model::LayerPlane{{1, 1}, {0, 0}, {1, 0}, {0, 1}};
        },
        [](auto& r) {
            r.layout = model::LayerLayout::skewBox;
            r.skewBox = model::LayerPlane{{kInf, 0}, {1e300, 0}, {0, -1e300}, {1, kNaN}};
        },
        [](auto& r) {
            r.layout = model::LayerLayout::rectBox;
            r.rectBox = model::LayerRect{0.2, 0.2, 0.2, 0.2};
            r.blurType = model::BlurType::fog;
            r.blurRadius = 0.5;
        },
        [](auto& r) {
            r.layout = model::LayerLayout::rectBox;
            r.rectBox = model::LayerRect{1, 1, -1, -1};
            r.fillMode = model::Inheritable<model::FillMode>::set(model::FillMode::aspectFill);
        },
        [](auto& r) {
            r.alpha = kNaN;
            r.temp = kInf;
            r.tint = -kInf;
            r.saturation = kNaN;
            r.brightness = 1e300;
            r.contrast = -1e300;
            r.vibrance = kInf;
        },
        [](auto& r) {
            r.temp = 1e6;
            r.tint = 1e6;
            r.saturation = 1e6;
            r.contrast = 1e6;
        },
        [](auto& r) {
            model::GammaCurve curve;
            curve.master = {static_cast<float>(kNaN), static_cast<float>(kInf), -5};
            curve.red = {2, 0, static_cast<float>(kNaN)};
            r.gamma = curve;
        },
        [](auto& r) {
            r.orient = model::OrientationOptions{-1};
            r.transparent = model::LayerTransparency::chromaKeyBlue;
        },
    };
    const image::Rect canvas{0, 0, 64, 36};
    int index = 0;
    for (const Edit& edit : edits) {
        SCOPED_TRACE(index++);
        model::LayerState record;
        edit(record);
        const ProcessingSettings settings = layerProcessingSettings(&record, state::PlayerInfo{});
        // A fresh processor for each edit, so no delayed frame of one record reaches the next.
        FrameProcessor processor;
        processor.parentRect = canvas;
        processor.measuredRefreshRate = 60;
        const Frame input{playback::testing::quadrants(16, 8), false, false,
                          model::LayerBlending::normal};
        // Past the longest delay, so every line has filled and released frames.
        const int refreshes = static_cast<int>(DelayLine::kMaxFrames) + 2;
        for (int i = 0; i < refreshes; ++i) {
            const auto out = processor.processLayerFrame(input, settings);
            // Checked on every refresh: even a delay of a billion never lets the input queue grow
            // past its capacity.
            ASSERT_LE(processor.delayedInputFrames().size(), DelayLine::kMaxFrames);
            if (i == 0 || i == refreshes - 1) {
                expectDefinedPicture(out, canvas);
            }
        }
    }
}

TEST(BadRecord, OutputLookWithBadValuesGivesADefinedFrame) {
    state::PlayerInfo look;
    look.videoDelay = std::numeric_limits<std::int64_t>::max();
    // An enum value outside the known orientations, which outputProcessingSettings turns into 1 as
    // checked below.
    look.orientation = static_cast<model::ImageOrientation>(99);
    look.layout = state::CanvasLayout::marginBox;
    look.margins = {kNaN, 2, -3, kInf};
    look.blurType = model::BlurType::lens;
    look.blurRadius = kNaN;
    look.saturation = kNaN;
    look.temperatureShift = kInf;
    FrameProcessor processor;
    processor.parentRect = {0, 0, 64, 36};
    processor.measuredRefreshRate = kInf;
    const ProcessingSettings settings = outputProcessingSettings(look);
    EXPECT_EQ(settings.orientation, 1);
    const Frame input{playback::testing::quadrants(64, 36), false, false,
                      model::LayerBlending::normal};
    std::optional<Frame> out;
    // With an infinite refresh rate and a delay of int64 max, kMaxFrames + 1 refreshes leave
    // exactly kMaxFrames frames waiting, so the delay is held to the line's capacity.
    for (std::size_t i = 0; i <= DelayLine::kMaxFrames; ++i) {
        out = processor.processOutputFrame(input, settings);
    }
    ASSERT_TRUE(out && out->image);
    expectDefinedPicture(out, {0, 0, 64, 36});
    EXPECT_EQ(processor.delayedOutputFrames().size(), DelayLine::kMaxFrames);
}
