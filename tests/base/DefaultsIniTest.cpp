/*
 * Tests encodeDefaultsIni and decodeDefaultsIni on a DefaultsTable whose values are bools, 64-bit
 * integers, doubles, strings, string lists and byte data. The first case round-trips edge values
 * and checks that each record keeps to one line; the second feeds hand-written INI and pins what
 * the reader keeps, converts or drops.
 */
#include "base/DefaultsIni.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tolvane::base {
namespace {

TEST(DefaultsIni, EveryKindAndAwkwardTextSurvivesARoundTrip) {
    std::string everyByte;
    // Bytes 1 to 255; the zero byte is left out.
    for (int c = 1; c < 256; ++c) {
        everyByte += static_cast<char>(c);
    }
    // Strings that look like numbers, bools or lists must come back as strings, so the encoder has
    // to mark them apart. The count is INT64_MIN, written as -max - 1 because 9223372036854775808
    // does not fit in a long long literal.
    DefaultsTable values = {
        {"flag", true},
        {"off", false},
        {"count", std::int64_t{-9223372036854775807LL - 1}},
        {"ratio", 0.1},
        {"whole", 2.0},
        {"huge", 1e300},
        {"negativeZero", -0.0},
        {"infinite", std::numeric_limits<double>::infinity()},
        {"plain", std::string("Tolvane Player")},
        {"empty", std::string()},
        {"looksLikeNumber", std::string("42")},
        {"looksLikeBool", std::string("true")},
        {"looksLikeList", std::string("@List(\"a\")")},
        {"tricky", std::string("a=b\n[section]\r\n;comment \"quoted\" \\ #x \t\x01")},
        {"everyByte", everyByte},
        {"list", std::vector<std::string>{"one", "", "a, \"b\")", "line\nbreak"}},
        {"emptyList", std::vector<std::string>{}},
        {"data", DefaultsData{0x00, 0xff, 0x1a}},
        {"emptyData", DefaultsData{}},
        {"key with = and [", std::string("v")},
        {"\"quoted\nkey\"", std::int64_t{1}},
    };
    std::string text = encodeDefaultsIni(values);
    DefaultsTable decoded = decodeDefaultsIni(text);
    // == cannot tell -0.0 from 0.0 or match NaN, so those two get their own checks.
    EXPECT_EQ(decoded, values) << text;
    EXPECT_TRUE(std::signbit(std::get<double>(decoded.at("negativeZero"))));

    auto nan = decodeDefaultsIni(encodeDefaultsIni({{"n", std::nan("")}}));
    EXPECT_TRUE(std::isnan(std::get<double>(nan.at("n"))));

    // Every record is one line: no value can start a new key or section.
    std::size_t lines = 0;
    for (char c : text) {
        lines += c == '\n';
    }
    // One newline per record and one more line besides the records.
    EXPECT_EQ(lines, values.size() + 1);
}

TEST(DefaultsIni, ReadsHandEditedText) {
    const char* text =
        "\xEF\xBB\xBF; written by hand\r\n"
        "# another comment\n"
        "\n"
        "[defaults]\n"
        "  remoteControlEnabled =  false  \r\n"
        "FileTransferRetries=3\n"
        "FileTransferTimeout = 12.5\n"
        "name = Stage Left\n"
        "quoted = \"x = y\"\n"
        "recents = @List( \"a\" ,\"b\" )\n"
        "[other]\n"
        "plus=+5\n"
        "noEquals\n"
        "=novalue\n"
        "badEscape=\"\\q\"\n"
        "unterminated=\"abc\n"
        "trailing=\"abc\" junk\n"
        "badList=@List(\"a\" \"b\")\n"
        "badData=@Data(0g)\n"
        "other=@Other(1)\n"
        "FileTransferRetries=4\n";
    // Shows that a BOM, comments, blank lines and CRLF endings are handled, spaces around keys and
    // values are trimmed, and both sections are merged. "+5" stays text and an unknown @ form
    // stays a string, while lines with no '=', no key, a bad escape, an open quote, trailing junk,
    // a bad list or bad data are dropped.
    DefaultsTable expected = {
        {"remoteControlEnabled", false},
        {"FileTransferRetries", std::int64_t{4}},  // the last line for a key wins
        {"FileTransferTimeout", 12.5},
        {"name", std::string("Stage Left")},
        {"quoted", std::string("x = y")},
        {"recents", std::vector<std::string>{"a", "b"}},
        {"plus", std::string("+5")},
        {"other", std::string("@Other(1)")},
    };
    EXPECT_EQ(decodeDefaultsIni(text), expected);
    // Empty text gives an empty table, not an error.
    EXPECT_TRUE(decodeDefaultsIni("").empty());
}

}  // namespace
}  // namespace tolvane::base
