/*
 * Turns a table of typed defaults into INI lines and back, so that each value's kind is recovered
 * from its text alone. Decoding splits the text into lines, reads the key, then tries the value
 * forms in a fixed order: boolean, quoted string, @-wrapped, integer, double, plain string.
 * readQuoted undoes appendQuoted for keys, strings and list items alike.
 */
#include "base/DefaultsIni.h"

#include <charconv>
#include <cmath>
#include <optional>

#include "base/Describe.h"
#include "base/HexString.h"

namespace tolvane::base {

namespace {

constexpr std::string_view whitespace = " \t";

// Trims only spaces and tabs, so "  a b\t" gives "a b". All-blank text gives an empty view.
std::string_view trim(std::string_view text) {
    auto first = text.find_first_not_of(whitespace);
    if (first == std::string_view::npos) {
        return {};
    }
    auto last = text.find_last_not_of(whitespace);
    return text.substr(first, last - first + 1);
}

// Control bytes without a short escape become \xHH: byte 0x01 is written as \x01 and 0x7f as \x7f.
// Bytes from 0x80 up pass through unchanged.
void appendQuoted(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (byte < 0x20 || byte == 0x7f) {
                    out += "\\x";
                    out += hex[byte >> 4];
                    out += hex[byte & 0xf];
                } else {
                    out += c;
                }
        }
    }
    out += '"';
}

// A bare key holds no '=', quote, space, '[', ';' or '#', so reading it back never splits it early
// or skips the line.
bool isBareKey(std::string_view key) {
    if (key.empty()) {
        return false;
    }
    for (char c : key) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '_' || c == '.' || c == '-';
        if (!ok) {
            return false;
        }
    }
    return true;
}

std::string encodeValue(const DefaultsValue& value) {
    std::string out;
    std::visit(
        [&out](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, bool>) {
                out = v ? "true" : "false";
            } else if constexpr (std::is_same_v<V, std::int64_t>) {
                out = std::to_string(v);
            } else if constexpr (std::is_same_v<V, double>) {
                // describe keeps ".0" on whole numbers, so 2.0 is written "2.0" and is not read
                // back as an integer. inf and nan need the @Double wrapper because they carry no
                // '.' or 'e'.
                out = std::isfinite(v) ? describe(v) : "@Double(" + describe(v) + ")";
            } else if constexpr (std::is_same_v<V, std::string>) {
                appendQuoted(out, v);
            } else if constexpr (std::is_same_v<V, std::vector<std::string>>) {
                out = "@List(";
                for (std::size_t i = 0; i < v.size(); ++i) {
                    if (i > 0) {
                        out += ", ";
                    }
                    appendQuoted(out, v[i]);
                }
                out += ')';
            } else {
                out = "@Data(" + hexString(std::span<const std::uint8_t>(v)) + ")";
            }
        },
        value);
    return out;
}

// Reads a quoted string at the start of `text`; on success advances `text` past it.
std::optional<std::string> readQuoted(std::string_view& text) {
    if (text.empty() || text.front() != '"') {
        return std::nullopt;
    }
    std::string out;
    std::size_t i = 1;
    while (i < text.size()) {
        char c = text[i++];
        if (c == '"') {
            // For `"a\"b" = x` the result is a"b, and `text` keeps ` = x` for the caller.
            text.remove_prefix(i);
            return out;
        }
        if (c != '\\') {
            out += c;
            continue;
        }
        if (i >= text.size()) {
            return std::nullopt;
        }
        char e = text[i++];
        switch (e) {
            case '\\':
            case '"':
                out += e;
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'x': {
                // \x needs exactly two hex digits, so \x4 followed by the closing quote is
                // rejected.
                if (i + 2 > text.size()) {
                    return std::nullopt;
                }
                int high = hexDigitValue(text[i]);
                int low = hexDigitValue(text[i + 1]);
                if (high < 0 || low < 0) {
                    return std::nullopt;
                }
                out += static_cast<char>(high * 16 + low);
                i += 2;
                break;
            }
            default:
                return std::nullopt;
        }
    }
    return std::nullopt;  // no closing quote
}

std::optional<std::string> readWholeQuoted(std::string_view text) {
    auto value = readQuoted(text);
    // Trailing text other than blanks fails the value: `"a" b` is not a string.
    if (!value || !trim(text).empty()) {
        return std::nullopt;
    }
    return value;
}

// "@Name(inner)" -> inner
std::optional<std::string_view> wrapped(std::string_view text, std::string_view name) {
    // For "@List(x)" and "List", index 5 is '(' and the inner text is substr(6, 1), "x". The
    // caller has already checked the leading '@'.
    if (text.size() < name.size() + 3 || text.substr(1, name.size()) != name ||
        text[name.size() + 1] != '(' || text.back() != ')') {
        return std::nullopt;
    }
    return text.substr(name.size() + 2, text.size() - name.size() - 3);
}

