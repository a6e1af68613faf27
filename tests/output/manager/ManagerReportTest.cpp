// The output's report.
#include <fstream>
#include <iterator>

#include "ManagerFixture.h"
#include "media/player/Fixtures.h"
#include "playback/FrameSourceVideoCapture.h"

namespace tolvane::output::testing {
namespace {

TEST_F(ManagerTest, TheReportTellsWhatTheOutputShowsAndWhatItsScreenCanDo) {
    // Two of the three pictures fail; only the first of them has a name, so the report lists
    // "Intro" and an empty string for the nameless one.
    loader->failing = {"gone.png", "lost.png"};
    auto m = makeManager(showRecord({{"s1", {{"a", pictureLayer("gone.png", "Intro")}}},
                                     {"s2", {{"b", pictureLayer("lost.png")}}},
                                     {"s3", {{"c", pictureLayer("fine.png", "Fine")}}}}),
                         1);
    queue.runUntilIdle();
    // The fixture's display supplies the fields only the view knows: refresh rate, size, render
    // stack, modes and picture counts.
    m->setDisplayController(display);
    m->goToSlide(3, false, std::nullopt);
    m->setMute(true);

    OutputSequencing sequencing;
    sequencing.seqclock = 12.5;
    sequencing.seqrealm = 4711;
    // The sequencing values are copied into the report unchanged, as the seqclock and seqrealm
    // checks show.
    const state::GScreenInfo info = m->screenInfo(sequencing);

    EXPECT_EQ(info.number, 1);
    EXPECT_TRUE(info.local);
    // Made for screen 1, the report keeps number 1 and adds "#2" to the name; the manager made
    // without a screen number in the next test reports the bare name.
    EXPECT_EQ(info.name, "Stage Left#2");
    EXPECT_EQ(info.gamma, model::GammaCurve::neutral());
    EXPECT_EQ(info.mute, true);
    EXPECT_EQ(info.content, model::ContentMode::transparent);
    EXPECT_FALSE(info.fillMode.has_value());
    EXPECT_EQ(info.trackID, "");
    EXPECT_EQ(info.slideNumber, 3);
    EXPECT_FALSE(info.seek.has_value());
    EXPECT_EQ(info.playing, true);
    EXPECT_EQ(info.refreshRate, 59.94);
    EXPECT_EQ(info.size, (std::vector<std::int64_t>{1920, 1080}));
    EXPECT_EQ(info.seqclock, 12.5);
    EXPECT_EQ(info.seqrealm, 4711);
    EXPECT_EQ(info.profile, "macPlayer");
    EXPECT_EQ(info.version, "1.2");
    EXPECT_EQ(info.build, "345");
    EXPECT_EQ(info.renderStack, "OpenGL");
    EXPECT_EQ(info.capabilities, 7);
    EXPECT_EQ(info.availableModes,
              (std::vector<state::DisplayMode>{mode(1920, 1080, 60), mode(1920, 1080, 50),
                                               mode(1280, 720, 60)}));
    EXPECT_EQ(info.displayMode, mode(1920, 1080, 60));
    EXPECT_FALSE(info.screenBrightness.has_value());
    EXPECT_FALSE(info.battery.has_value());
    EXPECT_EQ(info.temp, 0);
    EXPECT_EQ(info.vinputs, std::vector<std::string>{});
    EXPECT_EQ(info.isLoading, false);
    // Failures follow slide order; fine.png on slide 3 loads and is not listed.
    EXPECT_EQ(info.loadFailures, (std::vector<std::string>{"Intro", ""}));

    // The report is the record controllers know, key for key: the output's picture counts are
    // for the status page alone.
    const base::coding::Value encoded = state::encodeValue(info);
    // encodeValue must yield an object, or the key checks below would test nothing.
    ASSERT_NE(encoded.asObject(), nullptr);
    EXPECT_FALSE(encoded.asObject()->contains("presentedFrames"));
    EXPECT_FALSE(encoded.asObject()->contains("missedRefreshes"));
    const auto status = m->displayStatus();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->presentedFrames, 7200u);
    EXPECT_EQ(status->missedRefreshes, 3u);
}

TEST_F(ManagerTest, WithoutItsViewTheReportLeavesOutWhatOnlyTheViewKnows) {
    auto m = makeManager(pictureShow(1));
    {
        // The view lives only in this block; when the block ends, the test drops its last
        // reference to it.
        auto view = std::make_shared<FakePlaybackDisplay>();
        m->setDisplayController(view);
        EXPECT_TRUE(m->screenInfo({}).refreshRate.has_value());
    }
    // With the view gone, every view-only field is unset, so the manager must not keep the view
    // alive.
    const state::GScreenInfo info = m->screenInfo({});
    EXPECT_FALSE(info.refreshRate.has_value());
    EXPECT_FALSE(info.size.has_value());
    EXPECT_FALSE(info.renderStack.has_value());
    EXPECT_FALSE(info.availableModes.has_value());
    EXPECT_FALSE(info.displayMode.has_value());
    EXPECT_FALSE(m->displayStatus().has_value());
    // An empty sequencing gives realm 0 and no clock.
    EXPECT_EQ(info.seqrealm, 0);
    EXPECT_FALSE(info.seqclock.has_value());
    EXPECT_EQ(info.name, "Stage Left");
}

// Controllers ask for reports as often as the reply limit lets them: the screen's modes come
// from what the window system last said, and it is asked again only after it announces a
// change or the player sets a mode.
TEST_F(ManagerTest, ReportsAskTheWindowSystemAgainOnlyAfterAModeChange) {
    auto m = makeManager(pictureShow(1));
    m->setDisplayController(display);
    // Counts window-system queries from here on; setting the display controller may already have
    // queried.
    const int queriesBefore = modeBackend.queries;
    for (int i = 0; i < 1000; ++i) {
        EXPECT_EQ(m->screenInfo({}).displayMode, mode(1920, 1080, 60));
    }
    // A thousand reports cost at most two queries: the modes once and the current mode once.
    EXPECT_LE(modeBackend.queries - queriesBefore, 2) << "a screen's modes and its current mode";

    // Another program switches the screen to 50 Hz and adds a mode; the window system says so.
    modeBackend.screens["HDMI-1"].currentId = 3;
    modeBackend.screens["HDMI-1"].modes.push_back({4, mode(3840, 2160, 30)});
    // Bumping the change count is how the fake window system announces a change; the next report
    // must query again, see mode 3 (the 50 Hz one) and list the added 4K mode first.
    ++modeBackend.changes;
    state::GScreenInfo info = m->screenInfo({});
    EXPECT_EQ(info.displayMode, mode(1920, 1080, 50));
    ASSERT_TRUE(info.availableModes);
    EXPECT_EQ(info.availableModes->front(), mode(3840, 2160, 30));

    // The controller asks for 720p: the next report has it.
    state::GScreenState s;
    s.displayMode = mode(1280, 720, 60);
    // Applying a mode makes the next report show it, and later reports go back to not querying.
    m->apply(s, false);
    EXPECT_EQ(m->screenInfo({}).displayMode, mode(1280, 720, 60));
    const int queriesAfterChange = modeBackend.queries;
    for (int i = 0; i < 1000; ++i) {
        m->screenInfo({});
    }
    EXPECT_LE(modeBackend.queries - queriesAfterChange, 2);
}

TEST_F(ManagerTest, ALoadingOutputPlaysUnlessFrozenAndTheIdentificationTrackIsNamed) {
    // Loads stay pending until the queue runs, so the output is still loading when the report is
    // taken.
    loader->atOnce = false;
    auto m = makeManager(pictureShow(2));
    m->setCurrentTrackID(model::SpecialTrack::id);
    auto info = m->screenInfo({});
    EXPECT_EQ(info.isLoading, true);
    EXPECT_EQ(info.playing, true);
    EXPECT_EQ(info.trackID, "/id");
    // Once frozen, the output reports not playing, even while it is loading.
    m->setFrozen(true);
    EXPECT_EQ(m->screenInfo({}).playing, false);
}

TEST_F(ManagerTest, VideoInputsAreNamedAsCaptureStrings) {
    media::capture::FakeCaptureBackend devices;
    // Device IDs are percent-encoded after "X/": the space becomes %20 and the slash %2F, so the
    // slash still separates the prefix.
    devices.addDevice(
        {"usb 1/2", "Camera", "/dev/video0", media::capture::DevicePosition::unspecified});
    // An unspecified device with an empty ID gives a bare "X"; back and front cameras give "B" and
    // "F" with no ID.
    devices.addDevice({"", "Grabber", "/dev/video1", media::capture::DevicePosition::unspecified});
    devices.addDevice({"rear", "Rear", "/dev/video2", media::capture::DevicePosition::back});
    devices.addDevice({"front", "Front", "/dev/video3", media::capture::DevicePosition::front});
    EXPECT_EQ(playback::FrameSourceVideoCapture::videoInputs(&devices),
              (std::vector<std::string>{"X/usb%201%2F2", "X", "B", "F"}));
    // Parsing reverses the encoding and recovers the raw ID.
    const auto parsed = playback::FrameSourceVideoCapture::Params::parse("X/usb%201%2F2");
    EXPECT_EQ(parsed.deviceID, "usb 1/2");
}

}  // namespace
}  // namespace tolvane::output::testing

