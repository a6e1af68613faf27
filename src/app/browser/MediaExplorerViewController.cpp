/*
 * Runs the media browser window: a one-column table, five buttons, and the paths that turn a
 * chosen row into a slide handed to the player. rebuildTableRows is the one place rows are made.
 * It joins the recents, the capture devices of the capture backend and the NDI finder's sources,
 * pushes them to the model, then lays a link label over the NDI footer and refreshes the Choose
 * button. The NDI finder and the refresh timer exist only between viewWillAppear and
 * viewWillDisappear. Each open method hands the slide off, closes the window, then records the
 * choice as a recent, which rebuilds the table and stores the recent URLs.
 */
#include "app/browser/MediaExplorerViewController.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include "app/browser/CaptureRows.h"
#include "app/browser/ChosenSlide.h"
#include "app/browser/MediaClassification.h"
#include "app/browser/MediaExplorerTableModel.h"
#include "app/browser/MediaRecents.h"
#include "app/browser/SelectableRowsOnly.h"
#include "app/views/PanelPlacement.h"
#include "base/UserDefaults.h"
#include "media/bridges/capture/V4l2CaptureBackend.h"
#include "media/bridges/ndi/KWNDIFinder.h"
#include "output/view/PlaybackController.h"

namespace tolvane::app {

using namespace explorer;

MediaExplorerViewController::MediaExplorerViewController(Options options, QWidget* parent)
    : DarkTableViewController(parent),
      options_(std::move(options)),
      defaults_(options_.defaults ? *options_.defaults : base::UserDefaults::standard()) {
    setWindowTitle(QStringLiteral("Media Browser"));
    makePanelWindow(*this);

    tableView = new QTableView(this);
    model_ = new MediaExplorerTableModel(this);
    tableView->setModel(model_);
    // Qt does not delete a selection model that setSelectionModel replaces, so the default one is
    // held here and deleted by hand once SelectableRowsOnly is installed.
    QItemSelectionModel* defaultSelection = tableView->selectionModel();
    tableView->setSelectionModel(new SelectableRowsOnly(model_, this));
    delete defaultSelection;
    tableView->horizontalHeader()->hide();
    tableView->horizontalHeader()->setStretchLastSection(true);
    tableView->verticalHeader()->hide();
    tableView->setShowGrid(false);
    tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableView->setSelectionMode(QAbstractItemView::SingleSelection);
    tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tableView->setMinimumSize(420, 260);

    // The buttons must exist before loadRecents, because rebuilding the rows ends in
    // updateChooseButton, which reads chooseButton.
    openFileButton = new QPushButton(QStringLiteral("Open File…"), this);
    openURLButton = new QPushButton(QStringLiteral("Open URL…"), this);
    chooseButton = new QPushButton(QStringLiteral("Choose"), this);
    resetButton = new QPushButton(QStringLiteral("Reset"), this);
    doneButton = new QPushButton(QStringLiteral("Done"), this);
    chooseButton->setDefault(true);
    connect(openFileButton, &QPushButton::clicked, this, [this] { runOpenPanel(); });
    connect(openURLButton, &QPushButton::clicked, this, [this] { openURLPicker(); });
    connect(chooseButton, &QPushButton::clicked, this, [this] { chooseSelectedRow(); });
    connect(resetButton, &QPushButton::clicked, this, [this] { resetPlayer(); });
    connect(doneButton, &QPushButton::clicked, this, [this] { dismissToPlayer(); });

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(openFileButton);
    buttons->addWidget(openURLButton);
    buttons->addStretch(1);
    buttons->addWidget(chooseButton);
    buttons->addWidget(resetButton);
    buttons->addWidget(doneButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tableView, 1);
    layout->addLayout(buttons);

    // The view loaded.
    updateChooseButton();
    // Runs before any finder exists, so the first table lists no NDI sources, only the header and
    // notice when the runtime is missing.
    loadRecents();
    // Connected after the selection model swap, so the signal comes from the model the view
    // actually uses.
    connect(tableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { updateChooseButton(); });
}

MediaExplorerViewController::~MediaExplorerViewController() = default;

void MediaExplorerViewController::viewWillAppear(bool animated) {
    // A fresh finder each time the browser is shown, dropped again on disappear, so NDI discovery
    // runs only while the browser is visible.
    ndiFinder_ = std::make_unique<media::ndi::KWNDIFinder>(ndiRuntime());
    rebuildTableRows();
    // Deleting any earlier timer keeps a second appear without a disappear from leaving two timers
    // running.
    delete refreshTimer_;
    refreshTimer_ = new QTimer(this);
    refreshTimer_->setInterval(kRefreshIntervalMs);
    connect(refreshTimer_, &QTimer::timeout, this, [this] { performPeriodicRefresh(); });
    refreshTimer_->start();
    updateChooseButton();
    DarkTableViewController::viewWillAppear(animated);
}

void MediaExplorerViewController::viewDidAppear(bool animated) {
    DarkTableViewController::viewDidAppear(animated);
    // Polls once at once instead of waiting a full interval for the first sources.
    performPeriodicRefresh();
}

void MediaExplorerViewController::viewWillDisappear(bool animated) {
    DarkTableViewController::viewWillDisappear(animated);
    ndiFinder_.reset();
    delete refreshTimer_;
    refreshTimer_ = nullptr;
}

void MediaExplorerViewController::performPeriodicRefresh() {
    // Rebuilding only when updateSources answers true keeps the model reset, which clears the
    // selection, from happening on every tick.
    if (ndiFinder_ && ndiFinder_->updateSources()) {
        rebuildTableRows();
    }
}

media::ndi::Runtime& MediaExplorerViewController::ndiRuntime() const {
    return options_.ndiRuntime ? *options_.ndiRuntime : media::ndi::sharedRuntime();
}

std::vector<Row> MediaExplorerViewController::ndiRows() const {
    std::vector<Row> rows;
    // No finder, or a finder without a source list yet, gives no rows.
    if (ndiFinder_ && ndiFinder_->sourceNames()) {
        for (const std::string& name : *ndiFinder_->sourceNames()) {
            rows.push_back(NdiRow{name});
        }
    }
    return rows;
}

const std::vector<TableRow>& MediaExplorerViewController::tableRows() const {
    return model_->rows();
}

void MediaExplorerViewController::runOpenPanel() {
    auto* panel = new QFileDialog(this);
    panel->setOption(QFileDialog::DontUseNativeDialog);
    panel->setFileMode(QFileDialog::ExistingFile);
    panel->setNameFilters(openPanelNameFilters());
    panel->setWindowModality(Qt::WindowModal);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setAttribute(Qt::WA_QuitOnClose, false);
    // Only the first URL is used; it is turned back into text so it passes the same validation and
    // recents handling as a typed URL.
    connect(panel, &QFileDialog::finished, this, [this, panel](int result) {
        if (result != QDialog::Accepted) {
            return;
        }
        const QList<QUrl> urls = panel->selectedUrls();
        if (!urls.isEmpty() && urls.first().isValid()) {
            openURLString(urls.first().toString(QUrl::FullyEncoded));
        }
    });
    // open() returns at once: the window-modal dialog reports through finished and deletes itself
    // on close.
    panel->open();
}

void MediaExplorerViewController::handOff(const std::optional<model::SlideData_v1>& slide) {
    // With no callback, or one answering nullptr, the slide is dropped; callers still close the
    // browser.
    output::PlaybackController* player =
        options_.playbackController ? options_.playbackController() : nullptr;
    if (player) {
        player->playLocally(slide);
    }
}

void MediaExplorerViewController::openURLString(const QString& text) {
    // Empty text or text that strict parsing rejects shows a warning sheet and leaves the browser
    // open, without touching the player or the recents.
    const QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid()) {
        auto* alert = new QMessageBox(this);
        alert->setIcon(QMessageBox::Warning);
        alert->setText(QStringLiteral("Failed to open URL"));
        alert->setInformativeText(QStringLiteral("This is not a valid URL."));
        alert->setStandardButtons(QMessageBox::Ok);
        alert->setWindowModality(Qt::WindowModal);
        alert->setAttribute(Qt::WA_DeleteOnClose);
        alert->open();
        return;
    }
    handOff(slideForURL(url));
    dismissToPlayer();
    // Local files are played but not remembered; only other URLs become recents.
    if (!url.isLocalFile()) {
        addRecent(RecentRow{UrlResource{url}});
    }
}

