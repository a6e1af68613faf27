// NDI through the whole program in this process, on a private X server and sound server, with
// the test suite's stand-in runtime library found where the runtime's installer points the
// environment, and a controller on loopback sending the slides.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTest>
#include <algorithm>
#include <cmath>

#include "StandInCounters.h"
#include "WholeProgram.h"
#include "app/browser/MediaExplorerViewController.h"
#include "base/Clock.h"
#include "base/Log.h"
#include "media/audio/AudioSource.h"
#include "media/audio/MonitorRecorder.h"
#include "media/audio/PrivateSoundServer.h"
#include "model/CompositionState.h"
#include "model/LayerState.h"
#include "model/SlideState.h"
#include "remote/TestController.h"
#include "state/GMultiScreenState.h"
#include "state/GNodeInfo.h"
#include "wire/Message.h"

namespace tolvane::app {
namespace {

using testing::waitMilliseconds;
using testing::WholeProgram;

const std::string kStandInRoot = TOLVANE_NDI_STANDIN_ROOT;

// The program with the NDI runtime's folder variable naming one of the stand-ins, and a sound
// server with a null sink.
class NdiWholeProgram : public WholeProgram {
  protected:
    explicit NdiWholeProgram(std::string standIn) : standIn_(std::move(standIn)) {}

    void prepare() override {
        qputenv("NDI_RUNTIME_DIR_V6", QByteArray::fromStdString(kStandInRoot + "/" + standIn_));
        qunsetenv("NDI_RUNTIME_DIR_V5");
        const std::string why = sound.start();
        ASSERT_TRUE(why.empty()) << why;
        qputenv("PULSE_SERVER", QByteArray::fromStdString(sound.address()));
    }
    void TearDown() override {
        qunsetenv("NDI_RUNTIME_DIR_V6");
        qunsetenv("PULSE_SERVER");
        WholeProgram::TearDown();
    }

    // The player's announcement that `accept`s, asking with a subscription until one comes.
    std::optional<state::GNodeInfo> announcement(
        const std::function<bool(const state::GNodeInfo&)>& accept) {
        std::optional<state::GNodeInfo> found;
        [[maybe_unused]] const bool seen = QTest::qWaitFor(
            [&] {
                controller.send(wire::Message::sub(std::nullopt));
                const auto received = controller.receive([] { QCoreApplication::processEvents(); },
                                                         std::chrono::milliseconds(500));
                if (received && received->message) {
                    const auto* info = std::get_if<state::GNodeInfo>(&received->message->payload);
                    if (info && (!accept || accept(*info))) {
                        found = *info;
                    }
                }
                return found.has_value();
            },
            waitMilliseconds);
        return found;
    }

    // Sends the node a show of one NDI slide, named `layerName`, receiving `source` (a blank
    // slide when `source` is empty), for its only output.
    void sendNdiSlide(const state::GNodeInfo& node, const std::string& source,
                      const std::string& layerName = "Studio camera") {
        model::LayerState layer;
        layer.name = layerName;
        layer.kind = source.empty() ? model::LayerKind::blank : model::LayerKind::videoNDI;
        if (!source.empty()) {
            layer.media = source;
        }
        layer.volume = 1.0f;
        const std::string slideID = "slide-" + std::to_string(++slides_);
        model::SlideState slide;
        slide.name = slideID;
        slide.bases.emplace();
        slide.bases->insert(slideID + "-layer");
        slide.base.emplace();
        (*slide.base)[slideID + "-layer"] = layer;
        model::CompositionState show;
        show.items.emplace();
        show.slide.emplace();
        show.overlays.emplace();
        show.overlay.emplace();
        show.items->insert(model::ItemID::forSlide(slideID));
        (*show.slide)[slideID] = std::move(slide);
        state::GMultiScreenState item;
        for (const auto& [output, screen] : node.screens) {
            item.ids[node.guid].insert(output);
        }
        item.state.compstate = std::move(show);
        item.state.trackID = "";
        item.state.slideNumber = 1;
        item.state.playing = true;
        controller.send(wire::Message::setState({std::move(item)}));
    }

    media::audio::PrivateSoundServer sound;
    remote::testing::TestController controller;

