/*
 * Test double for one output's playback manager: it records each state it is told to apply, counts
 * applies and empty compositions, and reports whatever display status the test puts in display.
 * Its names come from its tag, and screenInfo answers with the node name and the given
 * sequencing's clock and realm.
 */
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "output/manager/PlaybackOutput.h"

namespace tolvane::remote::testing {

// Stands in for one output's playback manager: records what it is told to show.
class FakePlaybackOutput final : public output::PlaybackOutput {
  public:
    struct Applied {
        state::GScreenState state;
        bool persist;
    };

    explicit FakePlaybackOutput(int tag) : tag_(tag) {}

    int tag() const override { return tag_; }
    std::string localName() const override {
        // Any tag below 1 gives the bare name; tag 2 gives "Mac#3", since the suffix is the tag
        // plus one.
        return tag_ < 1 ? "Mac" : "Mac#" + std::to_string(tag_ + 1);
    }
    std::string nodeName() const override {
        return tag_ < 1 ? "Stage Left" : "Stage Left#" + std::to_string(tag_ + 1);
    }
    std::optional<output::OutputDisplayStatus> displayStatus() const override { return display; }

    void apply(const state::GScreenState& screenState, bool persist) override {
        ++applyCount;
        if (!keepEveryApplied) {
            applied.clear();  // the last one only: a long run must not grow the test's memory
        }
        applied.push_back({screenState, persist});
    }
    state::GScreenInfo screenInfo(const output::OutputSequencing& sequencing) override {
        state::GScreenInfo info;
        info.name = nodeName();
        info.seqclock = sequencing.seqclock;
        info.seqrealm = sequencing.seqrealm;
        return info;
    }
    void showEmptyComposition() override { ++emptyCompositions; }

    std::vector<Applied> applied;
    // Counts every apply, including those that applied no longer keeps.
    std::size_t applyCount = 0;
    bool keepEveryApplied = true;
    int emptyCompositions = 0;
    std::optional<output::OutputDisplayStatus> display;

  private:
    int tag_;
};

}  // namespace tolvane::remote::testing
