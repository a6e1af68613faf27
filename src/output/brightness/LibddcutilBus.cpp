/*
 * Implements DdcBus on the dynamically loaded libddcutil. The first call to any method runs
 * detect, which fetches the library's display list once. It keeps that list for its display
 * references and copies each entry's index and EDID bytes into displays_. Each read or write opens
 * the monitor at that index for the one call through OpenMonitor and exchanges the luminance
 * feature as high and low bytes.
 */
#include "output/brightness/LibddcutilBus.h"

#include <ddcutil_status_codes.h>

#include <iterator>

#include "output/brightness/DdcutilLibrary.h"

namespace tolvane::output {

namespace {

// The MCCS code of the luminance control.
constexpr DDCA_Vcp_Feature_Code luminanceFeature = 0x10;

DDCA_Display_Info_List* asList(void* list) {
    return static_cast<DDCA_Display_Info_List*>(list);
}

// Opens the monitor for the life of the object.
class OpenMonitor {
  public:
    OpenMonitor(const DdcutilLibrary& library, DDCA_Display_Info_List* list, int index)
        : library_(library) {
        // A missing list or an index outside 0...ct-1 leaves the handle null, which callers treat
        // as failure.
        if (list && index >= 0 && index < list->ct) {
            if (library_.openDisplay(list->info[index].dref, false, &handle_) != DDCRC_OK) {
                handle_ = nullptr;
            }
        }
    }
    ~OpenMonitor() {
        if (handle_) {
            library_.closeDisplay(handle_);
        }
    }
    OpenMonitor(const OpenMonitor&) = delete;
    OpenMonitor& operator=(const OpenMonitor&) = delete;

    DDCA_Display_Handle handle() const { return handle_; }

  private:
    const DdcutilLibrary& library_;
    DDCA_Display_Handle handle_ = nullptr;
};

}  // namespace

// list_ is set only after shared() returned a loaded library, so the call here has a non-null
// table.
LibddcutilBus::~LibddcutilBus() {
    if (list_) {
        DdcutilLibrary::shared()->freeDisplayInfoList(asList(list_));
    }
}

void LibddcutilBus::detect() {
    // detected_ is set before any library call, so a missing library or failed listing is not
    // retried later.
    if (detected_) {
        return;
    }
    detected_ = true;
    const DdcutilLibrary* library = DdcutilLibrary::shared();
    DDCA_Display_Info_List* list = nullptr;
    if (!library || library->getDisplayInfoList(false, &list) != DDCRC_OK || !list) {
        return;
    }
    list_ = list;
    for (int i = 0; i < list->ct; ++i) {
        const auto& bytes = list->info[i].edid_bytes;
        displays_.push_back({i, std::vector<std::uint8_t>(std::begin(bytes), std::end(bytes))});
    }
}

std::vector<DdcBus::Display> LibddcutilBus::displays() {
    detect();
    return displays_;
}

std::optional<DdcBus::Level> LibddcutilBus::readBrightness(int index) {
    detect();
    if (!list_) {
        return std::nullopt;
    }
    const DdcutilLibrary& library = *DdcutilLibrary::shared();
    OpenMonitor monitor(library, asList(list_), index);
    if (!monitor.handle()) {
        return std::nullopt;
    }
    DDCA_Non_Table_Vcp_Value value{};
    if (library.getNonTableVcpValue(monitor.handle(), luminanceFeature, &value) != DDCRC_OK) {
        return std::nullopt;
    }
    // Combines bytes big-endian: sh 0x01 and sl 0x2c give current 300; mh and ml give the maximum
    // the same way.
    return Level{static_cast<std::uint16_t>(value.sh << 8 | value.sl),
                 static_cast<std::uint16_t>(value.mh << 8 | value.ml)};
}

bool LibddcutilBus::writeBrightness(int index, std::uint16_t value) {
    detect();
    if (!list_) {
        return false;
    }
    const DdcutilLibrary& library = *DdcutilLibrary::shared();
    OpenMonitor monitor(library, asList(list_), index);
    if (!monitor.handle()) {
        return false;
    }
    // Splits the value the same way: 300 goes as high byte 0x01 and low byte 0x2c.
    return library.setNonTableVcpValue(monitor.handle(), luminanceFeature,
                                       static_cast<std::uint8_t>(value >> 8),
                                       static_cast<std::uint8_t>(value & 0xff)) == DDCRC_OK;
}

}  // namespace tolvane::output
