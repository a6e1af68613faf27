/*
 * Checks PlayerOverlays, which keeps the text, notices, loading bar, diagnostics and layout boxes
 * of one output and draws them over a frame in compose(). The fixture starts a GUI application,
 * since text needs one, and sets a 640×360 output. composed() renders compose() over a constant
 * grey frame, and brightBox finds where something lighter than that grey was drawn, with rows
 * counted from the bottom. needsRedraw reports any change since the last compose, and the tests
 * check it around their setters. The free functions nextSmallerFontSize and countdownPlacement are
 * checked alongside.
 */
#include <gtest/gtest.h>

#include "OverlayTestSupport.h"
#include "media/container/DownloadTask.h"
#include "output/overlay/OverlayPainting.h"
#include "output/overlay/PlayerOverlays.h"

namespace tolvane::output {
namespace {

using testing::brightBox;
using testing::rendered;

constexpr int kWidth = 640;
constexpr int kHeight = 360;

class PlayerOverlaysTest : public ::testing::Test {
  protected:
    // ensureGuiApplication has to run before any text is drawn; it returns at once if an
    // application already exists.
    void SetUp() override {
        testing::ensureGuiApplication();
        overlays_.setOutputSize(kWidth, kHeight);
    }

    // Uses a constant frame cropped to the output's size, so any pixel that differs from the grey
    // was drawn by the overlays.
    image::FloatRaster composed(float grey = 0) {
        const image::Image frame = image::Image::constantColor({grey, grey, grey, 1})
                                       .cropped({0, 0, double(kWidth), double(kHeight)});
        return rendered(overlays_.compose(frame), kWidth, kHeight);
    }
    // Raster rows of a band given from the top of the output, as fractions of its height.
    static int rowFromTop(double fraction) { return kHeight - int(fraction * kHeight); }

