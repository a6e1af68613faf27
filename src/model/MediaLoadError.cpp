/*
 * Turns a load error's case into its user-visible text. It also decides which cases pass their
 * underlying failure text on as the reason.
 */
#include "model/MediaLoadError.h"

namespace tolvane::model {

std::string MediaLoadError::errorDescription() const {
    switch (kind) {
        case Case::failedPrepartion:
            return "Preparing for loading media failed.";
        case Case::failedDownload:
            return "Loading media failed.";
        case Case::failedCopy:
            return "Caching of media file failed.";
        case Case::noURL:
            return "Media is not a valid URL.";
        case Case::downloadDisabled:
            return "Media not preloaded.";
        case Case::failedDecode:
            return "Decoding media failed.";
        case Case::ndiUnavailable:
            return "NDI Unavailable";
    }
    // Reached only when kind holds a value outside the named cases, since every named case returns
    // above.
    return "Loading media failed.";
}

std::optional<std::string> MediaLoadError::failureReason() const {
    switch (kind) {
        case Case::failedPrepartion:
        case Case::failedDownload:
        case Case::failedCopy:
        case Case::failedDecode:
            // May still be none when the error was made without underlying text.
            return underlying;
        case Case::noURL:
        case Case::downloadDisabled:
        case Case::ndiUnavailable:
            // These cases give no reason even if underlying was filled in by hand.
            break;
    }
    return std::nullopt;
}

}  // namespace tolvane::model
