/*
 * Checks that Object replaces the value of a repeated key in its first position, keeps members in
 * insertion order, and that its key lookup holds across many members, copies and moves.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/coding/Value.h"

namespace tolvane::base::coding {
namespace {

// Setting "b" twice must leave two members, with "b" still first and holding 3.
TEST(Value, ObjectKeepsInsertionOrderAndLastValueOfRepeatedKey) {
    Object o;
    o.set("b", Value::integer(1));
    o.set("a", Value::integer(2));
    o.set("b", Value::integer(3));
    ASSERT_EQ(o.size(), 2u);
    EXPECT_EQ(o.members()[0].first, "b");
    EXPECT_EQ(o.members()[0].second, Value::integer(3));
    EXPECT_EQ(o.members()[1].first, "a");
}

TEST(Value, LargeObjectsFindEveryKeyAndCopyIndependently) {
    Object o;
    o.reserve(40);  // room given before the first member
    for (int i = 0; i < 1000; ++i)
        o.set("key" + std::to_string(i), Value::integer(i));
    // Setting a key that already exists keeps its slot, 500, and the size of 1000.
    o.set("key500", Value::string("again"));
    ASSERT_EQ(o.size(), 1000u);
    EXPECT_EQ(o.members()[500].first, "key500");
    EXPECT_EQ(*o.find("key500"), Value::string("again"));
    for (int i = 0; i < 1000; i += 37)
        EXPECT_EQ(o.contains("key" + std::to_string(i)), true) << i;
    EXPECT_FALSE(o.contains("key1000"));

    // The copy must own its members and lookup: an insertion into it is not visible in the
    // original.
    Object copy = o;
    copy.set("extra", Value::null());
    EXPECT_TRUE(copy.contains("extra"));
    EXPECT_FALSE(o.contains("extra"));
    EXPECT_EQ(*copy.find("key999"), Value::integer(999));
    // Lookup must still work after the members move into another Object.
    Object moved = std::move(copy);
    EXPECT_EQ(*moved.find("key3"), Value::integer(3));
}

}  // namespace
}  // namespace tolvane::base::coding
