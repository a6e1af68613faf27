/*
 * Checks that LayerState::coalesce keeps the receiver's seek value instead of taking the newer
 * state's.
 */
#include <gtest/gtest.h>

#include "model/CompositionState.h"

namespace tolvane::model {
namespace {

TEST(LayerStateMerge, SeekIsNeverTakenOver) {
    LayerState current;
    current.seek = 1.0;
    LayerState newer;
    newer.seek = 12.5;
    current.coalesce(newer);
    EXPECT_EQ(current.seek, 1.0);
}

}  // namespace
}  // namespace tolvane::model
