/*
 * Assembles the acknowledgements text. A header lists each library and the NDI SDK; then each
 * licence follows in the same order, read through an injectable reader. A fixed notice stands in
 * for any licence that is missing, unreadable or empty.
 */
#include "app/panels/AcknowledgementsText.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "base/DisplayName.h"

namespace tolvane::app {

namespace {

// 2 to the 20th power is 1,048,576 bytes; a longer licence file is cut at that length.
constexpr qint64 maximumLicenceBytes = qint64{1} << 20;
const QString arrow = QStringLiteral("\u2192 ");

QString debianCopyright(const char* package) {
    return QStringLiteral("/usr/share/doc/%1/copyright").arg(QLatin1String(package));
}

// An empty path skips the reader. Text that is read has its surrounding whitespace trimmed.
QString licenceOrPointer(const LicenceReader& read, const QString& path, const QString& name) {
    if (!path.isEmpty()) {
        if (std::optional<QString> text = read(path)) {
            return text->trimmed();
        }
    }
    return QStringLiteral("The licence of %1 is not installed on this system.").arg(name);
}

}  // namespace

// Built once on first call; both loops in acknowledgementsText walk it, so the list and the
// licence sections keep the same order.
const std::vector<AcknowledgedLibrary>& acknowledgedLibraries() {
    static const std::vector<AcknowledgedLibrary> libraries = {
        {"Qt", "The Qt Company", debianCopyright("libqt6core6")},
        {"FFmpeg", "the FFmpeg developers", debianCopyright("libavcodec59")},
        {"JSON for Modern C++", "Niels Lohmann", debianCopyright("nlohmann-json3-dev")},
        {"libplist", "the libimobiledevice project", debianCopyright("libplist3")},
        {"ordered-map", "Thibaut Goetghebuer-Planchon", debianCopyright("libtsl-ordered-map-dev")},
        {"GNU libmicrohttpd", "Christian Grothoff and Evgeny Grin",
         debianCopyright("libmicrohttpd12")},
        {"LZ4", "Yann Collet", debianCopyright("liblz4-1")},
        {"XZ Utils", "Lasse Collin", debianCopyright("liblzma5")},
        {"zlib", "Jean-loup Gailly and Mark Adler", debianCopyright("zlib1g")},
        {"OpenSSL", "the OpenSSL Project", debianCopyright("libssl3")},
        {"curl", "Daniel Stenberg", debianCopyright("libcurl4")},
        {"PulseAudio", "the PulseAudio developers", debianCopyright("libpulse0")},
        {"libepoxy", "Eric Anholt", debianCopyright("libepoxy0")},
        {"ddcutil", "Sanford Rockowitz", debianCopyright("libddcutil4")},
        {"systemd", "the systemd developers", debianCopyright("libsystemd0")},
        {"libpng", "the PNG Development Group", debianCopyright("libpng16-16")},
    };
    return libraries;
}

// Three blank-line separators come before each licence section, and two trailing newlines end the
// text. The NDI SDK is always listed last.
QString acknowledgementsText(const LicenceReader& read) {
    const QString ndi = QStringLiteral("NDI SDK");
    QString text = QString::fromUtf8(base::displayName()) +
                   QStringLiteral(
                       " is built with the following libraries; many thanks to "
                       "their authors.\n\n");
    for (const AcknowledgedLibrary& library : acknowledgedLibraries()) {
        text += arrow + library.name + QStringLiteral(" by ") + library.author + '\n';
    }
    text += arrow + ndi + QStringLiteral(" by its vendor\n");
    for (const AcknowledgedLibrary& library : acknowledgedLibraries()) {
        text += QStringLiteral("\n\n\n") + arrow + library.name + QStringLiteral(" License\n") +
                licenceOrPointer(read, library.licenceFile, library.name);
    }
    text += QStringLiteral("\n\n\n") + arrow + ndi + QStringLiteral(" License\n") +
            licenceOrPointer(read, ndiLicenceFile(), ndi);
    return text + QStringLiteral("\n\n");
}

// Uses the real file reader.
QString acknowledgementsText() {
    return acknowledgementsText(&readLicenceFile);
}

// QStandardPaths::locate answers an empty string when no data directory holds the file, which
// leads to the "not installed" notice.
QString ndiLicenceFile() {
    return QStandardPaths::locate(QStandardPaths::GenericDataLocation,
                                  QStringLiteral("tolvane-player/libndi_licenses.txt"));
}

std::optional<QString> readLicenceFile(const QString& path) {
    // Directories, missing paths and other non-regular files give no text.
    if (!QFileInfo(path).isFile()) {
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray bytes = file.read(maximumLicenceBytes);
    // An empty file is treated like a missing one.
    if (bytes.isEmpty()) {
        return std::nullopt;
    }
    return QString::fromUtf8(bytes);
}

}  // namespace tolvane::app
