/*
 * Tests the live sources: NDI receivers over a fake NDI runtime, and video capture over a fake
 * capture backend. Each test drives a source by calling acquireFrame once per refresh with a
 * rising host time. The NDI fixture's boot clock starts at 100 and its scatter is fixed at 1.5
 * seconds, so reconnect times can be checked exactly. Capture tests push frames on the backend,
 * wait until they are consumed, then run the manual main queue, so queued device and frame work
 * has landed before acquireFrame is called. SharedFrameSource with FrameSourceSharedWrapper is
 * checked to let two layers read one receiver or stream.
 */
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "base/ManualMainQueue.h"
#include "media/audio/AudioMixer.h"
#include "media/bridges/capture/FakeCaptureBackend.h"
#include "media/bridges/ndi/FakeNdiRuntime.h"
#include "playback/FrameSourceNDI.h"
#include "playback/FrameSourceVideoCapture.h"
#include "playback/SharedFrameSource.h"

using namespace tolvane;
using namespace tolvane::playback;
using media::capture::CaptureDevice;
using media::capture::DevicePosition;
using media::capture::FakeCaptureBackend;
using media::ndi::FakeNdiRuntime;

namespace {

// A playback environment whose reconnect interval is whatever the test sets; left empty, it
// reports no interval.
struct FixedEnvironment : PlaybackEnvironment {
    std::optional<double> interval;
    std::optional<double> ndiReconnectInterval() const override { return interval; }
};

class NdiSourceTest : public ::testing::Test {
  protected:
    // The sender exists before any source is made, so make() connects to a present sender.
    NdiSourceTest() { runtime.addSender("Studio (Cam 1)"); }
    // Waits for receiver teardowns in the body, so they finish before the members, the fake
    // runtime among them, are destroyed.
    ~NdiSourceTest() override { media::ndi::waitForReceiverTeardowns(); }

    // One fake boot clock serves as both reconnect clock and clock, so setting it moves reconnect
    // timing. The computer name "stage-pc" and the scatter of 1.5 are what the expected receiver
    // names and reconnect times are built from.
    std::shared_ptr<FrameSourceNDI> make(bool lowBandwidth = false) {
        FrameSourceNDI::Options o;
        o.runtime = &runtime;
        o.mixer = &mixer;
        o.environment = &environment;
        o.reconnectClock = &bootClock;
        o.clock = &bootClock;
        o.computerName = [] { return "stage-pc"; };
        o.scatter = [] { return 1.5; };
        return std::make_shared<FrameSourceNDI>(
            FrameSourceNDI::Params{"Studio (Cam 1)", lowBandwidth}, o);
    }

