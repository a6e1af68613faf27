/*
 * Parses shell-style assignment text line by line into a sorted key table; readKeyValueFile loads
 * a whole file and hands it to the same parser. Each kept line is trimmed, split at its first
 * equals sign, and its value unquoted.
 */
#include "state/KeyValueFile.h"

#include <fstream>
#include <sstream>

namespace tolvane::state {

namespace {

std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

std::string unquote(std::string_view value) {
    // Single-quoted values are taken as they stand, with no escape handling, so a backslash inside
    // them is kept.
    if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') {
        return std::string(value.substr(1, value.size() - 2));
    }
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        std::string out;
        const auto inner = value.substr(1, value.size() - 2);
        for (std::size_t i = 0; i < inner.size(); ++i) {
            // A backslash makes the next character literal, so the quoted text a\"b gives a"b; a
            // lone backslash at the very end is kept as it is.
            if (inner[i] == '\\' && i + 1 < inner.size()) {
                ++i;
            }
            out += inner[i];
        }
        return out;
    }
    return std::string(value);
}

}  // namespace

std::map<std::string, std::string> parseKeyValueText(std::string_view text) {
    std::map<std::string, std::string> table;
    while (!text.empty()) {
        // A last line with no newline after it is still read.
        const auto end = text.find('\n');
        const auto line = trim(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty() || line.front() == '#') {
            continue;
        }
        const auto equals = line.find('=');
        // Lines with no equals sign or with an empty key are skipped.
        if (equals == std::string_view::npos || equals == 0) {
            continue;
        }
        // Splits at the first equals sign, so a value may contain more of them; a repeated key
        // keeps its last value.
        table[std::string(trim(line.substr(0, equals)))] = unquote(trim(line.substr(equals + 1)));
    }
    return table;
}

std::map<std::string, std::string> readKeyValueFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    // An unopenable file gives an empty table, the same as an empty one.
    if (!in) {
        return {};
    }
    std::ostringstream text;
    text << in.rdbuf();
    return parseKeyValueText(text.str());
}

}  // namespace tolvane::state