void MediaExplorerViewController::openNDISource(const std::string& sourceName) {
    handOff(slideForNDISource(sourceName));
    dismissToPlayer();
    addRecent(RecentRow{NdiResource{sourceName}});
}

void MediaExplorerViewController::openCaptureDevice(const std::string& name,
                                                    const std::string& params) {
    handOff(slideForCaptureDevice(name, params));
    dismissToPlayer();
    addRecent(RecentRow{CaptureResource{name, params}});
}

void MediaExplorerViewController::resetPlayer() {
    handOff(std::nullopt);
    dismissToPlayer();
}

void MediaExplorerViewController::addRecent(Row row) {
    // Rebuilds before saving so the table shows the new order at once; e.g. recents [A, B, C] with
    // B chosen again become [B, A, C].
    explorer::addRecent(recents_, std::move(row));
    rebuildTableRows();
    saveRecents();
}

void MediaExplorerViewController::dismissToPlayer() {
    // Closes the top-level window this view sits in, not just the view.
    window()->close();
}

void MediaExplorerViewController::updateChooseButton() {
    chooseButton->setEnabled(tableView->selectionModel()->hasSelection());
}

void MediaExplorerViewController::chooseSelectedRow() {
    const QModelIndexList selected = tableView->selectionModel()->selectedRows();
    if (selected.isEmpty()) {
        return;
    }
    // In single-selection mode the first selected row is the only one; its number is still checked
    // against the current list.
    const auto index = static_cast<std::size_t>(selected.first().row());
    if (index >= tableRows().size()) {
        return;
    }
    const auto* item = std::get_if<ItemRow>(&tableRows()[index]);
    if (!item) {
        return;
    }
    // A copy: choosing rebuilds the table the row came from.
    const Row row = item->row;
    if (const auto* ndi = std::get_if<NdiRow>(&row)) {
        openNDISource(ndi->sourceName);
    } else if (const auto* capture = std::get_if<CaptureRow>(&row)) {
        openCaptureDevice(capture->name, capture->params);
    } else if (const auto* recent = std::get_if<RecentRow>(&row)) {
        if (const auto* r = std::get_if<NdiResource>(&recent->resource)) {
            openNDISource(r->sourceName);
        } else if (const auto* c = std::get_if<CaptureResource>(&recent->resource)) {
            openCaptureDevice(c->name, c->params);
        } else if (const auto* u = std::get_if<UrlResource>(&recent->resource)) {
            // A recent URL goes back through openURLString, so it is validated again and moved to
            // the front like a new choice.
            openURLString(u->url.toString(QUrl::FullyEncoded));
        }
    }
}

