/*
 * Exercises KWNDIReceiver and KWNDIFinder over FakeNdiRuntime, whose counters record receivers,
 * frame synchronisers, captures and frees, and whose frames carry an index and a time code that
 * frameIndexIn and timecodeOf read back. A receiver is started on a named sender and then polled
 * with captureNewFramePixelBufferWithTimeCode, which returns a buffer or null and writes a time
 * code either way. Receptions are torn down asynchronously, so tests call waitForReceiverTeardowns
 * before checking counters or the stop line.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "base/Log.h"
#include "media/audio/AudioMixer.h"
#include "media/bridges/ndi/FakeNdiRuntime.h"
#include "media/bridges/ndi/KWNDIFinder.h"
#include "media/bridges/ndi/KWNDIReceiver.h"
#include "media/bridges/ndi/NDIVersionString.h"

namespace tolvane::media::ndi {
namespace {

class NdiReceiverTest : public ::testing::Test {
  protected:
    // TearDown runs before the runtime member is destroyed, so waiting here lets every pending
    // teardown finish while the runtime still exists.
    void TearDown() override { waitForReceiverTeardowns(); }

    // -1 stands for no buffer, so an absent frame shows in the comparisons.
    std::int64_t indexOf(const std::shared_ptr<const image::PixelBuffer>& b) {
        return b ? FakeNdiRuntime::frameIndexIn(*b) : -1;
    }
    int countLines(const std::vector<std::string>& lines, const std::string& part) {
        return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](auto& l) {
            return l.find(part) != std::string::npos;
        }));
    }

    FakeNdiRuntime runtime;
};

TEST_F(NdiReceiverTest, HandsOutTheSendersFramesWithoutCopyingAndWithTheirTimecodes) {
    runtime.addSender("Studio (Cam 1)");
    KWNDIReceiver receiver("Tolvane Player: host", runtime);
    std::int64_t tc = 99;
    EXPECT_EQ(receiver.captureNewFramePixelBufferWithTimeCode(tc), nullptr);
    // Before any start, the call gives no buffer and resets the time code to 0.
    EXPECT_EQ(tc, 0) << "no reception yet";

    // Passing true asks for the lowest bandwidth; the receiver's name reaches the runtime
    // unchanged.
    receiver.start("Studio (Cam 1)", true);
    ASSERT_EQ(runtime.receiverSettings().size(), 1u);
    EXPECT_EQ(runtime.receiverSettings()[0].bandwidth, Bandwidth::lowest);
    EXPECT_EQ(runtime.receiverSettings()[0].receiverName, "Tolvane Player: host");

    tc = -1;
    EXPECT_EQ(receiver.captureNewFramePixelBufferWithTimeCode(tc), nullptr)
        << "nothing received yet";
    runtime.sendFrame("Studio (Cam 1)");
    auto first = receiver.captureNewFramePixelBufferWithTimeCode(tc);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(indexOf(first), 1);
    // The time code written is the one the sender put on frame 1.
    EXPECT_EQ(tc, FakeNdiRuntime::timecodeOf(1));
    EXPECT_EQ(first->format, image::PixelFormat::bgra8);
    EXPECT_EQ(first->width, 64);

    // The synchroniser repeats its latest frame: every call still gives a buffer of its own.
    auto again = receiver.captureNewFramePixelBufferWithTimeCode(tc);
    ASSERT_NE(again, nullptr);
    // Both buffers point into the same frame memory, so each handed-out buffer refers to the
    // runtime's frame rather than to a copy.
    EXPECT_EQ(again->data(), first->data()) << "same frame memory, not a copy";
    EXPECT_EQ(tc, FakeNdiRuntime::timecodeOf(1));

    runtime.sendFrame("Studio (Cam 1)");
    EXPECT_EQ(indexOf(receiver.captureNewFramePixelBufferWithTimeCode(tc)), 2);
    // ignoreNewFrame takes the current frame without a buffer but still reports its time code.
    EXPECT_TRUE(receiver.ignoreNewFrame(tc));
    EXPECT_EQ(tc, FakeNdiRuntime::timecodeOf(2));

    first.reset();
    again.reset();
    const auto c = runtime.counters();
    // With both buffers released, every frame taken from the runtime has been freed.
    EXPECT_EQ(c.videoCaptures, c.videoFrees) << "every captured frame is given back once";
}

TEST_F(NdiReceiverTest, ABufferKeptAfterTheReceiverIsGoneKeepsTheRuntimeObjectsAlive) {
    runtime.addSender("A");
    runtime.sendFrame("A");
    base::ScopedLogCapture log;
    std::shared_ptr<const image::PixelBuffer> kept;
    {
        KWNDIReceiver receiver("r", runtime);
        receiver.start("A", false);
        std::int64_t tc = 0;
        // This buffer is kept past the receiver's scope below.
        kept = receiver.captureNewFramePixelBufferWithTimeCode(tc);
        ASSERT_NE(kept, nullptr);
    }
    waitForReceiverTeardowns();
    // The kept buffer holds the receiver and its frame synchroniser alive, and the reception has
    // not logged its stop.
    EXPECT_EQ(runtime.counters().liveReceivers, 1);
    EXPECT_EQ(runtime.counters().liveFrameSyncs, 1);
    EXPECT_EQ(countLines(log.traces(), "NDIReceiver stopped"), 0);
    EXPECT_EQ(FakeNdiRuntime::frameIndexIn(*kept), 1) << "pixels still readable";

    // Released on another thread, as a renderer would.
    std::thread([&] { kept.reset(); }).join();
    // Dropping the last buffer ends the reception; its objects go only after the frame is given
    // back, so none is destroyed while frames are out.
    waitForReceiverTeardowns();
    const auto c = runtime.counters();
    EXPECT_EQ(c.liveReceivers, 0);
    EXPECT_EQ(c.liveFrameSyncs, 0);
    EXPECT_EQ(c.destroyedWhileFramesOut, 0);
    EXPECT_EQ(countLines(log.traces(), "NDIReceiver stopped"), 1);
}

TEST_F(NdiReceiverTest, RestartingOnAnotherSourceEndsTheFirstReceptionPromptly) {
    runtime.addSender("A");
    runtime.addSender("B");
    runtime.sendFrame("B");
    base::ScopedLogCapture log;
    KWNDIReceiver receiver("r", runtime);
    // Stopping a receiver that never started logs nothing and makes no objects.
    receiver.stop();  // idle: nothing happens
    receiver.start("A", false);
    // Restarting on B ends the reception of A: two receivers were made, one remains, and one stop
    // line is logged.
    receiver.start("B", false);
    waitForReceiverTeardowns();
    EXPECT_EQ(runtime.counters().receiversMade, 2);
    EXPECT_EQ(runtime.counters().liveReceivers, 1);
    EXPECT_EQ(countLines(log.traces(), "NDIReceiver stopped"), 1);
    std::int64_t tc = 0;
    EXPECT_NE(receiver.captureNewFramePixelBufferWithTimeCode(tc), nullptr);
    // The start line names the receiver and its new source.
    EXPECT_EQ(countLines(log.traces(), "r started: B"), 1);
}

TEST_F(NdiReceiverTest, AFailedReceiverGivesNoPictureAndIsLogged) {
    runtime.setReceiverCreationFails(true);
    base::ScopedLogCapture log;
    KWNDIReceiver receiver("r", runtime);
    receiver.start("A", false);
    std::int64_t tc = 5;
    EXPECT_EQ(receiver.captureNewFramePixelBufferWithTimeCode(tc), nullptr);
    // A failed creation leaves no reception, so the time code is reset to 0 and one error line
    // names the source.
    EXPECT_EQ(tc, 0);
    EXPECT_EQ(countLines(log.traces(), "r ERROR: Failed to create receiver: A"), 1);
}

TEST_F(NdiReceiverTest, MalformedFramesAreDroppedWithOneLogLinePerReception) {
    runtime.addSender("Bad");
    // Builds a raw frame with its own pixel memory attached, so the runtime hands out exactly
    // these sizes.
    auto frame = [](int w, int h, std::uint32_t format, int stride, std::int64_t tc,
                    std::size_t bytes) {
        VideoFrame f;
        f.width = w;
        f.height = h;
        f.fourCC = format;
        f.lineStrideBytes = stride;
        f.timecode = tc;
        auto memory = std::make_shared<image::PixelBuffer>();
        memory->bytes.resize(bytes);
        FakeNdiRuntime::showPicture(f, std::move(memory));
        return f;
    };
    struct Case {
        const char* what;
        VideoFrame frame;
    };
    // Each case has its own time code, so the check below shows which frame was read. "claims more
    // than the memory" needs 8 rows of 32 bytes, 256, against 64; "truncated memory" needs 4 rows
    // of 16, 64, against 40.
    const std::vector<Case> cases = {
        {"unsupported format", frame(4, 4, fourCC('U', 'Y', 'V', 'Y'), 16, 1, 64)},
        {"0x0", frame(0, 0, kFourCCBGRA, 0, 2, 64)},
        {"huge", frame(100000, 100000, kFourCCBGRA, 400000, 3, 64)},
        {"stride below the row", frame(4, 4, kFourCCBGRA, 8, 4, 64)},
        {"claims more than the memory", frame(8, 8, kFourCCBGRX, 32, 5, 64)},
        {"truncated memory", frame(4, 4, kFourCCBGRA, 16, 6, 40)},
        {"negative stride", frame(4, 4, kFourCCBGRA, -16, 7, 64)},
    };
    base::ScopedLogCapture log;
    KWNDIReceiver receiver("r", runtime);
    receiver.start("Bad", false);
    for (const Case& c : cases) {
        runtime.sendRawFrame("Bad", c.frame);
        // Three reads each, because the synchroniser repeats the frame: every read gives no
        // buffer, yet still the frame's time code.
        for (int i = 0; i < 3; ++i) {
            std::int64_t tc = -1;
            EXPECT_EQ(receiver.captureNewFramePixelBufferWithTimeCode(tc), nullptr) << c.what;
            EXPECT_EQ(tc, c.frame.timecode) << c.what;
        }
    }
    // Seven malformed frames, each read three times, produce a single log line for this reception.
    EXPECT_EQ(countLines(log.traces(), "such frames are dropped"), 1);
    runtime.sendFrame("Bad");
    std::int64_t tc = 0;
    EXPECT_NE(receiver.captureNewFramePixelBufferWithTimeCode(tc), nullptr)
        << "a good frame after bad ones is shown";
    // Dropped frames are given back to the runtime as well.
    EXPECT_EQ(runtime.counters().videoCaptures, runtime.counters().videoFrees);
}

TEST_F(NdiReceiverTest, SoundGoesIntoTheMixerAtTheReceiversVolume) {
    runtime.addSender("A");
    runtime.setAudioLevel("A", 0.5f);
    audio::AudioMixer mixer;
    KWNDIReceiver receiver("r", runtime, &mixer);
    // Set before start, the volume still applies once the reception begins.
    receiver.setVolume(0.5f);  // before start: applied to the reception's player
    receiver.start("A", false);
    std::vector<float> out(2 * 1000, 9.0f);
    mixer.render(out.data(), 1000, 0.0);
    // Sender level 0.5 times volume 0.5 gives 0.25 in every sample of the 2-channel, 1000-frame
    // buffer; the first and last samples show the whole prefilled buffer was written.
    EXPECT_FLOAT_EQ(out.front(), 0.25f);
    EXPECT_FLOAT_EQ(out.back(), 0.25f);
    receiver.setVolume(0.0f);
    mixer.render(out.data(), 1000, 0.0);
    EXPECT_FLOAT_EQ(*std::max_element(out.begin(), out.end()), 0.0f);

    receiver.setVolume(1.0f);
    runtime.setAudioTruncated("A", true);
    base::ScopedLogCapture log;
    for (int i = 0; i < 5; ++i)
        mixer.render(out.data(), 1000, 0.0);
    // Truncated audio is mixed as silence, and five renders log one line.
    EXPECT_FLOAT_EQ(*std::max_element(out.begin(), out.end()), 0.0f) << "bad audio is silence";
    EXPECT_EQ(countLines(log.traces(), "NDI audio dropped"), 1);

    receiver.stop();
    // Filled with 7 so that a render leaving the buffer untouched would show.
    std::fill(out.begin(), out.end(), 7.0f);
    mixer.render(out.data(), 1000, 0.0);
    EXPECT_FLOAT_EQ(out[0], 0.0f) << "a stopped reception is no longer mixed";
}

TEST_F(NdiReceiverTest, FinderReportsEachChangeOnce) {
    KWNDIFinder finder(runtime);
    // updateSources returns true only when the list differs from the last one; sourceNames stays
    // empty until a list has been taken.
    EXPECT_FALSE(finder.updateSources()) << "no sources and no list: no change";
    EXPECT_FALSE(finder.sourceNames().has_value());
    runtime.addSender("A");
    runtime.addSender("B");
    EXPECT_TRUE(finder.updateSources());
    EXPECT_EQ(*finder.sourceNames(), (std::vector<std::string>{"A", "B"}));
    EXPECT_FALSE(finder.updateSources());
    runtime.renameSender("B", "C");
    EXPECT_TRUE(finder.updateSources());
    EXPECT_EQ(*finder.sourceNames(), (std::vector<std::string>{"A", "C"}));
    runtime.removeSender("A");
    // Removing every sender is a change to an empty list, not a return to no list.
    runtime.removeSender("C");
    EXPECT_TRUE(finder.updateSources());
    EXPECT_TRUE(finder.sourceNames()->empty());
}

TEST_F(NdiReceiverTest, TheProgramsRuntimeReportsNoNdi) {
    // Without a runtime argument, the objects use the program's own runtime, which reports no NDI
    // here: no version, no sources and no picture.
    EXPECT_FALSE(NDIVersionString().has_value());
    KWNDIFinder finder;
    EXPECT_FALSE(finder.updateSources());
    KWNDIReceiver receiver("r");
    receiver.start("Anything", false);
    std::int64_t tc = 3;
    EXPECT_EQ(receiver.captureNewFramePixelBufferWithTimeCode(tc), nullptr);
    // Given the FakeNdiRuntime, the version string is that runtime's own.
    EXPECT_EQ(NDIVersionString(runtime), "NDI SDK FAKE 5.6.0");
}

TEST_F(NdiReceiverTest, AVanishedSenderRepeatsItsLastFrameAndResumesWhenBack) {
    runtime.addSender("A");
    runtime.sendFrame("A");
    KWNDIReceiver receiver("r", runtime);
    receiver.start("A", false);
    std::int64_t tc = 0;
    EXPECT_EQ(indexOf(receiver.captureNewFramePixelBufferWithTimeCode(tc)), 1);
    runtime.removeSender("A");
    // With the sender gone, the synchroniser still gives its last frame.
    EXPECT_EQ(indexOf(receiver.captureNewFramePixelBufferWithTimeCode(tc)), 1);
    runtime.addSender("A");
    runtime.sendFrame("A");
    // The returning sender numbers from 1, and its frame replaces the old one along with its time
    // code.
    EXPECT_EQ(indexOf(receiver.captureNewFramePixelBufferWithTimeCode(tc)), 1)
        << "a new sender counts from 1 again";
    EXPECT_EQ(tc, FakeNdiRuntime::timecodeOf(1));
    runtime.sendFrame("A");
    EXPECT_EQ(indexOf(receiver.captureNewFramePixelBufferWithTimeCode(tc)), 2);
}

}  // namespace
}  // namespace tolvane::media::ndi
