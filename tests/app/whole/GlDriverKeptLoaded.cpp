#include <dlfcn.h>

namespace {

// The software GL driver frees some of its records only while it is unloaded at exit, after
// which LeakSanitizer can no longer name where they came from. Loaded first and never
// unloaded, its records stay reachable from its own globals to the end.
const bool glDriverKeptLoaded = [] {
    return dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_LAZY | RTLD_NODELETE) !=
           nullptr;
}();

}  // namespace
