/*
 * Drives KWVideoCapturePipeline against FakeCaptureBackend, with a ManualMainQueue as the
 * delegate's call-back queue so that deliveries happen only when a test runs the queue. The
 * fixture registers one camera and installs a RecordingDelegate. Each test selects a device,
 * enables rendering, starts running, pushes frames and waits until the frame thread has taken
 * them, then runs the queue and checks what the delegate recorded. Frame numbers come back through
 * FakeCaptureBackend::frameIndexIn, so the recorded list shows which pushed frames reached the
 * delegate.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "base/Log.h"
#include "base/ManualMainQueue.h"
#include "media/bridges/capture/FakeCaptureBackend.h"
#include "media/bridges/capture/KWVideoCapturePipeline.h"

namespace tolvane::media::capture {
namespace {

// Records every delegate call for the tests to inspect; frames holds the index the backend stamped
// into each delivered picture, in delivery order.
struct RecordingDelegate final : KWVideoCapturePipelineDelegate {
    std::vector<std::int64_t> frames;
    std::vector<CaptureError> stops;
    int starts = 0;
    int outOfBuffers = 0;
    // The newest delivered picture, kept to check its size.
    CapturedPicture last;

    void capturePipelineDidStartRunning(KWVideoCapturePipeline&,
                                        const std::optional<CaptureDevice>&) override {
        ++starts;
    }
    void capturePipelineDidStopRunning(KWVideoCapturePipeline&,
                                       const CaptureError& error) override {
        stops.push_back(error);
    }
    void capturePipelinePreviewPixelBufferReadyForDisplay(KWVideoCapturePipeline&,
                                                          const CapturedPicture& p) override {
        frames.push_back(FakeCaptureBackend::frameIndexIn(p));
        last = p;
    }
    void capturePipelineDidRunOutOfPreviewBuffers(KWVideoCapturePipeline&) override {
        ++outOfBuffers;
    }
};

class CapturePipelineTest : public ::testing::Test {
  protected:
    CapturePipelineTest() {
        // The device is registered before any test selects it, and the delegate is set with the
        // queue because setDelegate rejects a delegate without one.
        backend.addDevice(camera);
        pipeline.setDelegate(delegate, &queue);
    }

    // Pushes frames and waits until the frame thread has handled them.
    void push(int n, const std::string& id = "cam-1") {
        for (int i = 0; i < n; ++i)
            backend.pushFrame(id);
        // After this the frame thread is done with the frames, but anything it posted to the queue
        // still waits for runUntilIdle.
        backend.waitUntilConsumed(id);
    }
    // Device selection moves the session asynchronously.
    void waitForStream(const std::string& id = "cam-1") {
        // Fails if the backend never opens a stream, and requires exactly one, so a re-selection
        // has not left an old stream open.
        ASSERT_TRUE(backend.waitForLiveStream(id));
        ASSERT_EQ(backend.liveStreams(id), 1);
    }
    int count(const std::vector<std::string>& lines, const std::string& part) {
        return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](auto& l) {
            return l.find(part) != std::string::npos;
        }));
    }

    const CaptureDevice camera{"cam-1", "Camera One", "/dev/video0", DevicePosition::front};
    base::ManualMainQueue queue;
    FakeCaptureBackend backend;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    // Declared last so it is built after, and destroyed before, the backend it was given and the
    // queue its delegate uses.
    KWVideoCapturePipeline pipeline{backend};
};

TEST_F(CapturePipelineTest, DeliversOnTheCallbackQueueOnlyTheNewestFrameAfterTheSetUpFrame) {
    // true reports a change of device; selecting the same device again reports none.
    EXPECT_TRUE(pipeline.selectDevice(camera));
    EXPECT_FALSE(pipeline.selectDevice(camera));
    pipeline.setRenderingEnabled(true);
    pipeline.startRunning();
    push(1);
    queue.runUntilIdle();
    EXPECT_EQ(delegate->starts, 1);
    EXPECT_TRUE(delegate->frames.empty()) << "the first frame only sets the pipeline up";

    push(1);
    EXPECT_TRUE(delegate->frames.empty()) << "nothing is delivered off the call-back queue";
    queue.runUntilIdle();
    // Index 2 because frame 1 went to the set-up.
    EXPECT_EQ(delegate->frames, (std::vector<std::int64_t>{2}));

    push(10);  // the call-back queue is not turned meanwhile
    queue.runUntilIdle();
    // Frames 3 to 12 arrive while the queue stands still; only the newest, 12, is delivered, so a
    // pending delivery is replaced rather than queued behind others.
    EXPECT_EQ(delegate->frames, (std::vector<std::int64_t>{2, 12}));
    ASSERT_TRUE(delegate->last.yuv);
    // 64 is the width of the format the backend gives this camera, which was added without a
    // format.
    EXPECT_EQ(delegate->last.width(), 64);

    pipeline.setRenderingEnabled(false);
    push(3);
    queue.runUntilIdle();
    // Frames 13 to 15 are consumed while rendering is off, and none is delivered.
    EXPECT_EQ(delegate->frames.size(), 2u);
    pipeline.setRenderingEnabled(true);
    push(1);
    queue.runUntilIdle();
    // The backend kept counting while rendering was off, so the next frame is 16.
    EXPECT_EQ(delegate->frames.back(), 16);

    pipeline.stopRunning();
    // Stopping closes the device's stream.
    EXPECT_EQ(backend.liveStreams("cam-1"), 0);
    pipeline.stopRunning();  // idle: nothing changes
}

TEST_F(CapturePipelineTest, DelegateNeedsAQueue) {
    try {
        // A delegate with a null queue throws, whereas clearing the delegate with a null queue
        // below is accepted.
        pipeline.setDelegate(delegate, nullptr);
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Caller must provide a delegateCallbackQueue");
    }
    pipeline.setDelegate({}, nullptr);
    pipeline.selectDevice(camera);
    pipeline.setRenderingEnabled(true);
    pipeline.startRunning();
    push(3);
    queue.runUntilIdle();
    // With the delegate cleared, neither the start nor any frame reaches the old delegate.
    EXPECT_EQ(delegate->starts, 0);
    EXPECT_TRUE(delegate->frames.empty());
}

TEST_F(CapturePipelineTest, AnUnpluggedDeviceResumesWhenSelectedAgain) {
    pipeline.selectDevice(camera);
    pipeline.setRenderingEnabled(true);
    pipeline.startRunning();
    push(2);
    queue.runUntilIdle();
    ASSERT_EQ(delegate->frames.size(), 1u);

    base::ScopedLogCapture log;
    backend.removeDevice("cam-1");
    // Selecting no device after the unplug is a change and leaves the pipeline without a device.
    EXPECT_TRUE(pipeline.selectDevice(std::nullopt));
    EXPECT_FALSE(pipeline.videoDevice());
    backend.addDevice(camera);
    EXPECT_TRUE(pipeline.selectDevice(camera));
    waitForStream();
    push(2);
    queue.runUntilIdle();
    EXPECT_GE(backend.openCount("cam-1"), 1) << "the re-added device was opened anew";
    // The re-added device numbers its frames from 1 again, so 2 is the newer of the two pushed
    // after its return.
    EXPECT_EQ(delegate->frames.back(), 2);
    EXPECT_TRUE(delegate->stops.empty()) << "unplugging is no fatal error";
}

// Here the session itself sees the loss: once its streams are closed, selecting the same camera
// counts as a change and opens a new session, and a further selection counts as none.
TEST_F(CapturePipelineTest, TheSameDeviceSelectedAfterItWasLostRebuildsTheSession) {
    pipeline.selectDevice(camera);
    pipeline.setRenderingEnabled(true);
    pipeline.startRunning();
    push(2);
    backend.removeDevice("cam-1");
    ASSERT_TRUE(backend.waitUntilAllStreamsClosed()) << "the session handled the loss";
    backend.addDevice(camera);
    EXPECT_TRUE(pipeline.selectDevice(camera));
    waitForStream();
    push(2);
    queue.runUntilIdle();
    EXPECT_EQ(delegate->frames.back(), 2);
    EXPECT_FALSE(pipeline.selectDevice(camera)) << "running on it again";
}

// The device list may show a device unplugged and plugged back in before its old stream reports
// the disconnection; the owner then selects the device it already has.
TEST_F(CapturePipelineTest, ADeviceSelectedAgainBeforeItsLossIsHandledResumes) {
    pipeline.selectDevice(camera);
    pipeline.setRenderingEnabled(true);
    pipeline.startRunning();
    push(2);
    queue.runUntilIdle();
    ASSERT_EQ(delegate->frames.size(), 1u);

    backend.removeDeviceHoldingDisconnect("cam-1");
    backend.addDevice(camera);
    // The old stream has not yet reported its loss, so the pipeline still holds this device and
    // sees no change.
    EXPECT_FALSE(pipeline.selectDevice(camera)) << "no loss known yet";
    // Only when the held disconnect arrives does the pipeline reopen, on its own, with no further
    // selection.
    backend.releaseHeldDisconnects();
    waitForStream();
    push(2);
    queue.runUntilIdle();
    EXPECT_EQ(delegate->frames.back(), 2);
    EXPECT_EQ(backend.openCount("cam-1"), 1) << "one session on the returned device";
}

// A re-selection made before the unplug is answered by one attempt to reopen; the device's
// return is then seen as a change.
TEST_F(CapturePipelineTest, AReopenThatFindsTheDeviceGoneWaitsForItsReturn) {
    pipeline.selectDevice(camera);
    pipeline.setRenderingEnabled(true);
    pipeline.startRunning();
    EXPECT_FALSE(pipeline.selectDevice(camera));
    backend.removeDevice("cam-1");
    // The second open attempt is the reopen; it finds the device gone and fails.
    ASSERT_TRUE(backend.waitForOpenAttempts(2)) << "the reopen, which finds no device";
    backend.addDevice(camera);
    // Whether this lands during the failed attempt or after it, the returned device must end up
    // with one live stream.
    pipeline.selectDevice(camera);  // during or after the failed attempt
    waitForStream();
    push(2);
    queue.runUntilIdle();
    EXPECT_EQ(delegate->frames.back(), 2);
}

TEST_F(CapturePipelineTest, ASessionErrorStopsThePipelineAndIsReportedOnce) {
    base::ScopedLogCapture log;
    pipeline.selectDevice(camera);
    pipeline.setRenderingEnabled(true);
    pipeline.startRunning();
    push(1);
    // Fails the live stream with an I/O error; the pipeline must close all streams, report the
    // stop to the delegate once and log it once.
    backend.failStreams("cam-1", CaptureError{5, "Input/output error"});
    ASSERT_TRUE(backend.waitUntilAllStreamsClosed());
    queue.runUntilIdle();
    ASSERT_EQ(delegate->stops.size(), 1u);
    EXPECT_EQ(delegate->stops[0].code, 5);
    EXPECT_EQ(count(log.traces(), "fatal runtime error Input/output error, code 5"), 1);
    // Once stopped by the error, later frames deliver nothing.
    push(2);
    queue.runUntilIdle();
    EXPECT_TRUE(delegate->frames.empty());
}

TEST_F(CapturePipelineTest, DevicesThatCannotBeOpenedRunWithoutPicture) {
    base::ScopedLogCapture log;
    backend.setOpenError("cam-1", CaptureError{16, "Device or resource busy"});
    pipeline.selectDevice(camera);
    pipeline.setRenderingEnabled(true);
    pipeline.startRunning();
    queue.runUntilIdle();
    // An open failure still reports the start and no stop: the pipeline runs without picture and
    // logs the failure once.
    EXPECT_EQ(delegate->starts, 1);
    EXPECT_TRUE(delegate->stops.empty());
    EXPECT_EQ(count(log.traces(),
                    "could not open capture device Camera One: Device or resource busy, code 16"),
              1);
}

TEST_F(CapturePipelineTest, GarbageBuffersAreDroppedWithOneLogLine) {
    const CaptureDevice broken{"cam-2", "Broken", "/dev/video2", DevicePosition::unspecified};
    backend.addDevice(broken);
    base::ScopedLogCapture log;
    pipeline.selectDevice(broken);
    pipeline.setRenderingEnabled(true);
    pipeline.startRunning();
    // Frame 1 sets the pipeline up, as in the first test.
    push(1, "cam-2");
    // Buffers of 0, 10, 4607 and 1 bytes, each claiming its own size as used; none of them gives a
    // picture.
    for (std::size_t size : {0u, 10u, 4607u, 1u})
        backend.pushRaw("cam-2", std::vector<std::uint8_t>(size), size);
    backend.pushRaw("cam-2", std::vector<std::uint8_t>(100), 1u << 30);  // claims more than it has
    push(1, "cam-2");
    queue.runUntilIdle();
    // The bad buffers do not advance the backend's frame numbers, so the good frame after them is
    // 2.
    EXPECT_EQ(delegate->frames, (std::vector<std::int64_t>{2}));
    // Each of the five dropped buffers is reported to the delegate as running out of preview
    // buffers, while the log gets a single line.
    EXPECT_EQ(delegate->outOfBuffers, 5);
    EXPECT_EQ(count(log.traces(), "capture buffers dropped"), 1);
}

TEST_F(CapturePipelineTest, AnImplausibleStreamFormatDeliversNothing) {
    StreamFormat huge = FakeCaptureBackend::yuyvFormat(4, 4);
    // 100000 by 100000 pixels is far more than the 64-byte buffers sent below can hold, so all
    // four must be dropped with one log line naming the implausible size.
    huge.width = huge.height = 100000;
    const CaptureDevice liar{"cam-3", "Liar", "/dev/video3", DevicePosition::unspecified};
    backend.addDevice(liar, huge);
    base::ScopedLogCapture log;
    pipeline.selectDevice(liar);
    pipeline.setRenderingEnabled(true);
    pipeline.startRunning();
    for (int i = 0; i < 4; ++i)
        backend.pushRaw("cam-3", std::vector<std::uint8_t>(64), 64);
    backend.waitUntilConsumed("cam-3");
    queue.runUntilIdle();
    EXPECT_TRUE(delegate->frames.empty());
    EXPECT_EQ(count(log.traces(), "capture buffers dropped: implausible size"), 1);
}

// The pipeline is owned here so it can be destroyed while its deliveries still sit on the queue.
TEST_F(CapturePipelineTest, ADeliveryPendingWhenThePipelineGoesCallsNothing) {
    auto owned = std::make_unique<KWVideoCapturePipeline>(backend);
    owned->setDelegate(delegate, &queue);
    owned->selectDevice(camera);
    owned->setRenderingEnabled(true);
    owned->startRunning();
    push(3);
    // Destroys the pipeline with deliveries posted; running the queue afterwards must call nothing
    // on the delegate.
    owned.reset();
    queue.runUntilIdle();
    EXPECT_TRUE(delegate->frames.empty());
}

}  // namespace
}  // namespace tolvane::media::capture
