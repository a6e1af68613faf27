/*
 * Polls a runtime finder for source names and keeps the last list that differed; without a finder,
 * each poll sees an empty list.
 */
#include "media/bridges/ndi/KWNDIFinder.h"

namespace tolvane::media::ndi {

KWNDIFinder::KWNDIFinder(Runtime& runtime) : find_instance(runtime.makeFinder()) {}

bool KWNDIFinder::updateSources() {
    std::vector<std::string> current;
    if (find_instance)
        current = find_instance->currentSources();
    const std::vector<std::string> none;
    // An absent list compares as empty, so an empty first poll returns false and leaves the list
    // absent.
    const auto& held = _sourceNames ? *_sourceNames : none;
    if (current == held)
        return false;
    _sourceNames = std::move(current);
    return true;
}

}  // namespace tolvane::media::ndi
