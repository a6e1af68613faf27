#include "app/browser/SelectableRowsOnly.h"

namespace tolvane::app {

void SelectableRowsOnly::select(const QItemSelection& selection, SelectionFlags command) {
    if (command & Select) {
        // The view leaves unselectable rows out, so a click on one arrives as an empty (or
        // wholly unselectable) selection that would only clear.
        bool anySelectable = false;
        for (const QModelIndex& index : selection.indexes()) {
            anySelectable = anySelectable || (index.flags() & Qt::ItemIsSelectable);
        }
        if (!anySelectable) {
            return;
        }
    }
    QItemSelectionModel::select(selection, command);
}

}  // namespace tolvane::app