  private:
    std::string standIn_;
    int slides_ = 0;
};

class WithTheNdiRuntime : public NdiWholeProgram {
  protected:
    WithTheNdiRuntime() : NdiWholeProgram("working") {}
};

class WithAnUnfitNdiRuntime : public NdiWholeProgram {
  protected:
    WithAnUnfitNdiRuntime() : NdiWholeProgram("version4") {}
};

TolvaneStandInCounters standInCounters() {
    TolvaneStandInCounters c{};
    const std::string path = kStandInRoot + "/working/libndi.so.6";
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle) {
        ADD_FAILURE() << "the program did not load " << path;
        return c;
    }
    reinterpret_cast<TolvaneStandInCountersFn>(::dlsym(handle, "tolvane_standin_counters"))(&c);
    ::dlclose(handle);
    return c;
}

// The stand-in's frame counter as the screen shows it, read from the blocks of its top band
// (the picture fills the 16:9 screen); none when the band is not there.
std::optional<std::int64_t> counterOnScreen(const QImage& shot) {
    if (shot.isNull()) {
        return std::nullopt;
    }
    const int y = static_cast<int>(shot.height() * kStandInCounterBandHeight / 2);
    std::int64_t value = 0;
    for (int bit = 0; bit < kStandInCounterBits; ++bit) {
        const int x = (2 * bit + 1) * shot.width() / (2 * kStandInCounterBits);
        const QColor c = shot.pixelColor(x, y);
        const bool white = c.red() > 200 && c.green() > 200 && c.blue() > 200;
        const bool black = c.red() < 50 && c.green() < 50 && c.blue() < 50;
        if (!white && !black) {
            return std::nullopt;
        }
        value = value << 1 | (white ? 1 : 0);
    }
    return value;
}

QImage screenShot() {
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage();
}

// The frames between the left channel's zero crossings of interleaved stereo samples.
std::vector<int> halfPeriodsOfLeftChannel(const std::vector<float>& samples) {
    std::vector<int> halfPeriods;
    int lastCrossing = -1;
    for (std::size_t i = 2; i < samples.size(); i += 2) {
        if ((samples[i - 2] < 0) != (samples[i] < 0)) {
            const int frame = static_cast<int>(i / 2);
            if (lastCrossing >= 0) {
                halfPeriods.push_back(frame - lastCrossing);
            }
            lastCrossing = frame;
        }
    }
    return halfPeriods;
}

// The background below the counter band, on the left edge (the moving bar passes there only
// once in a while).
QColor backgroundOnScreen(const QImage& shot) {
    return shot.isNull() ? QColor() : shot.pixelColor(2, shot.height() * 3 / 4);
}

TEST_F(WithTheNdiRuntime, ListsPlaysHearsSwitchesAndReleasesEveryFrame) {
    TolvaneStandInCounters start{};
    controller.aimAt(settings.controlPort);
    base::MonotonicClock clock;
    media::audio::MonitorRecorder recorder(clock);
    const int status = runProgram([&] {
        start = standInCounters();
        // The browser lists both of the stand-in's sources.
        pressOnPlayer(Qt::Key_O, Qt::ControlModifier);
        auto* browser = shown<MediaExplorerViewController>();
        ASSERT_NE(browser, nullptr);
        const std::vector<explorer::Row> both{explorer::NdiRow{kStandInSourceA},
                                              explorer::NdiRow{kStandInSourceB}};
        EXPECT_TRUE(QTest::qWaitFor([&] { return browser->ndiRows() == both; }, waitMilliseconds))
            << browser->ndiRows().size();
        browser->dismissToPlayer();

        // A controller's NDI slide shows the pattern's frames in order.
        const auto node = announcement({});
        ASSERT_TRUE(node);
        sendNdiSlide(*node, kStandInSourceA);
        std::vector<std::int64_t> seen;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                const QImage shot = screenShot();
                const auto counter = counterOnScreen(shot);
                if (counter && backgroundOnScreen(shot).blue() > 150 &&
                    (seen.empty() || *counter != seen.back())) {
                    seen.push_back(*counter);
                }
                return seen.size() >= 8;
            },
            waitMilliseconds))
            << seen.size() << " frames; background "
            << backgroundOnScreen(screenShot()).name().toStdString();
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()))
            << "frames out of order: " << ::testing::PrintToString(seen);

        // Its tone reaches the sound server. On a busy machine the server may run dry for a
        // moment; the pitch is read from the first 0.1 s heard whole.
        ASSERT_EQ(recorder.start(sound.address(), "test"), "");
        std::vector<int> halfPeriods;
        std::size_t heardSamples = 0;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                const std::vector<float> heard = recorder.samples();
                heardSamples = heard.size();
                halfPeriods = heard.size() >= 2 * 9600
                                  ? halfPeriodsOfLeftChannel({heard.end() - 9600, heard.end()})
                                  : std::vector<int>{};
                // A 1 kHz tone crosses zero about 200 times in 0.1 s.
                return halfPeriods.size() >= 150;
            },
            waitMilliseconds))
            << heardSamples << " samples; " << halfPeriods.size()
            << " half periods in the last 0.1 s";
        recorder.stop();
        if (!halfPeriods.empty()) {
            // Their median, so that a crossing a starved server shifted does not count.
            auto middle = halfPeriods.begin() + static_cast<std::ptrdiff_t>(halfPeriods.size() / 2);
            std::nth_element(halfPeriods.begin(), middle, halfPeriods.end());
            EXPECT_NEAR(media::audio::kSampleRate / (2.0 * *middle), 1000, 50) << "a 1 kHz tone";
        }

        // Switching to the other source: its picture, and the first reception ends.
        sendNdiSlide(*node, kStandInSourceB);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                const QImage shot = screenShot();
                const auto c = standInCounters();
                return backgroundOnScreen(shot).green() > 120 &&
                       backgroundOnScreen(shot).blue() < 60 &&
                       c.receiversMade >= start.receiversMade + 2 &&
                       c.liveReceivers == start.liveReceivers + 1;
            },
            waitMilliseconds))
            << standInCounters().liveReceivers;

        // Stopping: a blank slide lets go of every frame while the program runs on.
        sendNdiSlide(*node, "");
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                const auto c = standInCounters();
                return c.liveReceivers == start.liveReceivers &&
                       c.liveFrameSyncs == start.liveFrameSyncs &&
                       c.videoCaptures - start.videoCaptures == c.videoFrees - start.videoFrees;
            },
            waitMilliseconds))
            << standInCounters().liveFrameSyncs;
    });
    EXPECT_EQ(status, 0);
    const auto end = standInCounters();
    EXPECT_EQ(end.liveReceivers, start.liveReceivers);
    EXPECT_EQ(end.liveFrameSyncs, start.liveFrameSyncs);
    EXPECT_EQ(end.liveFinders, start.liveFinders);
    EXPECT_EQ(end.videoCaptures - start.videoCaptures, end.videoFrees - start.videoFrees);
    EXPECT_GT(end.videoCaptures, start.videoCaptures);
    EXPECT_EQ(end.audioCaptures - start.audioCaptures, end.audioFrees - start.audioFrees);
    EXPECT_EQ(end.destroyedWhileFramesOut, start.destroyedWhileFramesOut);
    EXPECT_EQ(end.unknownFrees, start.unknownFrees);
}

