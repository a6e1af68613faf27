/*
 * Returns the given runtime's version text, or none when it reports none.
 */
#include "media/bridges/ndi/NDIVersionString.h"

namespace tolvane::media::ndi {

std::optional<std::string> NDIVersionString(const Runtime& runtime) {
    return runtime.version();
}

}  // namespace tolvane::media::ndi
