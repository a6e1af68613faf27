// The readers' budget: what counts, where the limits fall, and that the quick measure of large
// texts agrees with the parser.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/coding/Coder.h"
#include "base/coding/Json.h"
#include "base/coding/OutlineRefusal.h"
#include "base/coding/Plist.h"

namespace tolvane::base::coding {
namespace {

constexpr DocumentBudget kSmall{
    .maxNodes = 5, .maxDepth = 3, .maxStringBytes = 10, .maxRecordBytes = 1u << 20};

TEST(DocumentBudget, JsonCountsValuesKeysTextAndDepth) {
    struct Case {
        const char* text;
        const char* refusal;  // null: read
    };
    const Case cases[] = {
        {"[1,2,3,4]", nullptr},
        {"[1,2,3,4,5]", "the document holds too many values"},
        {"{\"a\":1,\"b\":2}", nullptr},  // an object, two keys, two values
        {"{\"a\":1,\"b\":2,\"c\":3}", "the document holds too many values"},
        {"[\"12345\",\"12345\"]", nullptr},
        {"[\"12345\",\"123456\"]", "the document holds too much text"},
        {"{\"abcdefghijk\":1}", "the document holds too much text"},  // keys are text too
        {"[[[]]]", nullptr},
        {"[[[[]]]]", "the text is nested too deeply"},
    };
    for (const auto& c : cases) {
        const auto parsed = parseJson(c.text, kSmall);
        if (c.refusal) {
            ASSERT_FALSE(parsed) << c.text;
            EXPECT_EQ(parsed.error().description(), c.refusal) << c.text;
        } else {
            EXPECT_TRUE(parsed) << c.text << ": " << parsed.error().description();
        }
    }
}

// Large texts are measured before they are parsed; the measure must refuse exactly what the
// parser would, and never a text the parser reads.
TEST(DocumentBudget, LargeTextsAreRefusedWhereTheParserWouldRefuseThem) {
    constexpr std::size_t kNumbers = 600'000;  // about 1.2 MB of text
    std::string numbers = "[0";
    for (std::size_t i = 1; i < kNumbers; ++i)
        numbers += ",0";
    numbers += "]";
    DocumentBudget budget = kReceivedDocumentBudget;
    budget.maxNodes = kNumbers + 1;
    EXPECT_TRUE(parseJson(numbers, budget));
    budget.maxNodes = kNumbers;
    const auto refused = parseJson(numbers, budget);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().description(), "the document holds too many values");

