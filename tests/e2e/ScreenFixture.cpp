/*
 * Builds compositions and screen states for the tests, generates test media and joins a
 * PlayerFixture to a controller media server and a root-window capture. SetUp creates the media
 * folder, the server and the capture. A test then serves media and starts the player through
 * startPlayingShows or startPlayingOneOutput, which store the announcement in info_ and subscribe.
 * It then sends states and waits on announcements or captures. sendState and refreshPeriod
 * dereference info_, so they need it set first.
 */
#include "ScreenFixture.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "media/player/Fixtures.h"
#include "state/GMultiScreenState.h"
#include "state/GSubInfo.h"
#include "wire/Message.h"

namespace tolvane::e2e {
namespace fs = std::filesystem;
namespace {

using namespace std::chrono_literals;

// Keeps only the low 24 bits. For example, 0x3366CC and 0xFF3366CC both become "0x3366CC".
std::string hexColour(std::uint32_t colour) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%06X", colour & 0xFFFFFFu);
    return text;
}

}  // namespace

model::LayerState mediaLayer(model::LayerKind kind, const std::string& media,
                             std::optional<model::LayerEnding> ending) {
    model::LayerState layer;
    layer.name = media;
    layer.kind = kind;
    layer.media = media;
    layer.end = ending;
    return layer;
}

model::CompositionState showOf(const std::vector<ShowSlide>& slides) {
    model::CompositionState show;
    // All four containers are emplaced, so an empty slide list still yields a present but empty
    // show.
    show.items.emplace();
    show.slide.emplace();
    show.overlays.emplace();
    show.overlay.emplace();
    for (const ShowSlide& slide : slides) {
        // Each slide gets one base layer keyed by its id plus "-layer"; for example, slide "clip"
        // gets "clip-layer".
        const std::string layerID = slide.id + "-layer";
        model::SlideState record;
        record.name = slide.id;
        record.bases.emplace();
        record.bases->insert(layerID);
        record.base.emplace();
        (*record.base)[layerID] = slide.layer;
        show.items->insert(model::ItemID::forSlide(slide.id));
        (*show.slide)[slide.id] = std::move(record);
    }
    return show;
}

state::GScreenState showState(const std::vector<ShowSlide>& slides) {
    state::GScreenState screen;
    screen.compstate = showOf(slides);
    screen.trackID = "";
    screen.slideNumber = 1;
    screen.playing = true;
    return screen;
}

model::CompositionState oneSlideShow(const std::string& slideID, const std::string& medium,
                                     bool video) {
    // Clips are given a looping ending; pictures get none.
    return showOf(
        {{slideID, video ? mediaLayer(model::LayerKind::videoFile, medium, model::LayerEnding::loop)
                         : mediaLayer(model::LayerKind::imageFile, medium)}});
}

model::CompositionState pictureSlides(
    const std::vector<std::pair<std::string, std::string>>& slidesAndPictures) {
    std::vector<ShowSlide> slides;
    for (const auto& [slideID, picture] : slidesAndPictures) {
        slides.push_back({slideID, mediaLayer(model::LayerKind::imageFile, picture)});
    }
    return showOf(slides);
}

fs::path stillPicture(const std::string& name, std::uint32_t colour, const std::string& size) {
    // The file name carries both colour and size, so different sizes of one colour are separate
    // files.
    return media::testing::generate(
        name + "-" + size + ".png",
        "-f lavfi -i color=c=" + hexColour(colour) + ":s=" + size + ",format=rgb24 -frames:v 1");
}

fs::path fullHdClip() {
    return media::testing::generate(
        "fullhd30-20s.mov",
        "-f lavfi -i testsrc2=s=1920x1080:r=30:d=20 -c:v libx264 -preset veryfast "
        "-g 30 -pix_fmt yuv420p");
}

void ScreenFixture::SetUp() {
    PlayerFixture::SetUp();
    // Stops if the base fixture already failed fatally.
    if (HasFatalFailure()) {
        return;
    }
    std::filesystem::create_directories(mediaFolder());
    media_ = std::make_unique<ControllerMediaServer>(mediaFolder(), controller_.port());
    // ASSERT returns from SetUp on failure, so screen_ may stay null after a failed media server.
    ASSERT_EQ(media_->error(), "");
    screen_ = std::make_unique<RootWindowCapture>(xvfb_->displayName());
    ASSERT_EQ(screen_->error(), "");
}

void ScreenFixture::TearDown() {
    // The player is torn down before the capture and the media server it used.
    PlayerFixture::TearDown();
    screen_.reset();
    media_.reset();
}

void ScreenFixture::serveMedium(const std::string& name, const std::filesystem::path& file) {
    // Overwriting lets a test serve a new file under a name already served.
    std::filesystem::copy_file(file, mediaFolder() / name,
                               std::filesystem::copy_options::overwrite_existing);
}

std::string ScreenFixture::offerMedium(const fs::path& file) {
    serveMedium(file.filename().string(), file);
    return file.filename().string();
}

