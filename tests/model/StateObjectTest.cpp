/*
 * Tests the StateObject base through a small Record and a Thing subclass that snapshots the pass
 * flags and the pending record on each handleNewState. A pass merges a pending record in with
 * coalesce, normalizes it, and posts one stateDidChange. readState starts a pass that never
 * reaches the writer, while modifyNew and setNew hand their partial record to the writer. A read
 * that arrives during a pass is dropped, and an edit made during a pass runs as a separate pass
 * afterwards.
 */
#include "model/StateObject.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "NotificationRecorder.h"

namespace tolvane::model {
namespace {

using testing::NotificationRecorder;

// A small record with the three kinds of field the real ones use.
struct Record {
    std::optional<int> number;
    std::optional<std::string> text;
    std::optional<bool> flag;
    bool normalized = false;  // set by normalize, so tests see when it ran

    // Only fields present in newer overwrite, so a partial record changes just the fields it
    // names.
    void coalesce(const Record& newer) {
        if (newer.number)
            number = newer.number;
        if (newer.text)
            text = newer.text;
        if (newer.flag)
            flag = newer.flag;
    }
    void normalize() {
        // An absent text becomes empty, so text is present after any pass.
        normalized = true;
        if (!text)
            text = "";
    }
    bool operator==(const Record&) const = default;
};

struct Observed {
    bool handling = false;
    bool handledBeforeBase = false;
    bool handledAfterBase = false;
    bool reading = false;
};

class Thing final : public StateObject<Record> {
  public:
    explicit Thing(Writer writer = {}) : StateObject(std::move(writer)) {}

    std::vector<Observed> passes;
    std::vector<Record> seenNew;
    std::function<void(Thing&)> duringHandling;