TEST_F(WithAnUnfitNdiRuntime, NdiIsUnavailableToTheControllerOnTheWaitingScreenAndInTheBrowser) {
    controller.aimAt(settings.controlPort);
    base::ScopedLogCapture log;
    const int status = runProgram([&] {
        // The browser says why there are no sources.
        pressOnPlayer(Qt::Key_O, Qt::ControlModifier);
        auto* browser = shown<MediaExplorerViewController>();
        ASSERT_NE(browser, nullptr);
        const auto& rows = browser->tableRows();
        EXPECT_NE(std::find(rows.begin(), rows.end(),
                            explorer::TableRow{explorer::NoticeRow{explorer::Section::ndi}}),
                  rows.end());
        browser->dismissToPlayer();

        // The controller's NDI slide is a load failure it sees, and the output says why.
        const auto node = announcement({});
        ASSERT_TRUE(node);
        sendNdiSlide(*node, kStandInSourceA, "Studio camera");
        const auto failed = announcement([](const state::GNodeInfo& info) {
            for (const auto& [output, screen] : info.screens) {
                if (screen.loadFailures &&
                    *screen.loadFailures == std::vector<std::string>{"Studio camera"}) {
                    return true;
                }
            }
            return false;
        });
        EXPECT_TRUE(failed) << "no load failure reported";
        auto& view = front()->controller();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return view.overlays().loadErrorText() == "Studio camera: NDI Unavailable" &&
                       view.overlays().overlayVisible();
            },
            waitMilliseconds))
            << view.overlays().loadErrorText();
    });
    EXPECT_EQ(status, 0);
    int aboutTheRuntime = 0;
    int why = 0;
    for (const auto& lines : {log.errors(), log.traces()}) {
        for (const auto& line : lines) {
            aboutTheRuntime += line.find("libndi") != std::string::npos;
            why += line.find("NDI Unavailable: ") != std::string::npos &&
                   line.find("4.6.2") != std::string::npos;
        }
    }
    EXPECT_EQ(why, 1);
    EXPECT_EQ(aboutTheRuntime, 1) << "one line says why NDI is unavailable";
}

}  // namespace
}  // namespace tolvane::app
