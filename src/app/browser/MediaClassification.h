#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include "model/LayerEnums.h"

namespace tolvane::app {

// The kind of layer that plays a file with the given path extension: playlists play as
// streams, pictures as images, and everything else, unknown extensions included, is tried as
// a video file. Letter case does not matter.
model::LayerKind layerKindForPathExtension(const QString& extension);

// The file-name patterns the open panel offers: movies and pictures.
QStringList openPanelNameFilters();

// The extension of the URL's last path component ("" without one, or for a name that only
// starts with a dot).
QString pathExtensionOf(const QUrl& url);
// The URL's last path component, decoded, without its extension.
QString mediaNameOf(const QUrl& url);

}  // namespace tolvane::app