    FakeNdiRuntime runtime;
    media::audio::AudioMixer mixer;
    FixedEnvironment environment;
    base::FakeClock bootClock{100};
};

// Low bandwidth asks the runtime for the lowest bandwidth. The frame time is the sender's time
// code divided by 1e7, and a frame is new only if its time code changed.
TEST_F(NdiSourceTest, NewFramesShowAtTheNextRefreshAndRepeatsShowNothing) {
    auto source = make(true);
    EXPECT_EQ(runtime.receiverSettings().back().receiverName, "Tolvane Player: stage-pc");
    EXPECT_EQ(runtime.receiverSettings().back().bandwidth, media::ndi::Bandwidth::lowest);
    EXPECT_EQ(source->stallingDelay, 1.0);
    EXPECT_FALSE(source->acquireFrame(1.0)) << "nothing received yet";
    EXPECT_FALSE(source->currentTime());

    runtime.sendFrame("Studio (Cam 1)");
    EXPECT_TRUE(source->acquireFrame(2.0));
    ASSERT_TRUE(source->currentFrame && source->currentFrame->image);
    EXPECT_FALSE(source->currentFrame->dimmed);
    EXPECT_DOUBLE_EQ(*source->currentTime(), FakeNdiRuntime::timecodeOf(1) / 1e7);
    EXPECT_FALSE(source->acquireFrame(3.0)) << "the same time code again";

    runtime.sendFrame("Studio (Cam 1)");
    EXPECT_TRUE(source->acquireFrame(4.0));
    // Two frames arrive but only one acquireFrame per host time succeeds; the second call at 4.0
    // returns false, and the later frame is taken at 5.0.
    runtime.sendFrame("Studio (Cam 1)");
    EXPECT_FALSE(source->acquireFrame(4.0)) << "a frame was already taken in this refresh";
    EXPECT_TRUE(source->acquireFrame(5.0));
}

// The last frame came at boot time 100, so with interval 5 and scatter 1.5 the first reconnect is
// due at 106.5: 106.4 keeps one receiver and 106.5 makes a second. The next is due 6.5 later, at
// 113.0, so 112.9 keeps two and 113.0 makes a third. After a reconnect the receiver name has a
// different form, and the current frame has no image.
TEST_F(NdiSourceTest, AFrozenStreamReconnectsAfterIntervalPlusScatterAndAgainLater) {
    environment.interval = 5;
    auto source = make();
    runtime.sendFrame("Studio (Cam 1)");
    ASSERT_TRUE(source->acquireFrame(1));  // T = 100
    runtime.setFrozen("Studio (Cam 1)", true);
    double host = 1;
    // Sets the boot clock, then refreshes with a host time one above the last, so every call
    // counts as a new refresh.
    auto refreshAt = [&](double bootTime) {
        bootClock.set(bootTime);
        source->acquireFrame(host += 1);
    };
    refreshAt(106.4);
    EXPECT_EQ(runtime.counters().receiversMade, 1);
    refreshAt(106.5);
    EXPECT_EQ(runtime.counters().receiversMade, 2) << "T + 5 + 1.5";
    EXPECT_EQ(runtime.receiverSettings().back().receiverName, "Tolvane Player/stage-pc");
    EXPECT_TRUE(source->currentFrame && !source->currentFrame->image);
    refreshAt(112.9);
    EXPECT_EQ(runtime.counters().receiversMade, 2);
    refreshAt(113.0);
    EXPECT_EQ(runtime.counters().receiversMade, 3);

    // Once the stream thaws, frames show again, and after teardowns only one receiver is live, so
    // each replaced receiver was torn down.
    runtime.setFrozen("Studio (Cam 1)", false);
    runtime.sendFrame("Studio (Cam 1)");
    EXPECT_TRUE(source->acquireFrame(host += 1)) << "the stream comes back";
    media::ndi::waitForReceiverTeardowns();
    EXPECT_EQ(runtime.counters().liveReceivers, 1);
}

// With no interval from the environment, even 9900 seconds of silence make no new receiver.
TEST_F(NdiSourceTest, WithoutAnIntervalAFrozenStreamStaysFrozen) {
    auto source = make();
    runtime.sendFrame("Studio (Cam 1)");
    source->acquireFrame(1);
    bootClock.set(10000);
    EXPECT_FALSE(source->acquireFrame(2));
    EXPECT_EQ(runtime.counters().receiversMade, 1);
}

// The sender's level is 0.5. The first render is 0, so a new source starts muted. Volume 0.5 gives
// 0.5 × 0.5 = 0.25 in the first sample. The buffer has room for 480 frames of two samples each.
TEST_F(NdiSourceTest, SoundFollowsTheVolumeAndStartsMuted) {
    runtime.setAudioLevel("Studio (Cam 1)", 0.5f);
    auto source = make();
    std::vector<float> out(2 * 480);
    mixer.render(out.data(), 480, 0);
    EXPECT_FLOAT_EQ(out[0], 0.0f);
    source->setVolume(0.5f);
    mixer.render(out.data(), 480, 0);
    EXPECT_FLOAT_EQ(out[0], 0.25f);
    source->restart();
    mixer.render(out.data(), 480, 0);
    EXPECT_FLOAT_EQ(out[0], 0.25f) << "a reconnect keeps the volume";
}

// Both wrappers get the frame at host time 1 and neither gets one at 2, while the runtime made one
// receiver only.
TEST_F(NdiSourceTest, TwoLayersShareOneReceiverAndBothGetEachFrame) {
    auto shared = std::make_shared<SharedFrameSource>(make());
    FrameSourceSharedWrapper a(shared, bootClock), b(shared, bootClock);
    runtime.sendFrame("Studio (Cam 1)");
    EXPECT_TRUE(a.acquireFrame(1));
    EXPECT_TRUE(b.acquireFrame(1));
    EXPECT_FALSE(a.acquireFrame(2));
    EXPECT_FALSE(b.acquireFrame(2));
    EXPECT_EQ(runtime.counters().receiversMade, 1);
}

// Frames under the new name are not shown, and a vanished sender gives false without clearing
// anything. With the old name back, two frames are sent and one acquire at 4 succeeds.
TEST_F(NdiSourceTest, ARenamedOrVanishedSourceLeavesTheLastPictureAndNoNewFrames) {
    auto source = make();
    runtime.sendFrame("Studio (Cam 1)");
    ASSERT_TRUE(source->acquireFrame(1));
    runtime.renameSender("Studio (Cam 1)", "Studio (Cam 2)");
    runtime.sendFrame("Studio (Cam 2)");
    EXPECT_FALSE(source->acquireFrame(2));
    runtime.removeSender("Studio (Cam 2)");
    EXPECT_FALSE(source->acquireFrame(3));
    runtime.addSender("Studio (Cam 1)");
    runtime.sendFrame("Studio (Cam 1)");
    runtime.sendFrame("Studio (Cam 1)");
    EXPECT_TRUE(source->acquireFrame(4)) << "the name is back";
}

// The receiver is named after the computer as the rest of the program names it (the pretty
// name people gave the machine), not after its network host name. Run in a child with private
// mount and host-name namespaces, so that both names can be set without touching the machine.
TEST(NdiSourceReceiverName, IsTheComputersNameAndNotTheHostName) {
    // The threadsafe style runs the child by re-executing the test binary. The child unshares
    // mount and host-name namespaces and makes mounts private, so the host name "net-name" and the
    // tmpfs over /etc stay inside the child. It then writes a pretty host name there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            if (::unshare(CLONE_NEWNS | CLONE_NEWUTS) != 0 ||
                ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::sethostname("net-name", 8) != 0 ||
                ::mount("tmpfs", "/etc", "tmpfs", 0, "size=64k") != 0) {
                // Without the rights for these namespaces the child exits with 2, which fails the
                // expected exit code 0 and says why.
                std::fprintf(stderr, "needs root for private namespaces: %s\n",
                             std::strerror(errno));
                std::_Exit(2);
            }
            std::ofstream("/etc/machine-info") << "PRETTY_HOSTNAME=\"Stage Left\"\n";
            FakeNdiRuntime runtime;
            FrameSourceNDI::Options o;
            o.runtime = &runtime;
            FrameSourceNDI source(FrameSourceNDI::Params{"Studio (Cam 1)", false}, o);
            const std::string name = runtime.receiverSettings().back().receiverName;
            std::fprintf(stderr, "receiver name: %s\n", name.c_str());
            std::_Exit(name == "Tolvane Player: Stage Left" ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "receiver name: Tolvane Player: Stage Left");
}

