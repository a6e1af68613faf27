// Writes JSON text straight from a Value into one string. Building a JSON library document first
// made saving a large show cost far more than its size (every member a separate allocation,
// scattered across memory); this walks the tree once and appends.
//
// The text is the same, byte for byte, as the JSON library's compact dump with invalid UTF-8
// replaced: files written before keep comparing equal, and peers see no change.

#include <charconv>
#include <cmath>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include <sys/mman.h>

#include <nlohmann/detail/conversions/to_chars.hpp>

#include "base/coding/Base64.h"
#include "base/coding/Json.h"

namespace tolvane::base::coding {

namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

struct WriteFailure {
    CodingError error;
};

// Where the writer is, kept as references so that a path is only spelled out on failure.
struct PathStep {
    const std::string* key = nullptr;  // else an array index
    std::size_t index = 0;
};

std::string spell(const std::vector<PathStep>& steps) {
    std::string path;
    for (const auto& step : steps) {
        if (step.key) {
            if (!path.empty()) {
                path += '.';
            }
            path += *step.key;
        } else {
            path += '[' + std::to_string(step.index) + ']';
        }
    }
    return path;
}

// Bytes a text of this value will take, roughly: numbers are counted at their longest, escapes
// not at all. Enough to write the whole text into one allocation in nearly every case.
std::size_t estimateSize(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::null:
        case Value::Kind::boolean:
            return 5;
        case Value::Kind::integer:
        case Value::Kind::unsignedInteger:
            return 20;
        case Value::Kind::real:
        case Value::Kind::date:
            return 24;
        case Value::Kind::string:
            return v.asString()->size() + 2;
        case Value::Kind::data:
            return (v.asData()->size() + 2) / 3 * 4 + 2;
        case Value::Kind::array: {
            std::size_t n = 2;
            for (const auto& element : *v.asArray()) {
                n += estimateSize(element) + 1;
            }
            return n;
        }
        case Value::Kind::object: {
            std::size_t n = 2;
            for (const auto& [key, member] : *v.asObject()) {
                n += key.size() + 4 + estimateSize(member);
            }
            return n;
        }
    }
    return 0;
}

// Whether `byte` may follow the bytes of a UTF-8 sequence so far: the second byte's range
// depends on the first (no overlong forms, no surrogates, nothing past U+10FFFF).
bool continues(unsigned char lead, std::size_t position, unsigned char byte) {
    if (position == 1) {
        switch (lead) {
            case 0xE0:
                return byte >= 0xA0 && byte <= 0xBF;
            case 0xED:
                return byte >= 0x80 && byte <= 0x9F;
            case 0xF0:
                return byte >= 0x90 && byte <= 0xBF;
            case 0xF4:
                return byte >= 0x80 && byte <= 0x8F;
            default:
                break;
        }
    }
    return byte >= 0x80 && byte <= 0xBF;
}

// Length of the sequence a lead byte opens; 0 when it cannot open one.
std::size_t sequenceLength(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) {
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        return 4;
    }
    return 0;
}

// A large text is written into memory fresh from the system, and touching it page by page
// costs more than writing it (measured in a virtual machine: 66 MB took 600 ms of page faults,
// 30 ms with huge pages). Asking for huge pages where the system offers them on request makes
// that cost small; elsewhere the advice does nothing.
void adviseHugePages(std::string& text) {
    constexpr std::uintptr_t kHugePage = 2u << 20;
    if (text.capacity() < 4 * kHugePage) {
        return;
    }
    const auto begin = reinterpret_cast<std::uintptr_t>(text.data());
    const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t last = (begin + text.capacity()) & ~(kHugePage - 1);
    if (last > first) {
        madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    }
}

class JsonWriter {
  public:
    explicit JsonWriter(std::string& out) : out_(out) {}