std::optional<std::vector<std::string>> readList(std::string_view inner) {
    std::vector<std::string> items;
    inner = trim(inner);
    if (inner.empty()) {
        return items;
    }
    // Each round reads one quoted item, then expects either the end or a comma. `"a",` fails
    // because an item must follow the comma, and `"a" "b"` fails because it has no comma.
    for (;;) {
        auto item = readQuoted(inner);
        if (!item) {
            return std::nullopt;
        }
        items.push_back(std::move(*item));
        inner = trim(inner);
        if (inner.empty()) {
            return items;
        }
        if (inner.front() != ',') {
            return std::nullopt;
        }
        inner = trim(inner.substr(1));
    }
}

std::optional<DefaultsData> readData(std::string_view inner) {
    inner = trim(inner);
    // Each byte takes two digits, with no spaces between them, so "0f1" and "0f 1a" are rejected.
    if (inner.size() % 2 != 0) {
        return std::nullopt;
    }
    DefaultsData bytes;
    bytes.reserve(inner.size() / 2);
    for (std::size_t i = 0; i < inner.size(); i += 2) {
        int high = hexDigitValue(inner[i]);
        int low = hexDigitValue(inner[i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return bytes;
}

template <class T>
std::optional<T> parseWhole(std::string_view text) {
    T value{};
    // from_chars accepts no leading '+' or spaces and treats out-of-range values as errors, so
    // "+5" and an integer above 2^63 are rejected.
    auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<DefaultsValue> decodeValue(std::string_view text) {
    text = trim(text);
    if (text == "true") {
        return DefaultsValue(true);
    }
    if (text == "false") {
        return DefaultsValue(false);
    }
    if (!text.empty() && text.front() == '"') {
        auto value = readWholeQuoted(text);
        return value ? std::optional<DefaultsValue>(std::move(*value)) : std::nullopt;
    }
    if (!text.empty() && text.front() == '@') {
        if (auto inner = wrapped(text, "List")) {
            auto list = readList(*inner);
            return list ? std::optional<DefaultsValue>(std::move(*list)) : std::nullopt;
        }
        if (auto inner = wrapped(text, "Data")) {
            auto data = readData(*inner);
            return data ? std::optional<DefaultsValue>(std::move(*data)) : std::nullopt;
        }
        if (auto inner = wrapped(text, "Double")) {
            auto number = parseWhole<double>(trim(*inner));
            return number ? std::optional<DefaultsValue>(*number) : std::nullopt;
        }
        // Any other @-form, such as "@Point(1 2)", is kept whole as a string.
        return DefaultsValue(std::string(text));
    }
    // Integers are tried first, so "42" stays an integer. "1.5" and "1e5" fail here because
    // from_chars stops before the '.' or 'e'.
    if (auto integer = parseWhole<std::int64_t>(text)) {
        return DefaultsValue(*integer);
    }
    // Text without '.', 'e' or 'E' is never tried as a double, so "inf", "+5" and an out-of-range
    // "99999999999999999999" all end up as strings.
    if (text.find_first_of(".eE") != std::string_view::npos) {
        if (auto number = parseWhole<double>(text)) {
            return DefaultsValue(*number);
        }
    }
    return DefaultsValue(std::string(text));
}

}  // namespace

// The table is ordered by key, so the lines come out sorted.
std::string encodeDefaultsIni(const DefaultsTable& values) {
    std::string out = "[defaults]\n";
    for (const auto& [key, value] : values) {
        if (isBareKey(key)) {
            out += key;
        } else {
            appendQuoted(out, key);
        }
        out += '=';
        out += encodeValue(value);
        out += '\n';
    }
    return out;
}

DefaultsTable decodeDefaultsIni(std::string_view text) {
    DefaultsTable values;
    // Skips a UTF-8 byte order mark left by an editor.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        text.remove_prefix(3);
    }
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        line = trim(line);
        // Every '[' line is skipped, so keys from all sections land in one table.
        if (line.empty() || line.front() == ';' || line.front() == '#' || line.front() == '[') {
            continue;
        }
        std::string key;
        if (line.front() == '"') {
            auto quoted = readQuoted(line);
            if (!quoted) {
                continue;
            }
            key = std::move(*quoted);
            line = trim(line);
            if (line.empty() || line.front() != '=') {
                continue;
            }
            line.remove_prefix(1);
        } else {
            // An unquoted key ends at the first '=', so the value may itself contain '=': "a=b=c"
            // gives key a and value b=c.
            auto equals = line.find('=');
            if (equals == std::string_view::npos) {
                continue;
            }
            key = std::string(trim(line.substr(0, equals)));
            line.remove_prefix(equals + 1);
        }
        if (key.empty()) {
            continue;
        }
        // A value that fails to decode drops only its line. A repeated key keeps the value of its
        // last readable line.
        if (auto value = decodeValue(line)) {
            values.insert_or_assign(std::move(key), std::move(*value));
        }
    }
    return values;
}

}  // namespace tolvane::base
