/*
 * Sorts media URLs into layer kinds by the extension of their last path component, using fixed
 * extension tables that also feed the open panel's filters. Trailing slashes are stripped to find
 * that component, and the text after its last dot counts as the extension only when that dot is
 * neither first nor last.
 */
#include "app/browser/MediaClassification.h"

#include <array>
#include <string_view>

namespace tolvane::app {

namespace {

constexpr std::array<std::string_view, 14> kMovieExtensions = {"mov",  "m4v", "mp4",  "mkv", "webm",
                                                               "avi",  "mpg", "mpeg", "ts",  "mts",
                                                               "m2ts", "3gp", "ogv",  "mxf"};
constexpr std::array<std::string_view, 2> kPlaylistExtensions = {"m3u8", "m3u"};
constexpr std::array<std::string_view, 11> kImageExtensions = {
    "png", "jpg", "jpeg", "jpe", "gif", "tif", "tiff", "bmp", "webp", "heic", "heif"};

// Exact comparison against each entry; callers pass the extension already lowercased, so the
// tables hold lowercase entries only.
template <std::size_t N>
bool listed(const std::array<std::string_view, N>& table, const QString& lowered) {
    for (std::string_view entry : table) {
        if (lowered == QLatin1String(entry.data(), static_cast<qsizetype>(entry.size()))) {
            return true;
        }
    }
    return false;
}

// The last path component: a trailing slash names the folder before it.
QString lastPathComponent(const QUrl& url) {
    QString path = url.path(QUrl::FullyDecoded);
    // Keeping at least one character leaves a bare "/" intact: "/a/b/" becomes "/a/b" and gives
    // "b", while "/" or an empty path gives an empty component.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) {
        path.chop(1);
    }
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

qsizetype extensionDot(const QString& component) {
    const qsizetype dot = component.lastIndexOf(QLatin1Char('.'));
    // Rejects a dot in first place (".profile" has no extension) or last place ("clip."); for
    // "clip.tar.gz" the dot at index 8 is returned.
    return dot > 0 && dot + 1 < component.size() ? dot : -1;
}

}  // namespace

model::LayerKind layerKindForPathExtension(const QString& extension) {
    const QString lowered = extension.toLower();
    if (listed(kMovieExtensions, lowered)) {
        return model::LayerKind::videoFile;
    }
    if (listed(kPlaylistExtensions, lowered)) {
        return model::LayerKind::videoStream;
    }
    if (listed(kImageExtensions, lowered)) {
        return model::LayerKind::imageFile;
    }
    // The tables share no entry, so test order does not change the result; an empty extension also
    // lands here.
    return model::LayerKind::videoFile;
}

QStringList openPanelNameFilters() {
    auto patterns = [](const auto& table) {
        QStringList list;
        for (std::string_view entry : table) {
            list << QStringLiteral("*.") + QString::fromLatin1(entry.data(), entry.size());
        }
        return list.join(QLatin1Char(' '));
    };
    // Playlist extensions are not among the offered patterns.
    return {QStringLiteral("Movies and Images (%1 %2)")
                .arg(patterns(kMovieExtensions), patterns(kImageExtensions)),
            QStringLiteral("Movies (%1)").arg(patterns(kMovieExtensions)),
            QStringLiteral("Images (%1)").arg(patterns(kImageExtensions))};
}

QString pathExtensionOf(const QUrl& url) {
    const QString component = lastPathComponent(url);
    const qsizetype dot = extensionDot(component);
    return dot < 0 ? QString() : component.mid(dot + 1);
}

QString mediaNameOf(const QUrl& url) {
    const QString component = lastPathComponent(url);
    const qsizetype dot = extensionDot(component);
    return dot < 0 ? component : component.left(dot);
}

}  // namespace tolvane::app
