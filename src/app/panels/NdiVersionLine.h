#pragma once

#include <QString>

#include <optional>
#include <string>

namespace tolvane::app {

// The NDI runtime's version as one short line: "NDI Unavailable" without a runtime, else the
// words of the version text that are "NDI" or contain a dot ("NDI 5.6.0"), or the whole text
// when no word qualifies.
QString ndiVersionLineFor(const std::optional<std::string>& versionText);

// The line for the runtime of this machine, computed once.
const QString& ndiVersionLine();

}  // namespace tolvane::app