namespace tolvane::output::testing {
namespace {

// Builds one PNG chunk: the data length as four big-endian bytes, then type and data, then the
// CRC-32 of type and data, inverted when rightSum is false so the chunk fails its check.
std::string pngChunk(const std::string& type, const std::string& data, bool rightSum = true) {
    auto be32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                           static_cast<char>(v >> 8), static_cast<char>(v)};
    };
    const std::string summed = type + data;
    // Bitwise CRC-32 over reflected bits: it starts from all ones and is inverted at the end.
    std::uint32_t sum = 0xffffffffu;
    for (const char byte : summed) {
        sum ^= static_cast<unsigned char>(byte);
        for (int bit = 0; bit < 8; ++bit) {
            // 0u - (sum & 1u) is all ones when the low bit is set and zero otherwise, so the
            // polynomial is xored in only for a set bit, without a branch.
            sum = (sum >> 1) ^ (0xedb88320u & (0u - (sum & 1u)));
        }
    }
    sum = ~sum;
    return be32(static_cast<std::uint32_t>(data.size())) + summed + be32(rightSum ? sum : ~sum);
}

// A picture header of the given size, followed by `rest`.
std::string pngWithHeader(std::uint32_t side, bool rightSum, const std::string& rest) {
    // The first eight bytes are overwritten below; the rest are kept as given.
    std::string header{"\x00\x00\x00\x00\x00\x00\x00\x00\x08\x06\x00\x00\x00", 13};
    for (int i = 0; i < 4; ++i) {
        // Writes side big-endian into the width (bytes 0–3) and the height (bytes 4–7); for
        // example, side 65535 gives 00 00 FF FF in each.
        header[i] = header[4 + i] = static_cast<char>(side >> (24 - 8 * i));
    }
    return std::string("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header, rightSum) + rest;
}

// A picture that arrives but cannot be decoded is a load failure the controller sees, with a
// reason, and not only a line on standard error.
TEST_F(ManagerTest, APictureThatCannotBeDecodedIsReportedAsALoadFailure) {
    // 33 is the length pngWithHeader puts before rest: 8 signature bytes plus a 25-byte header
    // chunk (4 length, 4 type, 13 data, 4 sum). The tail is therefore everything after the tiny
    // picture's header.
    const std::string tail(kTinyPicture.substr(33));
    // Each case is a file the loader delivers that the decoder must reject: no bytes, a bad header
    // sum, a 65535 × 65535 header followed only by the end chunk, or a picture cut at 40 bytes.
    const struct {
        const char* what;
        std::string content;
    } cases[] = {
        {"empty file", ""},
        {"damaged checksum", pngWithHeader(1, false, tail)},
        {"huge header without pixels", pngWithHeader(65535, true, pngChunk("IEND", ""))},
        {"cut short", std::string(kTinyPicture.substr(0, 40))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = std::string(c.what) + ".png";
        loader->contents = {{name, c.content}};
        // Slide 2's fine.png loads, so "Poster" is the only failure.
        auto m = makeManager(showRecord({{"s1", {{"a", pictureLayer(name, "Poster")}}},
                                         {"s2", {{"b", pictureLayer("fine.png", "Fine")}}}}));
        queue.runUntilIdle();
        EXPECT_FALSE(m->isLoading());
        const state::GScreenInfo info = m->screenInfo(OutputSequencing{});
        EXPECT_EQ(info.loadFailures, std::vector<std::string>{"Poster"});
        // The first entry of the loading list is slide 1's failing layer.
        const auto layer = m->loadingList().front();
        ASSERT_TRUE(layer->loadError().has_value());
        EXPECT_EQ(layer->loadError()->errorDescription(), "Decoding media failed.");
        EXPECT_TRUE(layer->loadError()->failureReason().has_value());
        fs::remove(folder / "media" / name);
    }
}

}  // namespace
}  // namespace tolvane::output::testing

