#pragma once

#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <string_view>

namespace tolvane::output::testing {

// Mesa's driver makes some blocks once for the process and holds them in globals of its own.
// When the last display that uses it closes, the driver is unloaded with those globals, and the
// leak check at exit takes the blocks for leaks of the test's (seen since Mesa 22.3.6-1+deb12u2).
// Marked never to unload, the driver keeps them reachable. Only a driver already loaded is
// touched: the tests that draw nothing load none.
inline void keepGlDriverLoaded() {
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void*) {
            const std::string_view name = info->dlpi_name ? info->dlpi_name : "";
            if (name.ends_with("_dri.so")) {
                // RTLD_NOLOAD: the flags of the loaded driver change, nothing is loaded. The
                // handle is never closed.
                dlopen(info->dlpi_name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
            }
            return 0;
        },
        nullptr);
}

}  // namespace tolvane::output::testing
