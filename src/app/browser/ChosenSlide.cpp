/*
 * Builds the one slide for a chosen URL, NDI source or capture device; all three go through one
 * helper, so they differ only in layer kind, name and media identifier.
 */
#include "app/browser/ChosenSlide.h"

#include "app/browser/MediaClassification.h"

namespace tolvane::app {

namespace {

model::SlideData_v1 slideFor(model::LayerKind kind, std::string name, std::string media) {
    model::SlideData_v1 slide = model::makeSlideData(kind, std::move(name));
    slide.mediaIdentifier = std::move(media);
    slide.scalingMode = "fit";
    slide.loop = true;
    return slide;
}

}  // namespace

model::SlideData_v1 slideForURL(const QUrl& url) {
    // The layer kind comes from the last path component's extension, the name is that component
    // without it, and the media identifier is the fully encoded URL.
    return slideFor(layerKindForPathExtension(pathExtensionOf(url)), mediaNameOf(url).toStdString(),
                    url.toString(QUrl::FullyEncoded).toStdString());
}

model::SlideData_v1 slideForNDISource(const std::string& sourceName) {
    // The source name serves as both the slide's name and its media identifier.
    return slideFor(model::LayerKind::videoNDI, sourceName, sourceName);
}

model::SlideData_v1 slideForCaptureDevice(const std::string& name, const std::string& params) {
    return slideFor(model::LayerKind::videoCapture, name, params);
}

}  // namespace tolvane::app
