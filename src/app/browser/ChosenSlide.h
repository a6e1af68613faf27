#pragma once

#include <QUrl>

#include <string>

#include "model/SlideTrack.h"

namespace tolvane::app {

// The one slide that plays what somebody chose on the player. Each has a new identifier, fits
// its medium to the screen and loops; the player replaces the looping and proximity blackout
// by its local settings.
model::SlideData_v1 slideForURL(const QUrl& url);
model::SlideData_v1 slideForNDISource(const std::string& sourceName);
model::SlideData_v1 slideForCaptureDevice(const std::string& name, const std::string& params);

}  // namespace tolvane::app