    void write(const Value& v) {
        switch (v.kind()) {
            case Value::Kind::null:
                out_ += "null";
                return;
            case Value::Kind::boolean:
                out_ += *v.asBool() ? "true" : "false";
                return;
            case Value::Kind::integer:
                writeInteger(*v.asInteger());
                return;
            case Value::Kind::unsignedInteger:
                writeInteger(*v.asUnsigned());
                return;
            case Value::Kind::real:
                writeReal(*v.asReal(), "a number that is not finite cannot be encoded");
                return;
            case Value::Kind::string:
                writeString(*v.asString());
                return;
            case Value::Kind::data:
                writeString(base64Encode(*v.asData()));
                return;
            case Value::Kind::date:
                writeReal(v.asDate()->secondsSinceReference,
                          "a date that is not finite cannot be encoded");
                return;
            case Value::Kind::array: {
                out_ += '[';
                const auto& array = *v.asArray();
                path_.push_back({});
                for (std::size_t i = 0; i < array.size(); ++i) {
                    if (i > 0) {
                        out_ += ',';
                    }
                    path_.back().index = i;
                    write(array[i]);
                }
                path_.pop_back();
                out_ += ']';
                return;
            }
            case Value::Kind::object: {
                out_ += '{';
                bool first = true;
                for (const auto& [key, member] : *v.asObject()) {
                    if (!first) {
                        out_ += ',';
                    }
                    first = false;
                    writeString(key);
                    out_ += ':';
                    path_.push_back({&key, 0});
                    write(member);
                    path_.pop_back();
                }
                out_ += '}';
                return;
            }
        }
    }

  private:
    template <class Integer>
    void writeInteger(Integer i) {
        char buffer[24];
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, i).ptr;
        out_.append(buffer, static_cast<std::size_t>(end - buffer));
    }

    // The JSON library's shortest round-trip form: "0.1", "-0.0", "1e+300", "100.0".
    void writeReal(double x, const char* notFinite) {
        if (!std::isfinite(x)) {
            throw WriteFailure{{spell(path_), notFinite}};
        }
        char buffer[64];
        const char* end = nlohmann::detail::to_chars(buffer, buffer + sizeof buffer, x);
        out_.append(buffer, static_cast<std::size_t>(end - buffer));
    }

    // Control characters escaped, other text as it is; a byte that does not belong to a
    // well-formed UTF-8 sequence, or a sequence cut short, becomes U+FFFD (strings from a
    // property list can hold anything, and one such byte should not fail a whole message).
    void writeString(const std::string& s) {
        out_ += '"';
        const auto* bytes = reinterpret_cast<const unsigned char*>(s.data());
        const std::size_t size = s.size();
        std::size_t plainFrom = 0;
        std::size_t i = 0;
        const auto flushPlain = [&] { out_.append(s, plainFrom, i - plainFrom); };
        while (i < size) {
            const unsigned char c = bytes[i];
            if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
                ++i;
                continue;
            }
            if (c < 0x80) {
                flushPlain();
                writeEscape(c);
                plainFrom = ++i;
                continue;
            }
            const std::size_t length = sequenceLength(c);
            std::size_t good = 1;  // bytes of the sequence that fit so far
            while (good < length && i + good < size && continues(c, good, bytes[i + good])) {
                ++good;
            }
            if (length != 0 && good == length) {
                i += length;  // well formed: stays in the plain run
                continue;
            }
            flushPlain();
            out_ += kReplacementCharacter;
            // A lone bad byte is dropped; a sequence that breaks off is dropped up to the byte
            // that broke it, which is then read afresh.
            i += length == 0 ? 1 : good;
            plainFrom = i;
        }
        flushPlain();
        out_ += '"';
    }

    void writeEscape(unsigned char c) {
        switch (c) {
            case '\b':
                out_ += "\\b";
                return;
            case '\t':
                out_ += "\\t";
                return;
            case '\n':
                out_ += "\\n";
                return;
            case '\f':
                out_ += "\\f";
                return;
            case '\r':
                out_ += "\\r";
                return;
            case '"':
                out_ += "\\\"";
                return;
            case '\\':
                out_ += "\\\\";
                return;
            default: {
                static constexpr char kHex[] = "0123456789abcdef";
                const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
                out_.append(escape, sizeof escape);
                return;
            }
        }
    }

    std::string& out_;
    std::vector<PathStep> path_;
};

}  // namespace

Result<std::string> writeJson(const Value& value) {
    try {
        std::string text;
        text.reserve(estimateSize(value));
        adviseHugePages(text);
        JsonWriter(text).write(value);
        return text;
    } catch (const WriteFailure& f) {
        return f.error;
    } catch (const std::exception& e) {
        return CodingError{"", std::string("the value cannot be written as JSON: ") + e.what()};
    }
}

}  // namespace tolvane::base::coding