    // Escapes are longer than what they stand for: "\u0041" is six characters for one byte.
    std::string escaped = "[\"";
    for (std::size_t i = 0; i < 300'000; ++i)
        escaped += "\\u0041\\\\";
    escaped += "\"]";
    budget = kReceivedDocumentBudget;
    budget.maxStringBytes = 600'000;
    const auto read = parseJson(escaped, budget);
    ASSERT_TRUE(read) << read.error().description();
    EXPECT_EQ(read->asArray()->front().asString()->size(), 600'000u);
    budget.maxStringBytes = 599'999;
    EXPECT_FALSE(parseJson(escaped, budget));

    // A quote preceded by an escaped backslash ends the string; one escaped does not.
    const std::string quotes = "[\"a\\\\\",\"b\\\"c\"," + numbers.substr(1);
    budget = kReceivedDocumentBudget;
    budget.maxNodes = kNumbers + 3;
    EXPECT_TRUE(parseJson(quotes, budget));
    budget.maxNodes = kNumbers + 2;
    EXPECT_FALSE(parseJson(quotes, budget));
}

// A binary property list of hand-made objects (one-byte references, four-byte offsets).
std::vector<std::uint8_t> plist(const std::vector<std::vector<std::uint8_t>>& objects) {
    std::vector<std::uint8_t> out = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    std::vector<std::uint32_t> offsets;
    for (const auto& o : objects) {
        offsets.push_back(static_cast<std::uint32_t>(out.size()));
        out.insert(out.end(), o.begin(), o.end());
    }
    const auto table = static_cast<std::uint32_t>(out.size());
    for (auto off : offsets)
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(static_cast<std::uint8_t>(off >> shift));
    std::vector<std::uint8_t> trailer(32, 0);
    trailer[6] = 4;
    trailer[7] = 1;
    trailer[15] = static_cast<std::uint8_t>(objects.size());
    for (int i = 0; i < 4; ++i)
        trailer[28 + i] = static_cast<std::uint8_t>(table >> (24 - 8 * i));
    out.insert(out.end(), trailer.begin(), trailer.end());
    return out;
}

TEST(DocumentBudget, PropertyListsCountKeysAndEveryReference) {
    const std::vector<std::uint8_t> one = {0x10, 1};
    const std::vector<std::uint8_t> key = {0x51, 'k'};
    // A dictionary of one member: the dictionary, its key and its value.
    EXPECT_TRUE(parseBinaryPlist(plist({{0xD1, 1, 2}, key, one}), kSmall));
    // Five references to one number are five values beside the array.
    const auto shared = parseBinaryPlist(plist({{0xA5, 1, 1, 1, 1, 1}, one}), kSmall);
    ASSERT_FALSE(shared);
    EXPECT_EQ(shared.error().description(), "the document holds too many values");
    EXPECT_TRUE(parseBinaryPlist(plist({{0xA4, 1, 1, 1, 1}, one}), kSmall));
    // Text counts per reference, and a UTF-16 unit as the three bytes it may take.
    const std::vector<std::uint8_t> four = {0x54, 'a', 'b', 'c', 'd'};
    EXPECT_TRUE(parseBinaryPlist(plist({{0xA2, 1, 1}, four}), kSmall));
    EXPECT_FALSE(parseBinaryPlist(plist({{0xA3, 1, 1, 1}, four}), kSmall));
    EXPECT_FALSE(parseBinaryPlist(plist({{0x64, 0, 'a', 0, 'b', 0, 'c', 0, 'd'}}), kSmall));
}

// The tree's memory counts every value and every byte of text together, in both readers and
// in the quick measure of large texts.
TEST(DocumentBudget, TreeMemoryCountsValuesAndTextTogether) {
    // An array, a key and a value: three values and three bytes of text ("ab", "c").
    const std::string small = "{\"ab\":\"c\"}";
    const std::uint64_t smallCost = valueTreeBytes(3, 3);
    // A dictionary of one member whose key and value are the same two-byte string.
    const std::vector<std::uint8_t> key = {0x52, 'a', 'b'};
    const auto list = plist({{0xD1, 1, 1}, key});
    const std::uint64_t listCost = valueTreeBytes(3, 4);
    std::string numbers = "[0";  // over a megabyte: measured before it is parsed
    for (std::size_t i = 1; i < 600'000; ++i)
        numbers += ",0";
    numbers += "]";
    const std::uint64_t numbersCost = valueTreeBytes(600'001, 0);
    for (const std::uint64_t over : {0, 1}) {
        SCOPED_TRACE(over ? "just past the bound" : "at the bound");
        DocumentBudget budget = kReceivedDocumentBudget;
        const auto expect = [&](const Result<Value>& read) {
            if (over) {
                ASSERT_FALSE(read);
                EXPECT_EQ(read.error().description(), kTooMuchMemoryReason);
            } else {
                EXPECT_TRUE(read) << read.error().description();
            }
        };
        budget.maxBytes = smallCost - over;
        expect(parseJson(small, budget));
        budget.maxBytes = listCost - over;
        expect(parseBinaryPlist(list, budget));
        budget.maxBytes = numbersCost - over;
        expect(parseJson(numbers, budget));
        if (!over) {
            EXPECT_EQ(estimatedBytes(parseJson(small).value()), smallCost);
            EXPECT_EQ(estimatedBytes(parseBinaryPlist(list).value()), listCost);
        }
    }
}

// A reader shows the outline of a document whose top level is a container before it builds
// any of it (a text only when it is large enough to be measured), and a refusal from the
// check is its result.
TEST(DocumentBudget, ReadersOutlineTheTopLevelBeforeBuildingIt) {
    std::string numbers = "[0";  // over a megabyte
    for (std::size_t i = 1; i < 600'000; ++i)
        numbers += ",0";
    numbers += "]";
    std::string table = "{";  // 100,000 members of six bytes of text each, over a megabyte
    for (std::size_t i = 0; i < 100'000; ++i)
        table += (i ? ",\"k" : "\"k") + std::to_string(100'000 + i).substr(1) + "\":\"\"";
    table += "}";
    const std::vector<std::uint8_t> one = {0x10, 1};
    const std::vector<std::uint8_t> key = {0x51, 'k'};
    struct Case {
        const char* what;
        std::string text;                // JSON, when not empty
        std::vector<std::uint8_t> list;  // else a property list
        std::optional<DocumentOutline> outline;
    };
    const Case cases[] = {
        {"a large array", numbers, {}, DocumentOutline{Value::Kind::array, 600'000, 600'001, 0}},
        {"a large object",
         " \n" + table,
         {},
         DocumentOutline{Value::Kind::object, 100'000, 200'001, 600'000}},
        {"a small array", "[1,2]", {}, std::nullopt},
        {"a large string", "\"" + std::string(1u << 20, 'x') + "\"", {}, std::nullopt},
        {"a property list array", "", plist({{0xA3, 1, 1, 1}, one}),
         DocumentOutline{Value::Kind::array, 3, 4, 0}},
        {"a property list dictionary", "", plist({{0xD1, 1, 2}, key, one}),
         DocumentOutline{Value::Kind::object, 1, 3, 0}},
        {"a property list number", "", plist({one}), std::nullopt},
    };
    const CodingError refusal{"[3]", "refused from its outline"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<DocumentOutline> seen;
        const OutlineCheck check = [&](const DocumentOutline& outline) {
            seen = outline;
            return std::optional(refusal);
        };
        const auto read = c.text.empty() ? parseBinaryPlist(c.list, kReceivedDocumentBudget, check)
                                         : parseJson(c.text, kReceivedDocumentBudget, check);
        ASSERT_EQ(seen.has_value(), c.outline.has_value());
        if (c.outline) {
            EXPECT_EQ(seen->topLevel, c.outline->topLevel);
            EXPECT_EQ(seen->topLevelElements, c.outline->topLevelElements);
            EXPECT_EQ(seen->nodes, c.outline->nodes);
            EXPECT_EQ(seen->textBytes, c.outline->textBytes);
            ASSERT_FALSE(read);
            EXPECT_EQ(read.error(), refusal);
        } else {
            EXPECT_TRUE(read) << read.error().description();
        }
    }
}

TEST(DocumentBudget, PropertyListTextAndIntegersReadAsStored) {
    // UTF-16 with a surrogate pair, and a lone half that reads as the replacement character.
    const auto text = parseBinaryPlist(plist({{0x64, 0, 'a', 0xD8, 0x3D, 0xDE, 0x00, 0xDC, 0x00}}));
    ASSERT_TRUE(text) << text.error().description();
    EXPECT_EQ(*text, Value::string("a\xF0\x9F\x98\x80\xEF\xBF\xBD"));
    // A negative number and one above the signed range read side by side.
    std::vector<std::uint8_t> negative = {0x13, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE};
    std::vector<std::uint8_t> large = {0x14, 0,    0,    0,    0,    0,    0,    0,   0,
                                       0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const auto both = parseBinaryPlist(plist({{0xA2, 1, 2}, negative, large}));
    ASSERT_TRUE(both) << both.error().description();
    EXPECT_EQ(*both, Value::array({Value::integer(-2), Value::unsignedInteger(UINT64_MAX)}));
}

struct Bulky {
    char bytes[4096];
};
int bulkyDecoded = 0;
bool decodeValue(const Value& v, Bulky&, Decoder& d) {
    ++bulkyDecoded;
    return v.asObject() || failWrongKind(d, "an object", v);
}

TEST(DocumentBudget, RecordsBeyondTheirBudgetFailAtTheirPath) {
    // Each empty object becomes a 4 KiB record: a small tree, large records.
    const Value list = Value::array(std::vector<Value>(300, Value::object()));
    Decoder roomy(2u << 20);
    std::vector<Bulky> out;
    EXPECT_TRUE(decodeInto(list, out, roomy));
    EXPECT_EQ(out.size(), 300u);

    Decoder tight(1u << 20);
    std::vector<Bulky> refused;
    EXPECT_FALSE(decodeInto(list, refused, tight));
    ASSERT_TRUE(tight.error());
    EXPECT_EQ(tight.error()->reason, "the decoded records are too large");
    EXPECT_EQ(tight.error()->path.rfind("[", 0), 0u);
    EXPECT_TRUE(refused.empty());
}

// A list or table whose elements alone are beyond the record budget fails before any element
// is built, at the first element the budget cannot pay for; one that fits exactly is read.
TEST(DocumentBudget, ListsBeyondTheRecordBudgetFailBeforeTheyAreBuilt) {
    constexpr std::size_t kCount = 10;
    const std::uint64_t exact = kCount * (sizeof(Bulky) + kDecodedElementOverhead);
    Object members;
    for (std::size_t i = 0; i < kCount; ++i)
        members.set("k" + std::to_string(i), Value::object());
    const Value list = Value::array(std::vector<Value>(kCount, Value::object()));
    const Value table = Value::object(members);
    for (const std::uint64_t over : {0, 1}) {
        SCOPED_TRACE(over ? "one byte short" : "exactly enough");
        // The list itself is charged too (sizeof the container plus its overhead).
        const std::uint64_t room = exact - over;
        Decoder forList(room + sizeof(std::vector<Bulky>) + kDecodedElementOverhead);
        std::vector<Bulky> out;
        Decoder forTable(room + sizeof(std::map<std::string, Bulky>) + kDecodedElementOverhead);
        std::map<std::string, Bulky> tableOut;
        bulkyDecoded = 0;
        if (over) {
            EXPECT_FALSE(decodeInto(list, out, forList));
            ASSERT_TRUE(forList.error());
            EXPECT_EQ(forList.error()->path, "[9]");
            EXPECT_FALSE(decodeInto(table, tableOut, forTable));
            ASSERT_TRUE(forTable.error());
            EXPECT_EQ(forTable.error()->path, "k9");
            EXPECT_EQ(forTable.error()->reason, "the decoded records are too large");
            EXPECT_EQ(bulkyDecoded, 0);
        } else {
            EXPECT_TRUE(decodeInto(list, out, forList));
            EXPECT_EQ(out.size(), kCount);
            EXPECT_TRUE(decodeInto(table, tableOut, forTable));
            EXPECT_EQ(tableOut.size(), kCount);
        }
    }
}

// From an outline alone, the top-level list or table the tree would be refused for is refused
// with the same reason, a list at the same element; one that fits exactly is let through, and
// so is any outline whose top level is not what the record reads.
TEST(DocumentBudget, OutlinesRefuseWhatDecodingTheTreeWouldRefuse) {
    constexpr std::size_t kCount = 10;
    const std::uint64_t exact = kCount * (sizeof(Bulky) + kDecodedElementOverhead);
    const DocumentOutline list{Value::Kind::array, kCount, kCount + 1, 0};
    const DocumentOutline table{Value::Kind::object, kCount, 2 * kCount + 1, 0};
    const Value listTree = Value::array(std::vector<Value>(kCount, Value::object()));
    using List = std::vector<Bulky>;
    using Table = std::map<std::string, Bulky>;
    for (const std::uint64_t over : {0, 1}) {
        SCOPED_TRACE(over ? "one byte short" : "exactly enough");
        const std::uint64_t forList = exact - over + sizeof(List) + kDecodedElementOverhead;
        const std::uint64_t forTable = exact - over + sizeof(Table) + kDecodedElementOverhead;
        const auto listRefusal = refuseRecordsFromOutline<List>(list, forList);
        const auto tableRefusal = refuseRecordsFromOutline<Table>(table, forTable);
        EXPECT_FALSE(refuseRecordsFromOutline<List>(table, forList));
        EXPECT_FALSE(refuseRecordsFromOutline<Table>(list, forTable));
        Decoder d(forList);
        List out;
        EXPECT_EQ(decodeInto(listTree, out, d), !over);
        if (over) {
            ASSERT_TRUE(listRefusal);
            EXPECT_EQ(*listRefusal, *d.error());
            ASSERT_TRUE(tableRefusal);
            EXPECT_EQ(*tableRefusal, (CodingError{"", "the decoded records are too large"}));
        } else {
            EXPECT_FALSE(listRefusal);
            EXPECT_FALSE(tableRefusal);
        }
    }
    // The record read at the top is charged before its elements.
    EXPECT_TRUE(refuseRecordsFromOutline<List>(list, sizeof(List) + kDecodedElementOverhead - 1));
}

}  // namespace
}  // namespace tolvane::base::coding