// Options carry only an environment and no runtime, so no frame is ever acquired.
TEST(NdiSourceWithoutRuntime, ShowsNothing) {
    FixedEnvironment environment;
    FrameSourceNDI::Options o;
    o.environment = &environment;
    FrameSourceNDI source({"Anything", false}, o);
    EXPECT_FALSE(source.acquireFrame(1));
    EXPECT_FALSE(source.acquireFrame(2));
}

class CaptureSourceTest : public ::testing::Test {
  protected:
    std::shared_ptr<FrameSourceVideoCapture> make(const std::string& captureString) {
        FrameSourceVideoCapture::Options o;
        o.backend = &backend;
        o.mainQueue = &queue;
        return std::make_shared<FrameSourceVideoCapture>(
            FrameSourceVideoCapture::Params::parse(captureString), o);
    }
    // Pushes n frames, waits until the backend has consumed them, then runs the main queue, so
    // delivery is finished before the test asks for a frame.
    void push(const std::string& id, int n = 1) {
        for (int i = 0; i < n; ++i)
            backend.pushFrame(id);
        backend.waitUntilConsumed(id);
        queue.runUntilIdle();
    }
    void waitForStream(const std::string& id) { ASSERT_TRUE(backend.waitForLiveStream(id)); }

    // One front camera and two external cards with unspecified position; "X" without an id picks
    // among the external ones.
    const CaptureDevice front{"usb-front", "Front", "/dev/video0", DevicePosition::front};
    const CaptureDevice card1{"pci-1", "Card 1", "/dev/video1", DevicePosition::unspecified};
    const CaptureDevice card2{"pci-2", "Card 2", "/dev/video2", DevicePosition::unspecified};
    base::ManualMainQueue queue;
    FakeCaptureBackend backend;
};

