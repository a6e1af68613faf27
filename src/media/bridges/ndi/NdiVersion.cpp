/*
 * Reads version text one whitespace-separated word at a time and returns the digits in front of
 * the first dot of the first word that starts with one to four digits and then a dot.
 */
#include "media/bridges/ndi/NdiVersion.h"

#include <cctype>

namespace tolvane::media::ndi {

std::optional<int> ndiMajorVersion(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
            ++i;
        std::size_t end = i;
        while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end])))
            ++end;
        const std::string_view word = text.substr(i, end - i);
        std::size_t digits = 0;
        while (digits < word.size() && std::isdigit(static_cast<unsigned char>(word[digits])))
            ++digits;
        // A word must have at least one digit and a dot right after the digits. With at most four
        // digits the value stays at or below 9999. For example, "5.6.0" gives a major version of
        // 5. "2024" has no dot and is passed over, and "12345.1" has too many digits and is passed
        // over as well.
        if (digits > 0 && digits <= 4 && digits < word.size() && word[digits] == '.') {
            int major = 0;
            for (std::size_t k = 0; k < digits; ++k)
                major = major * 10 + (word[k] - '0');
            return major;
        }
        i = end;
    }
    return std::nullopt;
}

}  // namespace tolvane::media::ndi