URLPickerViewController* MediaExplorerViewController::openURLPicker() {
    auto* picker = new URLPickerViewController(this);
    // A window-modal sheet that deletes itself on close, so the returned pointer is only good
    // until then.
    picker->setWindowFlag(Qt::Sheet);
    picker->setWindowModality(Qt::WindowModal);
    picker->setAttribute(Qt::WA_DeleteOnClose);
    picker->setDelegate(this, this);
    presentPanel(*picker, windowHandle());
    return picker;
}

void MediaExplorerViewController::rebuildTableRows() {
    std::vector<TableRow> rows;
    // Sections come in Section order: recents, capture, NDI. Recents and capture get a header only
    // when they have rows.
    if (!recents_.empty()) {
        rows.push_back(HeaderRow{Section::recents});
        for (const Row& row : recents_) {
            rows.push_back(ItemRow{row});
        }
    }
    const std::vector<Row> capture =
        captureRows(options_.captureBackend ? *options_.captureBackend
                                            : media::capture::V4l2CaptureBackend::shared());
    if (!capture.empty()) {
        rows.push_back(HeaderRow{Section::capture});
        for (const Row& row : capture) {
            rows.push_back(ItemRow{row});
        }
    }
    const std::vector<Row> ndi = ndiRows();
    // A missing runtime wins over any listed sources: the section then holds a header and the
    // notice, never items or the footer.
    if (!ndiRuntime().version()) {
        // Without the runtime nothing will ever be listed: say why instead of nothing.
        rows.push_back(HeaderRow{Section::ndi});
        rows.push_back(NoticeRow{Section::ndi});
    } else if (!ndi.empty()) {
        rows.push_back(HeaderRow{Section::ndi});
        for (const Row& row : ndi) {
            rows.push_back(ItemRow{row});
        }
        // The footer only follows at least one listed source.
        rows.push_back(FooterRow{Section::ndi});
    }
    model_->setRows(std::move(rows));
    // Every rebuild resets the model, so a new label is laid over the new footer row each time.
    showFooterLink();
    updateChooseButton();
}

void MediaExplorerViewController::showFooterLink() {
    const std::vector<TableRow>& rows = tableRows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!std::holds_alternative<FooterRow>(rows[i])) {
            continue;
        }
        const QModelIndex index = model_->index(static_cast<int>(i), 0);
        const QString address = MediaExplorerTableModel::ndiWebAddress();
        // The footer text is the trademark notice, two spaces and the address; chopping the
        // address's length leaves the notice with its two trailing spaces.
        QString notice = model_->data(index, MediaExplorerTableModel::kCellTextRole).toString();
        notice.chop(address.size());
        auto* label = new QLabel;
        label->setTextFormat(Qt::RichText);
        // Spaces become non-breaking because rich text would collapse the two into one; only the
        // address part is a link, and the label opens it externally.
        label->setText(notice.toHtmlEscaped().replace(QLatin1Char(' '), QStringLiteral("&nbsp;")) +
                       QStringLiteral("<a href=\"%1\">%1</a>").arg(address.toHtmlEscaped()));
        label->setTextInteractionFlags(Qt::TextBrowserInteraction);
        label->setOpenExternalLinks(true);
        // Screen readers get the plain footer text rather than the HTML.
        label->setAccessibleName(
            model_->data(index, MediaExplorerTableModel::kCellTextRole).toString());
        // The label is made without a parent; the view takes it over through setIndexWidget.
        tableView->setIndexWidget(index, label);
    }
}

void MediaExplorerViewController::loadRecents() {
    // A missing stored list yields no recents, and only URL recents survive a restart.
    recents_ = recentsFromStored(defaults_.stringListForKey(kRecentsKey));
    rebuildTableRows();
}

void MediaExplorerViewController::saveRecents() {
    // Capture and NDI recents are not stored, so they last only as long as this browser object.
    defaults_.set(std::string(kRecentsKey), storedRecentStrings(recents_));
}

}  // namespace tolvane::app