// "F" and "B" pick front and back cameras. "X/" is followed by a percent-encoded id, where %3A
// decodes to ":" and %2F to "/". "X//a/b" reads back "a". An unknown letter or an empty string
// gives no type. A bad escape keeps the external type but gives no id.
TEST_F(CaptureSourceTest, ParsesCaptureStrings) {
    using T = FrameSourceVideoCapture::DeviceType;
    struct Case {
        const char* text;
        std::optional<T> type;
        std::optional<std::string> id;
    };
    const Case cases[] = {
        {"F", T::frontCamera, std::nullopt},
        {"B", T::backCamera, std::nullopt},
        {"X/pci-0000%3A00%2Fusb", T::external, "pci-0000:00/usb"},
        {"X//a/b", T::external, "a"},
        {"Q", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"X/%zz", T::external, std::nullopt},
        {"X/%4", T::external, std::nullopt},
    };
    for (const Case& c : cases) {
        auto p = FrameSourceVideoCapture::Params::parse(c.text);
        EXPECT_EQ(p.deviceType, c.type) << c.text;
        EXPECT_EQ(p.deviceID, c.id) << c.text;
    }
}

// No devices give an empty list. Inputs follow the order devices were added: card1 as "X/pci-1",
// then "F" and "B" for the positioned cameras. In the odd id, "|", "/", the space, the two UTF-8
// bytes of "é" and "%" are escaped, while ":", "." and "-" stay as they are. Parsing entries 0 and
// 3 finds card1 and the odd device again.
TEST_F(CaptureSourceTest, VideoInputsNameEveryDeviceAsItsCaptureStringReadsBack) {
    EXPECT_TRUE(FrameSourceVideoCapture::videoInputs(&backend).empty());
    const CaptureDevice back{"usb-back", "Back", "/dev/video3", DevicePosition::back};
    const CaptureDevice odd{"pci-0000:00:14.0-usb-0:1|SER/1 é%", "Odd", "/dev/video4",
                            DevicePosition::unspecified};
    for (const auto& d : {card1, front, back, odd})
        backend.addDevice(d);
    const auto inputs = FrameSourceVideoCapture::videoInputs(&backend);
    EXPECT_EQ(inputs,
              (std::vector<std::string>{"X/pci-1", "F", "B",
                                        "X/pci-0000:00:14.0-usb-0:1%7CSER%2F1%20%C3%A9%25"}));
    for (std::size_t i : {0u, 3u}) {
        auto source = make(inputs[i]);
        EXPECT_EQ(source->findDevice(), i == 0 ? card1 : odd) << inputs[i];
    }
}

