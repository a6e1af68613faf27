/*
 * Finds, opens and checks the vendor NDI runtime library. The search lists candidate paths from
 * two environment folders first and then the plain library names, and loadNdiRuntime tries them in
 * that order. The first library that opens decides the outcome. If it lacks a required function or
 * names an unsupported major version, it is closed and no runtime is returned, without trying the
 * later candidates. A library that passes is wrapped in a VendorNdiRuntime and stays open.
 */
#include "media/bridges/ndi/NdiRuntimeLoader.h"

#include <dlfcn.h>

#include <cstdlib>

#include "base/Log.h"
#include "media/bridges/ndi/NdiVersion.h"
#include "media/bridges/ndi/VendorNdiRuntime.h"

namespace tolvane::media::ndi {
namespace {

std::optional<std::string> folderFrom(const char* variable) {
    const char* value = std::getenv(variable);
    // An unset or empty variable counts as absent, so inFolder can rely on a non-empty folder when
    // it reads its last character.
    if (!value || !*value)
        return std::nullopt;
    return std::string(value);
}

std::string inFolder(const std::string& folder, const char* name) {
    // Example: folder x/lib gives x/lib/libndi.so.6, and x/lib/ gives the same path without a
    // doubled slash.
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

void refuse(void* handle, const std::string& why) {
    ::dlclose(handle);
    base::writeErrorLine("NDI Unavailable: " + why);
}

}  // namespace

NdiRuntimeSearch NdiRuntimeSearch::fromEnvironment() {
    return {folderFrom("NDI_RUNTIME_DIR_V6"), folderFrom("NDI_RUNTIME_DIR_V5")};
}

std::vector<std::string> NdiRuntimeSearch::candidates() const {
    std::vector<std::string> paths;
    if (v6Folder)
        paths.push_back(inFolder(*v6Folder, "libndi.so.6"));
    if (v5Folder)
        paths.push_back(inFolder(*v5Folder, "libndi.so.5"));
    // Bare names are resolved by dlopen through the system's normal library search path.
    paths.emplace_back("libndi.so.6");
    paths.emplace_back("libndi.so.5");
    return paths;
}

std::unique_ptr<Runtime> loadNdiRuntime(const NdiRuntimeSearch& search) {
    for (const std::string& path : search.candidates()) {
        // RTLD_NOW resolves every symbol at open, so a library with unresolved dependencies fails
        // here; RTLD_LOCAL keeps its symbols out of the global namespace.
        void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        // Only a library that does not open moves the search on to the next candidate.
        if (!handle)
            continue;
        auto symbols = resolveNdiSymbols(handle);
        if (const auto* missing = std::get_if<MissingSymbol>(&symbols)) {
            refuse(handle, path + " does not export " + missing->name);
            return nullptr;
        }
        const NdiSymbols& fn = std::get<NdiSymbols>(symbols);
        const char* text = fn.version();
        // A null version text is treated as empty text instead of being dereferenced.
        const std::string version = text ? text : "";
        const auto major = ndiMajorVersion(version);
        // Rejected when no major version can be read, or when it lies outside the supported range
        // at either end.
        if (!major || *major < kOldestSupportedNdiMajor || *major > kNewestSupportedNdiMajor) {
            refuse(handle, path + " is \"" + version + "\"; the player needs version " +
                               std::to_string(kOldestSupportedNdiMajor) + " or " +
                               std::to_string(kNewestSupportedNdiMajor));
            return nullptr;
        }
        base::trace("NDI runtime loaded: " + path + " (" + version + ")");
        // Never closed: the runtime's own threads and late frames may call into it until
        // the process ends.
        return std::make_unique<VendorNdiRuntime>(
            std::make_shared<const NdiLibrary>(NdiLibrary{path, fn, version}));
    }
    // Reached only when no candidate could be opened at all.
    base::trace(
        "NDI Unavailable: no NDI runtime found (looked in NDI_RUNTIME_DIR_V6, "
        "NDI_RUNTIME_DIR_V5, and for libndi.so.6 and libndi.so.5)");
    return nullptr;
}

}  // namespace tolvane::media::ndi
