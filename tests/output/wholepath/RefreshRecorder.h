#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include <QImage>

#include "output/display/DisplayLink.h"
#include "output/display/DisplayLinkVSyncObserver.h"
#include "output/render/SceneView.h"

namespace tolvane::output::testing {

// Watches one window's refreshes from the main thread: the v-blanks the main thread saw and
// every picture its scene view was handed, by frame serial, for telling later what each
// presented picture showed. Runs before the window's content at each refresh, so it sees
// what the content handed over at the refresh before.
class RefreshRecorder final : public DisplayLinkVSyncObserver {
  public:
    RefreshRecorder(DisplayLink& link, SceneView& view) : link_(link), view_(view) {
        link_.addObserver(*this);
    }
    ~RefreshRecorder() override { link_.removeObserver(*this); }
    RefreshRecorder(const RefreshRecorder&) = delete;
    RefreshRecorder& operator=(const RefreshRecorder&) = delete;

    void displayLinkDidVSync(DisplayLink& link) override {
        takePicture();
        vblanks.push_back({link.vsyncCounter(), link.nextVSync()});
        if (onVSync) {
            onVSync(link.vsyncCounter());
        }
    }
    // Notes the picture handed over last, if it is new.
    void takePicture() {
        const std::uint64_t serial = view_.renderer().frameSerial();
        if (!pictures.count(serial)) {
            const auto& frame = view_.renderer().frame();
            pictures[serial] = frame && frame->image ? std::optional(*frame->image) : std::nullopt;
        }
    }

    // The main thread's refreshes: the counter of each and the host time of the one after.
    std::vector<VBlank> vblanks;
    std::map<std::uint64_t, std::optional<image::Image>> pictures;
    // Called at each refresh, before the content updates.
    std::function<void(std::uint64_t counter)> onVSync;

  private:
    DisplayLink& link_;
    SceneView& view_;
};

// The colours of a picture of `size` sampled at the centres of `columns` equal columns across
// its middle row.
QImage sampledRow(const image::Image& picture, QSize size, int columns);

}  // namespace tolvane::output::testing
