#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace tolvane::app {

// One library the program is built with, and where the system keeps its licence.
struct AcknowledgedLibrary {
    QString name;
    QString author;
    QString licenceFile;  // absolute path; read when the panel is made
};

// Reads a licence file; none when it is missing or unreadable.
using LicenceReader = std::function<std::optional<QString>(const QString& path)>;

// The libraries in the order the panel lists them; the NDI SDK comes after them.
const std::vector<AcknowledgedLibrary>& acknowledgedLibraries();

// The panel's text: the program's name and an introduction, one "→ " line per library, then
// each library's licence under "→ <name> License", the NDI SDK's last, ending with two line
// feeds. A licence that cannot be read is replaced by a pointer to where it should be.
QString acknowledgementsText(const LicenceReader& read);
QString acknowledgementsText();

// Where the NDI SDK licence is installed with the program; empty when it is not.
QString ndiLicenceFile();

// Reads at most 1 MiB of a regular file as UTF-8.
std::optional<QString> readLicenceFile(const QString& path);

}  // namespace tolvane::app
