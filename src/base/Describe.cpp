#include "base/Describe.h"

#include <cmath>

namespace tolvane::base::detail {

// Shortest text that reads back as the same number; whole numbers keep a ".0" so they are not
// mistaken for integers.
namespace {
template <class F>
std::string shortestText(F value) {
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos) {
        text += ".0";
    }
    return text;
}
}  // namespace

std::string describeDouble(double value) {
    return shortestText(value);
}

std::string describeFloat(float value) {
    return shortestText(value);
}

}  // namespace tolvane::base::detail
