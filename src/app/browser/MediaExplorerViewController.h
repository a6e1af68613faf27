#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/browser/MediaExplorerRows.h"
#include "app/panels/URLPickerViewController.h"
#include "app/views/DarkViewController.h"
#include "model/SlideTrack.h"

class QPushButton;
class QTimer;

namespace tolvane::base {
class UserDefaults;
}
namespace tolvane::media::capture {
class CaptureBackend;
}
namespace tolvane::media::ndi {
class KWNDIFinder;
class Runtime;
}  // namespace tolvane::media::ndi
namespace tolvane::output {
class PlaybackController;
}

namespace tolvane::app {

class MediaExplorerTableModel;

// The media browser: what can be played right now — recent choices, the capture devices of the
// machine and the NDI sources on the network — and the buttons to open a file, type a URL,
// choose a row, reset the player or go back to it. A choice becomes one slide that the front
// player plays at once, and the browser closes. While shown, the NDI list is polled twice a
// second and the table rebuilt only when it changed. Main thread only.
class MediaExplorerViewController : public DarkTableViewController,
                                    public URLPickerViewControllerDelegate {
  public:
    struct Options {
        // The player a choice is handed to; empty, or answering nullptr: none (the choice is
        // then dropped, the browser still closes).
        std::function<output::PlaybackController*()> playbackController;
        base::UserDefaults* defaults = nullptr;                    // nullptr: the standard defaults
        media::ndi::Runtime* ndiRuntime = nullptr;                 // nullptr: the program's runtime
        media::capture::CaptureBackend* captureBackend = nullptr;  // nullptr: the machine's
    };

    static constexpr int kRefreshIntervalMs = 500;

    explicit MediaExplorerViewController(Options options, QWidget* parent = nullptr);
    ~MediaExplorerViewController() override;

    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // The NDI sources found so far; none while the browser is not shown.
    std::vector<explorer::Row> ndiRows() const;
    void runOpenPanel();
    void openURLString(const QString& text) override;
    void openNDISource(const std::string& sourceName);
    void openCaptureDevice(const std::string& name, const std::string& params);
    void resetPlayer();
    // Remembers a successful choice (see explorer::addRecent) and stores the recent URLs.
    void addRecent(explorer::Row row);
    void dismissToPlayer();
    void updateChooseButton();
    void chooseSelectedRow();
    // Opens the sheet in which a URL is typed; it closes itself.
    URLPickerViewController* openURLPicker();
    void performPeriodicRefresh();

    const std::vector<explorer::TableRow>& tableRows() const;
    const std::vector<explorer::Row>& recents() const { return recents_; }
    bool isPollingNDI() const { return ndiFinder_ != nullptr; }

    QPushButton* openFileButton = nullptr;
    QPushButton* openURLButton = nullptr;
    QPushButton* chooseButton = nullptr;
    QPushButton* resetButton = nullptr;
    QPushButton* doneButton = nullptr;

  private:
    media::ndi::Runtime& ndiRuntime() const;
    void handOff(const std::optional<model::SlideData_v1>& slide);
    void rebuildTableRows();
    void loadRecents();
    void saveRecents();
    void showFooterLink();

    Options options_;
    base::UserDefaults& defaults_;
    MediaExplorerTableModel* model_ = nullptr;
    std::unique_ptr<media::ndi::KWNDIFinder> ndiFinder_;
    std::vector<explorer::Row> recents_;
    QTimer* refreshTimer_ = nullptr;
};

}  // namespace tolvane::app