namespace tolvane::output::testing {
namespace {

// A clip that arrives empty or cut short cannot be played: a load failure the controller sees,
// with a reason, instead of a player that fails and resets the outputs over and over. A good
// clip beside them still plays.
TEST_F(ManagerTest, AClipThatCannotBeOpenedIsReportedAsALoadFailure) {
    const std::string clip = fileBytes(media::testing::counterClip1s());
    // The clip must be well over 300 bytes for the 300-byte prefix to be truly cut short.
    ASSERT_GT(clip.size(), 1000u);
    loader->contents = {{"empty.mov", ""}, {"cut.mov", clip.substr(0, 300)}, {"good.mov", clip}};
    auto m = makeManager(showRecord({{"s1", {{"a", clipLayer("empty.mov", "Empty Clip")}}},
                                     {"s2", {{"b", clipLayer("cut.mov", "Cut Clip")}}},
                                     {"s3", {{"c", clipLayer("good.mov", "Good Clip")}}}}));
    queue.runUntilIdle();
    m->setDisplayController(display);

    // Each slide in turn for a second's worth of refreshes, as the display link would give.
    const auto framesShown = [&] {
        int frames = 0;
        // Sixty refreshes of 1/60 s make one second at 60 Hz, and only the refreshes that yield a
        // frame are counted.
        for (int refresh = 0; refresh < 60; ++refresh) {
            queue.advanceBy(1.0 / 60);
            if (m->compositionFrameSource()->aquireNextFrame(queue.clock().now())) {
                ++frames;
            }
        }
        return frames;
    };
    int goodFrames = 0;
    for (const std::int64_t slide : {1, 2, 3}) {
        m->goToSlide(slide, false, std::nullopt);
        const int frames = framesShown();
        // Only the good clip's count is kept; the broken slides are visited so the checks below
        // can show the output is not loading and is still on s3 after them.
        if (slide == 3) {
            goodFrames = frames;
        }
    }
    EXPECT_FALSE(m->isLoading());
    EXPECT_EQ(currentSlideID(*m), "s3");
    // More than 10 of the 60 refreshes must bring a frame.
    EXPECT_GT(goodFrames, 10) << "the good clip does not play";

    const state::GScreenInfo info = m->screenInfo(OutputSequencing{});
    // Both broken clips are listed in slide order; the good clip is not.
    EXPECT_EQ(info.loadFailures, (std::vector<std::string>{"Empty Clip", "Cut Clip"}));
    for (const auto& layer : m->loadingList()) {
        SCOPED_TRACE(layer->state().name.value_or(""));
        // Layers are told apart by their medium: every layer except good.mov must carry an error
        // with a reason.
        if (layer->state().media != "good.mov") {
            ASSERT_TRUE(layer->loadError().has_value());
            EXPECT_EQ(layer->loadError()->errorDescription(), "Decoding media failed.");
            EXPECT_TRUE(layer->loadError()->failureReason().has_value());
        } else {
            EXPECT_FALSE(layer->loadError().has_value());
        }
    }
}

}  // namespace
}  // namespace tolvane::output::testing
