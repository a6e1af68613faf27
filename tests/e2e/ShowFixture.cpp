/*
 * Builds shows and generated media for whole-program tests, and drives a player the way a
 * controller does. startPlayingShows must run first: it starts the media server on the
 * controller's port and the player, then stores the announcement in info_, which sendState and
 * refreshPeriod read. offerMedium copies a file into the folder the media server serves, and
 * layers name it by file name alone. Shows start from a composition whose item, slide and overlay
 * containers are present but empty, and each slide gets one layer keyed by its slide ID plus "~L".
 */
#include "ShowFixture.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "wire/Message.h"

namespace tolvane::e2e {
namespace fs = std::filesystem;
namespace {

// Tests run as parallel processes: each makes its own temporary file and renames it into
// place, so a reader never sees half a file.
fs::path generate(const std::string& name, const std::string& arguments) {
    const fs::path folder = TOLVANE_MEDIA_FIXTURE_DIR;
    const fs::path target = folder / name;
    // An existing file is reused as it is, so each medium is generated only once per fixture
    // folder.
    if (fs::exists(target)) {
        return target;
    }
    fs::create_directories(folder);
    // The process ID keeps parallel test processes from writing the same temporary file.
    const fs::path temporary = folder / ("tmp-" + std::to_string(::getpid()) + "-" + name);
    const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y " + arguments +
                                " '" + temporary.string() + "'";
    // Any non-zero status from the shell throws, with the full command in the message.
    if (std::system(command.c_str()) != 0) {
        throw std::runtime_error("media generation failed: " + command);
    }
    // The file appears under its final name only once ffmpeg has finished.
    fs::rename(temporary, target);
    return target;
}

// Both the set of base layers and the base layer map are engaged, and both hold the same layer ID.
model::SlideState slideShowing(const std::string& layerID, model::LayerState layer) {
    model::SlideState slide;
    slide.bases.emplace();
    slide.bases->insert(layerID);
    slide.base.emplace();
    (*slide.base)[layerID] = std::move(layer);
    return slide;
}

model::LayerState layerPlaying(const std::string& medium, bool video) {
    model::LayerState layer;
    layer.kind = video ? model::LayerKind::videoFile : model::LayerKind::imageFile;
    layer.media = medium;
    // Clips loop so that they keep playing for the whole test; pictures keep the default ending.
    if (video) {
        layer.end = model::LayerEnding::loop;
    }
    return layer;
}

model::CompositionState emptyShow() {
    model::CompositionState show;
    show.items.emplace();
    show.slide.emplace();
    show.overlays.emplace();
    show.overlay.emplace();
    return show;
}

}  // namespace

std::string ShowFixture::startPlayingShows() {
    const fs::path mediaFolder = folder_ / "controller-media";
    fs::create_directories(mediaFolder);
    mediaServer_.emplace(mediaFolder, controller_.port());
    // A non-empty error means the server could not start, and that text becomes the fixture's
    // failure.
    if (!mediaServer_->error().empty()) {
        return mediaServer_->error();
    }
    if (auto failure = startPlayer(); !failure.empty()) {
        return failure;
    }
    info_ = scanForBothOutputs();
    if (!info_) {
        return "no announcement listed two presenting outputs";
    }
    // Both names must have been announced, because tests address outputs by these names.
    for (const char* output : {kFirstOutput, kSecondOutput}) {
        if (!info_->screens.contains(output)) {
            return std::string("the player announced no output named ") + output;
        }
    }
    subscribe();
    return {};
}

void ShowFixture::subscribe() {
    state::GSubInfo subscription;
    subscription.mediaTime = 0;
    controller_.send(wire::Message::sub(subscription));
}

void ShowFixture::sendState(const std::string& output, const state::GScreenState& state) {
    state::GMultiScreenState item;
    // Needs info_ from startPlayingShows; the target is the player's GUID paired with the output
    // name.
    item.ids[info_->guid].insert(output);
    item.state = state;
    controller_.send(wire::Message::setState({item}));
}

std::string ShowFixture::offerMedium(const fs::path& file) {
    const fs::path copy = folder_ / "controller-media" / file.filename();
    fs::copy_file(file, copy, fs::copy_options::overwrite_existing);
    // Only the file name is returned, e.g. "/x/fullhd30-20s.mov" gives "fullhd30-20s.mov"; an
    // earlier copy is overwritten.
    return file.filename().string();
}

double ShowFixture::refreshPeriod(const std::string& output) const {
    // An output with no announced rate counts as 60 Hz, giving about 0.0167 s; an unknown output
    // name throws.
    const double rate = info_->screens.at(output).refreshRate.value_or(60);
    return 1.0 / rate;
}

ScreenSampler& ShowFixture::screen() {
    // The sampler is made on first use and then kept for the rest of the test.
    if (!sampler_) {
        sampler_.emplace(xvfb_->displayName());
    }
    return *sampler_;
}

model::CompositionState oneSlideShow(const std::string& slideID, const std::string& medium,
                                     bool video) {
    model::CompositionState show = emptyShow();
    show.items->insert(model::ItemID::forSlide(slideID));
    (*show.slide)[slideID] = slideShowing(slideID + "~L", layerPlaying(medium, video));
    return show;
}

model::CompositionState pictureSlides(
    const std::vector<std::pair<std::string, std::string>>& slidesAndPictures) {
    model::CompositionState show = emptyShow();
    for (const auto& [slideID, picture] : slidesAndPictures) {
        show.items->insert(model::ItemID::forSlide(slideID));
        (*show.slide)[slideID] = slideShowing(slideID + "~L", layerPlaying(picture, false));
    }
    return show;
}

fs::path stillPicture(const std::string& name, std::uint32_t colour) {
    char hex[16];
    // Only the low 24 bits are used, so 0x12ff8800 becomes "0xff8800".
    std::snprintf(hex, sizeof hex, "0x%06x", colour & 0xffffff);
    return generate(name + ".png", "-f lavfi -i color=c=" + std::string(hex) +
                                       ":s=1920x1080,format=rgb24 -frames:v 1");
}

fs::path fullHdClip() {
    return generate("fullhd30-20s.mov",
                    "-f lavfi -i testsrc2=s=1920x1080:r=30:d=20 -c:v libx264 -preset veryfast "
                    "-g 30 -pix_fmt yuv420p");
}

}  // namespace tolvane::e2e
