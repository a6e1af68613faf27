#include "output/brightness/LibddcutilBus.h"

#include <ddcutil_c_api.h>
#include <ddcutil_status_codes.h>

#include <iterator>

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
    OpenMonitor(DDCA_Display_Info_List* list, int index) {
        if (list && index >= 0 && index < list->ct) {
            if (ddca_open_display2(list->info[index].dref, false, &handle_) != DDCRC_OK) {
                handle_ = nullptr;
            }
        }
    }
    ~OpenMonitor() {
        if (handle_) {
            ddca_close_display(handle_);
        }
    }
    OpenMonitor(const OpenMonitor&) = delete;
    OpenMonitor& operator=(const OpenMonitor&) = delete;

    DDCA_Display_Handle handle() const { return handle_; }

  private:
    DDCA_Display_Handle handle_ = nullptr;
};

}  // namespace

LibddcutilBus::~LibddcutilBus() {
    if (list_) {
        ddca_free_display_info_list(asList(list_));
    }
}

void LibddcutilBus::detect() {
    if (detected_) {
        return;
    }
    detected_ = true;
    DDCA_Display_Info_List* list = nullptr;
    if (ddca_get_display_info_list2(false, &list) != DDCRC_OK || !list) {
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
    OpenMonitor monitor(asList(list_), index);
    if (!monitor.handle()) {
        return std::nullopt;
    }
    DDCA_Non_Table_Vcp_Value value{};
    if (ddca_get_non_table_vcp_value(monitor.handle(), luminanceFeature, &value) != DDCRC_OK) {
        return std::nullopt;
    }
    return Level{static_cast<std::uint16_t>(value.sh << 8 | value.sl),
                 static_cast<std::uint16_t>(value.mh << 8 | value.ml)};
}

bool LibddcutilBus::writeBrightness(int index, std::uint16_t value) {
    detect();
    OpenMonitor monitor(asList(list_), index);
    if (!monitor.handle()) {
        return false;
    }
    return ddca_set_non_table_vcp_value(monitor.handle(), luminanceFeature,
                                        static_cast<std::uint8_t>(value >> 8),
                                        static_cast<std::uint8_t>(value & 0xff)) == DDCRC_OK;
}

}  // namespace tolvane::output
