#pragma once

#include <ddcutil_c_api.h>

namespace tolvane::output {

// libddcutil, loaded when first asked for rather than with the program: as it loads, the library
// reports on the machine's graphics devices on standard output ("Unable to open directory
// /sys/class/drm..."), which belongs to what the program itself prints. Those notices are kept
// from standard output and standard error and go to the system log once, at its debug level.
struct DdcutilLibrary {
    decltype(&ddca_get_display_info_list2) getDisplayInfoList = nullptr;
    decltype(&ddca_free_display_info_list) freeDisplayInfoList = nullptr;
    decltype(&ddca_open_display2) openDisplay = nullptr;
    decltype(&ddca_close_display) closeDisplay = nullptr;
    decltype(&ddca_get_non_table_vcp_value) getNonTableVcpValue = nullptr;
    decltype(&ddca_set_non_table_vcp_value) setNonTableVcpValue = nullptr;

    // Loaded on the first call, from any thread; nullptr when the library or one of its calls
    // is missing (monitors then have no DDC/CI brightness). The notices are caught by pointing
    // the process's standard output elsewhere for the time of the load, so the program asks
    // for the library at start, before it has other threads that could print meanwhile.
    static const DdcutilLibrary* shared();
};

}  // namespace tolvane::output
