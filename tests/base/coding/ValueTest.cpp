#include <gtest/gtest.h>

#include "base/coding/Value.h"

namespace tolvane::base::coding {
namespace {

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

}  // namespace
}  // namespace tolvane::base::coding
