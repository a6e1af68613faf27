#pragma once

#include <QItemSelectionModel>

namespace tolvane::app {

// A selection that only choosable rows can change: a click on a row that cannot be selected
// (a section header, a footer) leaves the current selection as it was, instead of clearing it.
class SelectableRowsOnly : public QItemSelectionModel {
  public:
    using QItemSelectionModel::QItemSelectionModel;
    using QItemSelectionModel::select;

    void select(const QItemSelection& selection, SelectionFlags command) override;
};

}  // namespace tolvane::app
