#pragma once

#include <gtest/gtest.h>

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/NotificationCenter.h"
#include "base/UserDefaults.h"
#include "media/bridges/capture/FakeCaptureBackend.h"
#include "output/XvfbServer.h"
#include "output/brightness/ScreenBrightnessDevices.h"
#include "output/displaymode/DisplayModes.h"
#include "output/displaymode/FakeDisplayModeBackend.h"
#include "output/manager/ManagerFixture.h"
#include "output/manager/PlaybackManager.h"
#include "output/render/SceneTestSupport.h"
#include "output/view/PlaybackWindowContent.h"
#include "output/window/PlayerWindows.h"
#include "output/window/QtMainQueue.h"
#include "playback/PlaybackEnvironment.h"
#include "state/GScreenState.h"
#include "state/PlaybackPersistance.h"

namespace tolvane::output::testing {

// The media of a test folder, with still pictures of constant colours that the test names
// instead of decoding files.
class WholePathContainer final : public model::MediaContainerServices {
  public:
    WholePathContainer(std::filesystem::path folder, std::map<std::string, QImage>& stills);

    model::MediaCachePolicy cachePolicy() const override { return folder_.cachePolicy(); }
    void cancelDownloadTask() override {}
    std::shared_ptr<model::MediaContainerServices> makeContainer(
        model::MediaCachePolicy) const override;
    std::optional<model::MediaURL> loadMediaForCheck(const model::MediaName& name,
                                                     model::LayerKind kind) override {
        return folder_.loadMediaForCheck(name, kind);
    }
    std::optional<model::MediaLoadResult> downloadResult(const model::MediaName&,
                                                         model::LayerKind) override {
        return std::nullopt;
    }
    std::filesystem::path fileURL(const model::MediaName& name) const override {
        return folder_.fileURL(name);
    }
    void requestImageMedia(const model::MediaName& name, ImageCompletion completion) override;

  private:
    std::filesystem::path path_;
    FolderContainer folder_;
    std::map<std::string, QImage>& stills_;
};

// Media that are in the test folder already: each load completes at once with its file.
class FolderMediaLoader final : public MediaLoader {
  public:
    explicit FolderMediaLoader(std::filesystem::path folder) : folder_(std::move(folder)) {}
    std::shared_ptr<media::DownloadProgress> load(const std::shared_ptr<model::Layer>& layer,
                                                  const model::MediaName& name, model::LayerKind,
                                                  playback::PlaybackEnvironment&,
                                                  Completion completion) override {
        layer->didLoadMedia(model::MediaURL::forFile(folder_ / name.rawValue), completion);
        return nullptr;
    }

  private:
    std::filesystem::path folder_;
};

// The whole output path on a private X server: the player's windows, each with the real
// view controller, playback manager and frame-source tree over the test's media, drawing
// through its scene view and driven by its window's display link. Only the playback server
// is a fake. Each test runs in its own process, so each makes its own application.
class WholePathTest : public ::testing::Test {
  protected:
    ~WholePathTest() override;

    // Starts Xvfb with `screen` (split into the two monitors when `twoMonitors`), the
    // application and the services; false (with a failure) when any is missing.
    bool startDisplay(const std::string& screen, bool twoMonitors);
    // Opens the windows and waits until each has a playback manager and is exposed.
    bool openWindows();

    PlaybackWindowContent& content(std::size_t window) const;
    PlaybackManager& manager(std::size_t window) const;
    // A still of one colour (or of the picture given) under `name`, in the media folder.
    void addStill(const std::string& name, const QImage& picture);
    // A link to `file` under `name` in the media folder.
    void addMedium(const std::string& name, const std::filesystem::path& file);

    std::unique_ptr<XvfbServer> server;
    std::unique_ptr<QGuiApplication> application;
    std::unique_ptr<QtMainQueue> mainQueue;
    std::filesystem::path folder;
    std::map<std::string, QImage> stills;
    media::capture::FakeCaptureBackend captureDevices;
    std::shared_ptr<WholePathContainer> container;
    std::shared_ptr<model::FrameSourceFactory> factory;
    std::shared_ptr<FolderMediaLoader> loader;
    std::unique_ptr<base::UserDefaults> defaults;
    std::unique_ptr<playback::PlaybackEnvironment> environment;
    std::unique_ptr<state::PlaybackPersistance> store;
    FakeDisplayModeBackend modeBackend;
    std::unique_ptr<DisplayModes> displayModes;
    CountingServer playbackServer;
    // The screens' brightness devices, when a test gives the windows some; they go after the
    // windows.
    std::unique_ptr<ScreenBrightnessDevices> brightness;
    std::unique_ptr<PlaybackWindowContentFactory> contents;
    std::unique_ptr<PlayerWindows> windows;

  private:
    PlaybackManagerServices managerServices();
    int argc_ = 1;
    char name_[16] = "output_tests";
    char* argv_[2] = {name_, nullptr};
};

// One layer showing `media` (a still or a clip), filling the output.
model::LayerState mediaLayer(model::LayerKind kind, const std::string& media);

// A picture of `size` in four quadrants: red and green above, blue and white below.
QImage quadrantsPicture(QSize size);

}  // namespace tolvane::output::testing