// Only pci-2 gets a stream. The first pushed frame sets the pipeline up and shows nothing; after
// two more, one acquire succeeds, and the next refresh has no new frame.
TEST_F(CaptureSourceTest, ShowsTheNewestFrameOncePerRefresh) {
    backend.addDevice(card1);
    backend.addDevice(card2);
    auto source = make("X");  // the later of two external devices
    EXPECT_EQ(backend.liveStreams("pci-2"), 1);
    EXPECT_EQ(backend.liveStreams("pci-1"), 0);
    push("pci-2", 1);  // sets the pipeline up
    EXPECT_FALSE(source->acquireFrame(1));
    push("pci-2", 2);
    ASSERT_TRUE(source->acquireFrame(2));
    EXPECT_FALSE(source->acquireFrame(3));
}

// Removal gives one grey frame, then false until the device returns and its new stream delivers.
TEST_F(CaptureSourceTest, ARemovedDeviceShowsGreyOnceAndResumesWhenBack) {
    backend.addDevice(card1);
    auto source = make("X/pci-1");
    push("pci-1", 2);
    ASSERT_TRUE(source->acquireFrame(1));
    backend.removeDevice("pci-1");
    queue.runUntilIdle();
    ASSERT_TRUE(source->acquireFrame(2)) << "grey placeholder";
    EXPECT_FALSE(source->acquireFrame(3));
    backend.addDevice(card1);
    queue.runUntilIdle();
    waitForStream("pci-1");
    push("pci-1", 2);  // the first sets the restarted pipeline up
    EXPECT_TRUE(source->acquireFrame(4));
    EXPECT_EQ(backend.openCount("pci-1"), 1) << "one session on the returned device";
}

// Unplugged and plugged back in before either the main queue or the old stream caught up: every
// device-change call finds the device present, and its old stream reports the loss only after.
TEST_F(CaptureSourceTest, ADeviceBackBeforeItsLossIsHandledResumes) {
    backend.addDevice(card1);
    auto source = make("X/pci-1");
    push("pci-1", 2);
    ASSERT_TRUE(source->acquireFrame(1));
    backend.removeDeviceHoldingDisconnect("pci-1");
    backend.addDevice(card1);
    queue.runUntilIdle();
    // The old stream's loss is reported only after the device is back; the new stream must still
    // deliver.
    backend.releaseHeldDisconnects();
    waitForStream("pci-1");
    push("pci-1", 2);
    EXPECT_TRUE(source->acquireFrame(2));
}

// With no front camera present, the first refresh gets a grey frame with an image and later ones
// get nothing.
TEST_F(CaptureSourceTest, NoDeviceGivesOneGreyFrame) {
    auto source = make("F");
    ASSERT_TRUE(source->acquireFrame(1));
    EXPECT_TRUE(source->currentFrame->image);
    EXPECT_FALSE(source->acquireFrame(2));
}

// Both wrappers see the pushed frames, while the backend opened the device once.
TEST_F(CaptureSourceTest, TwoLayersOnOneDeviceShareOneStream) {
    backend.addDevice(front);
    auto shared = std::make_shared<SharedFrameSource>(make("F"));
    FrameSourceSharedWrapper a(shared), b(shared);
    push("usb-front", 2);
    EXPECT_TRUE(a.acquireFrame(1));
    EXPECT_TRUE(b.acquireFrame(1));
    EXPECT_EQ(backend.openCount("usb-front"), 1);
}

TEST_F(CaptureSourceTest, ABusyDeviceShowsNothingAndReleasingTheSourceClosesIt) {
    backend.addDevice(card1);
    // Error 16 makes every open fail, so the source shows nothing even after frames are pushed.
    backend.setOpenError("pci-1", media::capture::CaptureError{16, "Device or resource busy"});
    auto source = make("X");
    push("pci-1", 2);
    EXPECT_FALSE(source->acquireFrame(1));
    backend.setOpenError("pci-1", std::nullopt);
    // Once the error is cleared, a new source opens one stream, and releasing it closes that
    // stream.
    source.reset();
    auto again = make("X");
    EXPECT_EQ(backend.liveStreams("pci-1"), 1);
    again.reset();
    EXPECT_EQ(backend.liveStreams("pci-1"), 0);
    // Runs the queued work before the fixture's queue and backend are destroyed.
    queue.runUntilIdle();
}

}  // namespace
