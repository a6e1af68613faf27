#pragma once

#include <unistd.h>

#include <cstddef>
#include <fstream>

namespace tolvane::base::testing {

// The resident memory of this process, in bytes.
inline std::size_t residentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    std::size_t resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

}  // namespace tolvane::base::testing