void ScreenFixture::serveStill(const std::string& name, std::uint32_t colour) {
    // Every still served this way is 160x90 and is generated under a name made from its colour.
    serveMedium(name, stillPicture("still-" + hexColour(colour), colour, "160x90"));
}

std::optional<state::GNodeInfo> ScreenFixture::startAndFindBothOutputs() {
    const std::string failure = startPlayer();
    if (!failure.empty()) {
        ADD_FAILURE() << failure;
        return std::nullopt;
    }
    // Unlike startPlayingShows, this does not check the outputs' names or subscribe.
    return scanForBothOutputs();
}

std::string ScreenFixture::startPlayingShows() {
    if (auto failure = startPlayer(); !failure.empty()) {
        return failure;
    }
    info_ = scanForBothOutputs();
    if (!info_) {
        return "no announcement listed two presenting outputs";
    }
    for (const char* output : {kFirstOutput, kSecondOutput}) {
        if (!info_->screens.contains(output)) {
            return std::string("the player announced no output named ") + output;
        }
    }
    subscribe();
    return {};
}

std::string ScreenFixture::startPlayingOneOutput() {
    if (auto failure = startPlayer(); !failure.empty()) {
        return failure;
    }
    info_ = scanForAnnouncement([](const state::GNodeInfo& info) {
        // An output counts as presenting when exactly one is listed and its refresh rate is known
        // and positive.
        return info.screens.size() == 1 && info.screens.begin()->second.refreshRate.value_or(0) > 0;
    });
    if (!info_ || !info_->screens.contains(kFirstOutput)) {
        return std::string("the player announced no presenting output named ") + kFirstOutput;
    }
    subscribe();
    return {};
}

void ScreenFixture::subscribe() {
    // A controller's subscription carries its media clock; with it come its address and media
    // base, here the default one: the controller's own host and port.
    state::GSubInfo info;
    info.mediaTime = 0;
    controller_.send(wire::Message::sub(info));
}

void ScreenFixture::sendStates(const state::GNodeInfo& info,
                               const std::map<std::string, state::GScreenState>& states) {
    wire::Message::StateList list;
    for (const auto& [output, screen] : states) {
        state::GMultiScreenState item;
        // Each item addresses one output by the player's guid and its local name, one item per map
        // entry.
        item.ids[info.guid].insert(output);
        item.state = screen;
        list.push_back(std::move(item));
    }
    controller_.send(wire::Message::setState(std::move(list)));
}

void ScreenFixture::sendState(const std::string& output, const state::GScreenState& state) {
    sendStates(*info_, {{output, state}});
}

double ScreenFixture::refreshPeriod(const std::string& output) const {
    // A missing output throws from at(). An unknown refresh rate counts as 60 Hz, about 0.0167 s,
    // and 50 Hz gives 0.02 s.
    return 1.0 / info_->screens.at(output).refreshRate.value_or(60);
}

ScreenSampler& ScreenFixture::sampler() {
    // The sampler opens its own connection on first use only.
    if (!sampler_) {
        sampler_.emplace(xvfb_->displayName());
    }
    return *sampler_;
}

bool ScreenFixture::playClipOnFirstOutput(const std::string& clip) {
    state::GScreenState playing;
    playing.compstate = oneSlideShow("clip", clip, true);
    playing.slideNumber = 1;
    playing.playing = true;
    sendState(kFirstOutput, playing);
    // One row across the monitor's middle: y=540, 1920 pixels wide, one high.
    const ScreenSampler::Area row{0, kFirstMonitor.height / 2, kFirstMonitor.width, 1};
    return waitUntil(
        [&] {
            const auto pixels = sampler().sample(row);
            // A failed sample counts as not shown yet, so waitUntil tries again.
            return pixels && std::any_of(pixels->begin(), pixels->end(),
                                         [](std::uint32_t pixel) { return pixel != 0; });
        },
        tolvane::testing::kLoadedMachineWait);
}

std::optional<state::GNodeInfo> ScreenFixture::waitUntilShown(
    const std::vector<std::string>& outputs, std::int64_t slideNumber,
    std::chrono::milliseconds timeout) {
    return scanForAnnouncement(
        [&](const state::GNodeInfo& info) {
            for (const std::string& output : outputs) {
                const auto found = info.screens.find(output);
                if (found == info.screens.end()) {
                    return false;
                }
                const state::GScreenInfo& screen = found->second;
                // A missing isLoading counts as still loading, and loadFailures must be present
                // and empty.
                if (screen.isLoading.value_or(true) || screen.slideNumber != slideNumber ||
                    !screen.loadFailures || !screen.loadFailures->empty()) {
                    return false;
                }
            }
            return true;
        },
        timeout);
}

ScreenPicture ScreenFixture::captureUntil(int x, int y, int width, int height,
                                          const std::function<bool(const ScreenPicture&)>& accept,
                                          std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // One capture is taken before the deadline is checked, so even a zero timeout returns a
    // capture, possibly an empty one.
    ScreenPicture picture = screen_->capture(x, y, width, height);
    while (!accept(picture) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
        picture = screen_->capture(x, y, width, height);
    }
    return picture;
}

}  // namespace tolvane::e2e