  protected:
    void handleNewState() override {
        Observed o;
        // The flags are read before and after the base handler, which shows that didHandleNewState
        // turns true only within the base step.
        o.handling = isHandelingNewState();
        o.handledBeforeBase = didHandleNewState();
        o.reading = isReadingState();
        seenNew.push_back(new_());
        StateObject::handleNewState();
        o.handledAfterBase = didHandleNewState();
        passes.push_back(o);
        // The hook is moved out before it runs, so it runs at most once and a nested pass it
        // causes doesn't run it again.
        if (duringHandling) {
            auto hook = std::move(duringHandling);
            hook(*this);
        }
    }
};

Record number(int n) {
    Record r;
    r.number = n;
    return r;
}

class StateObjectTest : public ::testing::Test {
  protected:
    NotificationRecorder recorder{kStateDidChange};
    std::vector<Record> written;
    Thing::Writer writer = [this](const Record& r) { written.push_back(r); };
};

TEST_F(StateObjectTest, NewObjectHasEmptyUnnormalizedStateAndPostsNothing) {
    Thing thing(writer);
    // Construction applies nothing: the state is an empty Record that normalize has not touched.
    EXPECT_EQ(thing.state(), Record{});
    EXPECT_FALSE(thing.state().normalized);
    EXPECT_TRUE(recorder.entries().empty());
    EXPECT_FALSE(thing.isHandelingNewState() || thing.didHandleNewState() ||
                 thing.isReadingState());
}

TEST_F(StateObjectTest, ReadingAnEmptyRecordRunsTheWholePass) {
    Thing thing(writer);
    thing.readState(Record{});
    ASSERT_EQ(thing.passes.size(), 1u);
    EXPECT_TRUE(thing.passes[0].handling);
    EXPECT_TRUE(thing.passes[0].reading);
    EXPECT_FALSE(thing.passes[0].handledBeforeBase);
    EXPECT_TRUE(thing.passes[0].handledAfterBase);
    EXPECT_TRUE(thing.state().normalized);
    EXPECT_EQ(thing.state().text, "");
    ASSERT_EQ(recorder.entries().size(), 1u);
    EXPECT_EQ(recorder.entries()[0].second, &thing);
    EXPECT_TRUE(written.empty());
    // back at rest
    EXPECT_FALSE(thing.isHandelingNewState() || thing.didHandleNewState() ||
                 thing.isReadingState());
    EXPECT_EQ(thing.new_(), Record{});
}

TEST_F(StateObjectTest, ReadingAnAbsentRecordDoesNothing) {
    Thing thing(writer);
    // nullopt starts no pass, unlike an empty record.
    thing.readState(std::nullopt);
    EXPECT_TRUE(thing.passes.empty());
    EXPECT_TRUE(recorder.entries().empty());
}

TEST_F(StateObjectTest, ReadsReachNoWriterWhileEditsHandTheirPartialRecordOnce) {
    Thing thing(writer);
    Record first;
    first.number = 1;
    first.text = "a";
    thing.readState(first);
    EXPECT_TRUE(written.empty());

    thing.modifyNew([](Record& r) { r.flag = false; });
    ASSERT_EQ(written.size(), 1u);
    Record partial;
    partial.flag = false;
    EXPECT_EQ(written[0], partial);  // the change alone, not the merged state
    EXPECT_EQ(thing.state().number, 1);
    EXPECT_EQ(thing.state().flag, false);
    EXPECT_FALSE(thing.passes.back().reading);
}

TEST_F(StateObjectTest, EachWriteOfNewAppliesAndAnnouncesOnce) {
    Thing thing(writer);
    thing.modifyNew([](Record& r) { r.number = 1; });
    // modifyNew and setNew each make a separate pass, with its own notification and its own write.
    thing.setNew(number(2));
    EXPECT_EQ(thing.passes.size(), 2u);
    EXPECT_EQ(recorder.entries().size(), 2u);
    EXPECT_EQ(thing.state().number, 2);
    EXPECT_EQ(written.size(), 2u);
}

TEST_F(StateObjectTest, ReadWhileHandlingIsIgnoredEvenWhenDifferent) {
    Thing thing(writer);
    // The hook's read arrives while the first pass runs and is dropped, even though it carries a
    // different number.
    thing.duringHandling = [](Thing& self) { self.readState(number(99)); };
    thing.readState(number(1));
    EXPECT_EQ(thing.passes.size(), 1u);
    EXPECT_EQ(thing.state().number, 1);
    EXPECT_EQ(recorder.entries().size(), 1u);
}

TEST_F(StateObjectTest, EditDuringHandlingIsAppliedAsItsOwnPassAfterTheCurrentOne) {
    Thing thing(writer);
    thing.duringHandling = [](Thing& self) {
        self.modifyNew([](Record& r) { r.text = "later"; });
        // the running pass still sees its own pending record
        EXPECT_EQ(self.new_().number, 1);
    };
    thing.readState(number(1));
    // The first pass came from the read and the second from the edit, whose pending record held
    // only text.
    ASSERT_EQ(thing.passes.size(), 2u);
    EXPECT_TRUE(thing.passes[0].reading);
    EXPECT_FALSE(thing.passes[1].reading);
    EXPECT_EQ(thing.seenNew[1].text, "later");
    EXPECT_FALSE(thing.seenNew[1].number.has_value());
    // the edit is the object's own, so it reaches the writer; the read does not
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].text, "later");
    EXPECT_EQ(recorder.entries().size(), 2u);
    EXPECT_EQ(thing.state().number, 1);
    EXPECT_EQ(thing.state().text, "later");
    EXPECT_FALSE(thing.isHandelingNewState() || thing.isReadingState());
}

TEST_F(StateObjectTest, ObjectWithoutWriterAppliesEdits) {
    Thing thing;
    // An empty Writer doesn't stop the edit from being applied and announced.
    thing.setNew(number(5));
    EXPECT_EQ(thing.state().number, 5);
    EXPECT_EQ(recorder.entries().size(), 1u);
}

}  // namespace
}  // namespace tolvane::model
