#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "media/bridges/ndi/NdiRuntime.h"

namespace tolvane::media::ndi {

// Where the NDI runtime is looked for: the folders its installers name in the environment
// for each major version, then the library's own names on the normal search path.
struct NdiRuntimeSearch {
    std::optional<std::string> v6Folder;  // NDI_RUNTIME_DIR_V6
    std::optional<std::string> v5Folder;  // NDI_RUNTIME_DIR_V5

    static NdiRuntimeSearch fromEnvironment();
    // The libraries to try, in order: the V6 folder's libndi.so.6, the V5 folder's
    // libndi.so.5, then libndi.so.6 and libndi.so.5 by name.
    std::vector<std::string> candidates() const;
};

// Opens the first of the search's libraries that exists and checks it: every function the
// bridge calls must be there and its version text must name a supported major version. Logs
// one line: what was loaded, or why NDI is unavailable. None when no usable runtime was found;
// the program then goes on with the absent runtime.
std::unique_ptr<Runtime> loadNdiRuntime(const NdiRuntimeSearch& search);

}  // namespace tolvane::media::ndi