    PlayerOverlays overlays_;
};

// The overlay was never made visible, so the name draws nothing, and a 0.51 threshold finds
// nothing above the 0.5 grey.
TEST_F(PlayerOverlaysTest, NothingVisibleLeavesTheFrameAlone) {
    overlays_.setIdentificationText("Studio Left");
    const image::FloatRaster r = composed(0.5f);
    EXPECT_FALSE(brightBox(r, 0.51f));
    EXPECT_NEAR(r.at(320, 180).g, 0.5f, 1e-5);
    EXPECT_FALSE(overlays_.needsRedraw());
}

// The options hint is emptied so the name is the only bright thing.
TEST_F(PlayerOverlaysTest, IdentificationScreenCentresTheComputersName) {
    overlays_.setOptionsHint("");
    overlays_.setOverlayVisible(true);
    overlays_.setIdentificationText("Studio Left");
    EXPECT_TRUE(overlays_.needsRedraw());
    const auto box = brightBox(composed());
    ASSERT_TRUE(box);
    EXPECT_NEAR(box->centreX(), kWidth / 2.0, 3);
    // Rows count from the bottom, so the height minus the box centre gives the distance from the
    // top: 0.42 × 360 = 151.2, give or take 6 pixels.
    EXPECT_NEAR(kHeight - box->centreY(), 0.42 * kHeight, 6);
    EXPECT_GT(box->maxX - box->minX, 60);
    // Composing clears the pending change.
    EXPECT_FALSE(overlays_.needsRedraw());

    // Without remote control the name is not shown.
    overlays_.setIdentificationVisible(false);
    EXPECT_TRUE(overlays_.needsRedraw());
    EXPECT_FALSE(brightBox(composed()));
}

// 200 letters W are far wider than 640 pixels at the starting size. The font shrinks until the
// name fits inside the output, yet the name stays wider than half of it.
TEST_F(PlayerOverlaysTest, ALongNameShrinksToFitTheOutput) {
    overlays_.setOptionsHint("");
    overlays_.setOverlayVisible(true);
    overlays_.setIdentificationText(std::string(200, 'W'));
    const auto box = brightBox(composed());
    ASSERT_TRUE(box);
    EXPECT_GE(box->minX, 0);
    EXPECT_LT(box->maxX, kWidth);
    EXPECT_GT(box->maxX - box->minX, kWidth / 2);
}

// The results match subtracting the whole part of 3 % and then one more: 100 → 100 - 3 - 1 = 96,
// 96 → 96 - 2 - 1 = 93, and 13 → 13 - 0 - 1 = 12.
TEST(FittedFont, EachStepTakesThreePercentAndOnePixel) {
    std::vector<int> sizes;
    for (int size : {13, 12, 11, 100, 96, 93}) {
        sizes.push_back(nextSmallerFontSize(size));
    }
    EXPECT_EQ(sizes, (std::vector<int>{12, 11, 10, 96, 93, 90}));
}

// The notice area is the band from 80 % to 95 % down from the top, raster rows 18 to 71. The
// default options hint shows there until a notice holds the output.
TEST_F(PlayerOverlaysTest, NoticeAreaShowsTheControllerOrTheOptionsHint) {
    overlays_.setOverlayVisible(true);
    const int from = rowFromTop(0.95);
    const int to = rowFromTop(0.80);
    // No controller: the hint.
    EXPECT_TRUE(brightBox(composed(), 0.3f, from, to));
    // Held, but not this output: the notice with empty names, so nothing there.
    overlays_.setControllerNotice({true, "", ""});
    EXPECT_FALSE(brightBox(composed(), 0.3f, from, to));
    // Held by a controller: both names, one line each.
    overlays_.setControllerNotice({true, "Stage Controller", "Left Wall"});
    const image::FloatRaster r = composed();
    // The two names fall in separate bands, rows 45 to 55 and rows 31 to 41, so they sit on two
    // lines.
    EXPECT_TRUE(brightBox(r, 0.3f, rowFromTop(0.875), rowFromTop(0.845)));
    EXPECT_TRUE(brightBox(r, 0.3f, rowFromTop(0.915), rowFromTop(0.885)));
}

// The band runs from the top edge down to 60 % of the height.
TEST_F(PlayerOverlaysTest, AHintOfSeveralLinesKeepsTheSizeOfEachLine) {
    overlays_.setOverlayVisible(true);
    const std::string line = "Failed opening port 44188 (UDP, IPv4). Another application may";
    const auto hintBox = [&] {
        return brightBox(composed(), 0.3f, rowFromTop(1.0), rowFromTop(0.6));
    };
    overlays_.setOptionsHint(line);
    const auto one = hintBox();
    overlays_.setOptionsHint(line + "\n" + line + "\n" + line);
    const auto three = hintBox();
    ASSERT_TRUE(one && three);
    // Together the lines are wider than the output, each alone is not.
    EXPECT_NEAR(three->maxX - three->minX, one->maxX - one->minX, 2);
    EXPECT_GT(three->maxY - three->minY, 2.5 * (one->maxY - one->minY));
}

// showLoading replaces the title and shows the layer's name as the label. The bar reads the shared
// DownloadProgress each time it is drawn.
TEST_F(PlayerOverlaysTest, LoadingShowsTitleLayerNameAndAProgressBar) {
    overlays_.setOverlayVisible(true);
    overlays_.setTitleText("Opening");
    auto progress = std::make_shared<media::DownloadProgress>();
    progress->update(512, 1024);
    overlays_.showLoading(progress, "Intro video");
    EXPECT_EQ(overlays_.titleText(), "Loading…");
    EXPECT_EQ(overlays_.progressLabelText(), "Intro video");
    EXPECT_TRUE(overlays_.progressVisible());

    // The bar: 30 % of the width, centred, at 60 % of the height from the top.
    const int left = 224;
    // 30 % of 640 is 192, so the bar starts at (640 - 192) / 2 = 224.
    const int width = 192;
    // 60 % of 360 is 216 from the top, which is raster row 144.
    const int row = kHeight - 216;
    image::FloatRaster r = composed();
    // At 512 of 1024 bytes, the fill covers columns 224 to 319 at full white and the track beyond
    // it shows 0.25. The black frame left of the bar stays at 0.
    EXPECT_NEAR(r.at(left + 5, row).g, 1.0f, 1e-4);
    EXPECT_NEAR(r.at(left + width / 2 - 1, row).g, 1.0f, 1e-4);
    EXPECT_NEAR(r.at(left + width / 2 + 1, row).g, 0.25f, 1e-4);
    EXPECT_NEAR(r.at(left + width - 1, row).g, 0.25f, 1e-4);
    EXPECT_NEAR(r.at(left - 1, row).g, 0.0f, 1e-4);
    // The title and the layer's name above and below it.
    EXPECT_TRUE(brightBox(r, 0.3f, rowFromTop(0.56), rowFromTop(0.50)));
    EXPECT_TRUE(brightBox(r, 0.3f, rowFromTop(0.67), rowFromTop(0.62)));

    // The transfer moves on: the picture must be drawn again.
    EXPECT_FALSE(overlays_.needsRedraw());
    progress->update(1024, 1024);
    // Only the progress object changed; needsRedraw notices this without any setter being called.
    EXPECT_TRUE(overlays_.needsRedraw());
    r = composed();
    EXPECT_NEAR(r.at(left + width - 1, row).g, 1.0f, 1e-4);

    // The end of loading takes the bar away.
    overlays_.hideLoading();
    EXPECT_NEAR(composed().at(left + 5, row).g, 0.0f, 1e-4);
}

// A progress with no size yet draws a moving band, so needsRedraw stays true right after
// composing.
TEST_F(PlayerOverlaysTest, ATransferOfUnknownSizeKeepsTheBarMoving) {
    overlays_.setOverlayVisible(true);
    overlays_.showLoading(std::make_shared<media::DownloadProgress>(), std::nullopt);
    EXPECT_EQ(overlays_.progressLabelText(), std::nullopt);
    composed();
    EXPECT_TRUE(overlays_.needsRedraw());
}

// The diagnostic text is drawn over a dark backing that starts 5 pixels in from the top-left
// corner.
TEST_F(PlayerOverlaysTest, DiagnosticTextShowsOverEverythingAtTheTopLeft) {
    overlays_.setDiagnosticText("• State: playing\n• Current Track: ");
    EXPECT_TRUE(overlays_.diagnosticTextVisible());
    const image::FloatRaster r = composed(0.5f);
    // Its backing darkens the picture from the margin on, and nothing before it.
    const int margin = 5;
    EXPECT_NEAR(r.at(margin - 1, kHeight - margin).g, 0.5f, 1e-4);
    // The backing darkens with an alpha of 153/255: 0.5 × (1 - 0.6) = 0.2 on the grey frame.
    EXPECT_NEAR(r.at(margin, kHeight - 1 - margin).g, 0.5f * (1 - 153 / 255.0f), 1e-3);
    const auto box = brightBox(r, 0.6f);
    ASSERT_TRUE(box);
    EXPECT_GE(box->minX, margin);
    EXPECT_LT(box->minX, margin + 12);
    EXPECT_LT(kHeight - 1 - box->maxY, margin + 12);

    overlays_.setDiagnosticText("");
    EXPECT_FALSE(overlays_.diagnosticTextVisible());
    EXPECT_FALSE(brightBox(composed(0.5f), 0.51f));
}

TEST(PlayerOverlaysWithoutGui, TheBarStillShowsWhereTextCannot) {
    // Every test runs in a process of its own, so no QGuiApplication exists here unless the
    // whole suite runs in one process.
    PlayerOverlays overlays;
    overlays.setOutputSize(kWidth, kHeight);
    overlays.setOverlayVisible(true);
    overlays.setIdentificationText("Studio Left");
    overlays.setDiagnosticText("• State: playing");
    // With no progress object, the bar's empty track is still drawn.
    overlays.showLoading(nullptr, "Intro video");
    const image::FloatRaster r = rendered(overlays.compose(image::Image()), kWidth, kHeight);
    EXPECT_NEAR(r.at(320, kHeight - 216).a, 0.25f, 1e-4);  // the empty bar's track
    if (!qGuiApp) {
        EXPECT_FALSE(brightBox(r, 0.3f));
    }
}

// A canvas in box mode that covers the whole output, so its outline runs along the output's
// border.
struct WholeScreenCanvas : playback::LayoutEditing {
    bool isLayer() const override { return false; }
    playback::LayoutEditingMode layoutEditingMode() const override {
        return playback::LayoutEditingMode::box;
    }
    bool isGeneric() const override { return true; }
    image::Rect editingFrame() const override { return {0, 0, double(kWidth), double(kHeight)}; }
};

// updateDiagnostics takes the switch record, a function giving the inputs, a root and a canvas,
// and returns whether anything shown changed. With no record it neither asks for inputs nor shows
// text.
TEST_F(PlayerOverlaysTest, DiagnosticsFollowTheRecordInForce) {
    int asked = 0;
    auto values = [&] {
        ++asked;
        DiagnosticInputs inputs;
        inputs.vsyncHistory = ~std::uint64_t{0};
        return inputs;
    };
    auto canvas = std::make_shared<WholeScreenCanvas>();
    EXPECT_FALSE(overlays_.updateDiagnostics(std::nullopt, values, nullptr, canvas));
    EXPECT_EQ(overlays_.diagnosticText(), "");
    EXPECT_EQ(asked, 0);

    state::PlaybackDiagnosticOverlay switches;
    switches.vsyncRefresh = true;
    switches.layoutBoxes = true;
    // A null root leaves the canvas as the only layout box.
    EXPECT_TRUE(overlays_.updateDiagnostics(switches, values, nullptr, canvas));
    EXPECT_EQ(overlays_.diagnosticText(), "• V-Sync Refresh: " + std::string(64, '-') + " (0)");
    ASSERT_EQ(overlays_.layoutBoxes().layers.size(), 1u);
    // The canvas box: its outline runs along the output's outermost pixels.
    const image::FloatRaster r = composed();
    // The outline is yellow: full green and no blue on the rightmost column.
    EXPECT_NEAR(r.at(kWidth - 1, kHeight / 2).b, 0.0f, 1e-4);
    EXPECT_NEAR(r.at(kWidth - 1, kHeight / 2).g, 1.0f, 1e-4);

    // The same record again is no change.
    EXPECT_FALSE(overlays_.updateDiagnostics(switches, values, nullptr, canvas));
    EXPECT_TRUE(overlays_.updateDiagnostics(std::nullopt, values, nullptr, canvas));
    EXPECT_EQ(overlays_.diagnosticText(), "");
}

// For each output shape, the name is drawn on black and its top row is found. The countdown
// square, a quarter of the shorter side, must lie above that row and be centred; at 1920×1080 the
// side is 270.
TEST(CountdownPlacement, KeepsClearOfTheComputersNameOnEveryShapeOfOutput) {
    testing::ensureGuiApplication();
    struct Case {
        int width, height;
    };
    for (const Case c :
         {Case{1920, 1080}, Case{1280, 720}, Case{1080, 1920}, Case{800, 600}, Case{3840, 720}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        PlayerOverlays overlays;
        overlays.setOutputSize(c.width, c.height);
        overlays.setOptionsHint("");
        overlays.setOverlayVisible(true);
        overlays.setIdentificationText("Studio Left#2");
        const image::Image frame = image::Image::constantColor({0, 0, 0, 1})
                                       .cropped({0, 0, double(c.width), double(c.height)});
        const auto name = brightBox(rendered(overlays.compose(frame), c.width, c.height));
        ASSERT_TRUE(name);
        const CountdownPlacement place = countdownPlacement(c.width, c.height);
        // Rows from the top: the countdown ends above the name's first row.
        const int nameTop = c.height - 1 - name->maxY;
        EXPECT_LT(place.top + place.side, nameTop);
        EXPECT_GE(place.top, 0);
        EXPECT_EQ(place.side, std::min(c.width, c.height) / 4);
        EXPECT_NEAR(place.left + place.side / 2.0, c.width / 2.0, 1);
    }
}

// An output of zero size gets back the very same frame node, with nothing drawn over it.
TEST_F(PlayerOverlaysTest, AnOutputWithoutSizeGivesTheFrameBack) {
    overlays_.setOutputSize(0, 0);
    overlays_.setOverlayVisible(true);
    overlays_.setIdentificationText("Studio Left");
    overlays_.setDiagnosticText("text");
    const image::Image frame = image::Image::constantColor({0, 0, 0, 1}).cropped({0, 0, 8, 8});
    EXPECT_EQ(overlays_.compose(frame).node(), frame.node());
}

}  // namespace
}  // namespace tolvane::output
