#pragma once

#include <string>

#include "media/bridges/ndi/NdiSymbols.h"

namespace tolvane::media::ndi {

// An opened NDI runtime library that passed its checks. It stays loaded for the rest of the
// process: the runtime keeps threads of its own, and frames may be given back to it late.
struct NdiLibrary {
    std::string path;
    NdiSymbols fn;
    std::string version;
};

}  // namespace tolvane::media::ndi
