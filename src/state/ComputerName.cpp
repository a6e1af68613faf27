/*
 * Finds the computer's name as people see it in machine-info, falling back to the network host
 * name.
 */
#include "state/ComputerName.h"

#include <limits.h>
#include <unistd.h>

#include "state/KeyValueFile.h"

namespace tolvane::state {

std::string readHostName() {
    char name[HOST_NAME_MAX + 1] = {};
    // One byte is held back and the buffer is zeroed, so the name stays NUL-terminated even when
    // gethostname truncates it.
    if (::gethostname(name, sizeof name - 1) != 0) {
        return {};
    }
    return name;
}

std::string readComputerName(const std::filesystem::path& root) {
    const auto info = readKeyValueFile(root / "etc/machine-info");
    if (auto pretty = info.find("PRETTY_HOSTNAME");
        pretty != info.end() && !pretty->second.empty()) {
        return pretty->second;
    }
    return readHostName();
}

}  // namespace tolvane::state
