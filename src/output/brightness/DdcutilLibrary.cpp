/*
 * Loads libddcutil at run time and resolves the six calls the program uses into one process-wide
 * table. During dlopen, standard output and error are redirected into an in-memory file. Whatever
 * the library printed there is sent line by line to syslog at debug level. shared() runs the load
 * once and afterwards returns the same pointer, which is null on any failure.
 */
#include "output/brightness/DdcutilLibrary.h"

#include <dlfcn.h>
#include <sys/mman.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <sstream>
#include <string>

namespace tolvane::output {

namespace {

constexpr const char* libraryName = "libddcutil.so.4";

// Runs `step` with standard output and standard error going to a file of its own; what was
// written there.
template <class Step>
std::string withOutputCaught(Step step) {
    // Flushes stdio buffers first so earlier program output reaches the real streams, not the
    // capture.
    std::fflush(nullptr);
    const int caught = ::memfd_create("ddcutil-notices", MFD_CLOEXEC);
    const int savedOut = ::dup(STDOUT_FILENO);
    const int savedError = ::dup(STDERR_FILENO);
    // If any descriptor step fails, the step still runs and the descriptors are still restored,
    // but the function returns an empty string.
    const bool redirected = caught >= 0 && savedOut >= 0 && savedError >= 0 &&
                            ::dup2(caught, STDOUT_FILENO) >= 0 &&
                            ::dup2(caught, STDERR_FILENO) >= 0;
    step();
    // Flushes again so the library's buffered output lands in the memfd before the streams are
    // restored.
    std::fflush(nullptr);
    std::string text;
    if (savedOut >= 0) {
        ::dup2(savedOut, STDOUT_FILENO);
        ::close(savedOut);
    }
    if (savedError >= 0) {
        ::dup2(savedError, STDERR_FILENO);
        ::close(savedError);
    }
    // Writing left the offset at the end; rewinding to 0 lets the loop read back everything
    // captured.
    if (redirected && ::lseek(caught, 0, SEEK_SET) == 0) {
        char buffer[4096];
        ssize_t count = 0;
        while ((count = ::read(caught, buffer, sizeof buffer)) > 0) {
            text.append(buffer, static_cast<std::size_t>(count));
        }
    }
    if (caught >= 0) {
        ::close(caught);
    }
    return text;
}

void logAtDebugLevel(const std::string& notices) {
    std::istringstream lines(notices);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty()) {
            // The text is an argument, never the format.
            syslog(LOG_DEBUG, "%s: %s", libraryName, line.c_str());
        }
    }
}

template <class Function>
bool resolve(void* library, const char* name, Function& function) {
    // Casts dlsym's void pointer to the exact function pointer type declared in DdcutilLibrary.
    function = reinterpret_cast<Function>(::dlsym(library, name));
    return function != nullptr;
}

const DdcutilLibrary* load() {
    void* library = nullptr;
    logAtDebugLevel(
        withOutputCaught([&library] { library = ::dlopen(libraryName, RTLD_NOW | RTLD_LOCAL); }));
    if (!library) {
        return nullptr;
    }
    // Kept loaded for the life of the process, as a linked library would be.
    static DdcutilLibrary calls;
    // All six symbols must resolve; the first one missing ends the chain and the load counts as
    // failed.
    const bool complete =
        resolve(library, "ddca_get_display_info_list2", calls.getDisplayInfoList) &&
        resolve(library, "ddca_free_display_info_list", calls.freeDisplayInfoList) &&
        resolve(library, "ddca_open_display2", calls.openDisplay) &&
        resolve(library, "ddca_close_display", calls.closeDisplay) &&
        resolve(library, "ddca_get_non_table_vcp_value", calls.getNonTableVcpValue) &&
        resolve(library, "ddca_set_non_table_vcp_value", calls.setNonTableVcpValue);
    return complete ? &calls : nullptr;
}

}  // namespace

const DdcutilLibrary* DdcutilLibrary::shared() {
    // A function-local static is initialised once, even across threads, so a failed load is not
    // retried.
    static const DdcutilLibrary* const library = load();
    return library;
}

}  // namespace tolvane::output
