/*
 * Presents a flat list of table rows as a one-column Qt table. cellFor maps each row variant to a
 * Cell holding an identifier string and text. data() answers the display, text, identifier and
 * font roles from that Cell, and flags() makes only item rows selectable. setRows swaps the whole
 * list under a model reset. The NDI footer and notice texts are fixed static strings that the view
 * controller also reads to build its link label.
 */
#include "app/browser/MediaExplorerTableModel.h"

#include <QFont>

namespace tolvane::app {

using namespace explorer;

namespace {

template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
// Compilers before aggregate deduction (clang 14) need the guide spelt out.
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// Falls through to an empty string only for a Section value outside the three enumerators.
const char* headerIdentifier(Section section) {
    switch (section) {
        case Section::recents:
            return "recentGroup";
        case Section::capture:
            return "captureGroup";
        case Section::ndi:
            return "ndiGroup";
    }
    return "";
}

QString headerTitle(Section section) {
    switch (section) {
        case Section::recents:
            return QStringLiteral("Recent");
        case Section::capture:
            return QStringLiteral("Capture Devices");
        case Section::ndi:
            return QStringLiteral("NDI Sources");
    }
    return {};
}

// URLs are shown fully encoded, so spaces or non-ASCII characters appear as percent escapes rather
// than decoded text.
QString recentText(const Resource& resource) {
    return std::visit(Overloaded{
                          [](const NdiResource& r) { return QString::fromStdString(r.sourceName); },
                          [](const CaptureResource& r) { return QString::fromStdString(r.name); },
                          [](const UrlResource& r) { return r.url.toString(QUrl::FullyEncoded); },
                      },
                      resource);
}

struct Cell {
    const char* identifier = nullptr;  // nullptr: no cell
    QString text;
};

// Footers and notices only produce a cell for the NDI section. For any other section the result
// has a null identifier, which data() turns into an empty answer for every role.
Cell cellFor(const TableRow& row) {
    return std::visit(
        Overloaded{
            [](const HeaderRow& h) {
                return Cell{headerIdentifier(h.section), headerTitle(h.section)};
            },
            [](const ItemRow& i) {
                return std::visit(
                    Overloaded{
                        [](const RecentRow& r) {
                            return Cell{"recent", recentText(r.resource)};
                        },
                        [](const CaptureRow& r) {
                            return Cell{"captureSource", QString::fromStdString(r.name)};
                        },
                        [](const NdiRow& r) {
                            return Cell{"ndiSource", QString::fromStdString(r.sourceName)};
                        },
                    },
                    i.row);
            },
            [](const FooterRow& f) {
                return f.section == Section::ndi
                           ? Cell{"ndiFooter", MediaExplorerTableModel::ndiFooterText()}
                           : Cell{};
            },
            [](const NoticeRow& n) {
                return n.section == Section::ndi
                           ? Cell{"ndiNotice", MediaExplorerTableModel::ndiMissingText()}
                           : Cell{};
            },
        },
        row);
}

}  // namespace

// A reset instead of row inserts means the view and its selection model drop every index into the
// old list, and any selection is cleared.
void MediaExplorerTableModel::setRows(std::vector<TableRow> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

int MediaExplorerTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int MediaExplorerTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 1;
}

QVariant MediaExplorerTableModel::data(const QModelIndex& index, int role) const {
    // Rejects an index past the current list as well as an invalid one.
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const TableRow& row = rows_[static_cast<std::size_t>(index.row())];
    const Cell cell = cellFor(row);
    if (!cell.identifier) {
        return {};
    }
    switch (role) {
        case Qt::DisplayRole:
            // The footer's display text stays empty because a label widget laid over that cell
            // draws it; painting both would show the text twice.
            return std::holds_alternative<FooterRow>(row) ? QVariant() : QVariant(cell.text);
        case kCellTextRole:
            return cell.text;
        case kCellIdentifierRole:
            return QString::fromLatin1(cell.identifier);
        case Qt::FontRole:
            // Headers are bold; every other row keeps the view's font.
            if (std::holds_alternative<HeaderRow>(row)) {
                QFont font;
                font.setBold(true);
                return font;
            }
            return {};
        default:
            return {};
    }
}

Qt::ItemFlags MediaExplorerTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid() || index.row() >= rowCount()) {
        return Qt::NoItemFlags;
    }
    // Headers, footers and notices stay enabled but not selectable; SelectableRowsOnly reads this
    // flag to ignore clicks on them.
    if (std::holds_alternative<ItemRow>(rows_[static_cast<std::size_t>(index.row())])) {
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    }
    return Qt::ItemIsEnabled;
}

QString MediaExplorerTableModel::ndiFooterText() {
    // Made once: the text never changes while the program runs.
    static const QString text =
        QStringLiteral("NDI\u00AE is a registered trademark of its vendor.  ") + ndiWebAddress();
    return text;
}

QString MediaExplorerTableModel::ndiMissingText() {
    return QStringLiteral("The NDI runtime is not installed.");
}

QString MediaExplorerTableModel::ndiWebAddress() {
    return QStringLiteral("https://ndi.video");
}

}  // namespace tolvane::app
