#pragma once

#include <QAbstractTableModel>

#include <vector>

#include "app/browser/MediaExplorerRows.h"

namespace tolvane::app {

// The media browser's rows as a one-column table: section headers and the NDI footer are shown
// but cannot be selected.
class MediaExplorerTableModel : public QAbstractTableModel {
  public:
    // The name of the cell's look: "recentGroup", "captureGroup", "ndiGroup", "recent",
    // "captureSource", "ndiSource", "ndiFooter" or "ndiNotice".
    static constexpr int kCellIdentifierRole = Qt::UserRole + 1;
    // The cell's text, also for the footer, whose visible text is drawn by a link label.
    static constexpr int kCellTextRole = Qt::UserRole + 2;

    using QAbstractTableModel::QAbstractTableModel;

    const std::vector<explorer::TableRow>& rows() const { return rows_; }
    void setRows(std::vector<explorer::TableRow> rows);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The footer's text: the NDI trademark notice, two spaces and the NDI web address.
    static QString ndiFooterText();
    static QString ndiWebAddress();
    // What the NDI section says on a machine without the NDI runtime.
    static QString ndiMissingText();

  private:
    std::vector<explorer::TableRow> rows_;
};

}  // namespace tolvane::app
