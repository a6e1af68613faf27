/*
 * Unit tests for the small model value types: MediaKey equality and hashing, MediaLoadError texts,
 * exact and saturating MediaTime arithmetic with trimmedRange, mediaTimeRange over track ranges,
 * videoOrientation from a track transform, and how WeakValueTable treats expired values. Each test
 * builds its values directly and compares them with literal expectations, so no state is shared
 * between tests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <unordered_set>

#include "model/MediaAsset.h"
#include "model/MediaKey.h"
#include "model/MediaLoadError.h"
#include "model/MediaTime.h"
#include "model/WeakValueTable.h"

namespace tolvane::model {
namespace {

TEST(MediaKeyTest, EqualityAndHashFollowCaseAndValues) {
    const auto a = MediaKey::videoFile(MediaName("m"), 0, 10);
    EXPECT_NE(a, MediaKey::videoFile(MediaName("m"), 0, 12));
    // Negative and positive zero must compare equal and hash equal, or an unordered_set could hold
    // two keys for one medium.
    EXPECT_EQ(MediaKey::videoFile(MediaName("m"), -0.0, 0),
              MediaKey::videoFile(MediaName("m"), 0, 0));
    EXPECT_EQ(std::hash<MediaKey>{}(MediaKey::videoFile(MediaName("m"), -0.0, 0)),
              std::hash<MediaKey>{}(MediaKey::videoFile(MediaName("m"), 0, 0)));
    // same text under different cases is a different medium
    EXPECT_NE(MediaKey::videoCapture("x"), MediaKey::videoStream("x"));
    EXPECT_NE(MediaKey::videoNDI("x", false), MediaKey::videoNDI("x", true));
    // Four keys with the same text but different cases must stay distinct, so the set keeps 4
    // entries and still finds one of them by a freshly built equal key.
    std::unordered_set<MediaKey> set{MediaKey::imageFile(MediaName("x")),
                                     MediaKey::videoCapture("x"), MediaKey::videoStream("x"),
                                     MediaKey::videoNDI("x", false)};
    EXPECT_EQ(set.size(), 4u);
    EXPECT_TRUE(set.contains(MediaKey::videoCapture("x")));
}

TEST(MediaLoadErrorTest, TextsAndReasons) {
    const std::vector<std::pair<MediaLoadError, std::string>> cases{
        {MediaLoadError::failedPrepartion(), "Preparing for loading media failed."},
        {MediaLoadError::failedDownload(), "Loading media failed."},
        {MediaLoadError::failedCopy(), "Caching of media file failed."},
        {MediaLoadError::noURL(), "Media is not a valid URL."},
        {MediaLoadError::downloadDisabled(), "Media not preloaded."},
    };
    for (const auto& [error, text] : cases) {
        EXPECT_EQ(error.errorDescription(), text);
        // Errors built without an argument carry no failure reason; only the overload given a text
        // reports one.
        EXPECT_FALSE(error.failureReason());
    }
    EXPECT_EQ(MediaLoadError::failedCopy("disk full").failureReason(), "disk full");
}

TEST(MediaTimeTest, ExactArithmeticAcrossTimescales) {
    EXPECT_EQ((MediaTime{1, 2}), (MediaTime{300, 600}));
    // Sums use the common timescale: 1/3 becomes 200/600, and adding 1/600 gives 201/600.
    EXPECT_EQ((MediaTime{1, 3} + MediaTime{1, 600}).timescale, 600);
    EXPECT_EQ((MediaTime{1, 3} + MediaTime{1, 600}), (MediaTime{201, 600}));
    // 1000 and 600 meet at 3000, so 3/3000 - 5/3000 = -2/3000.
    EXPECT_EQ((MediaTime{1, 1000} - MediaTime{1, 600}), (MediaTime{-2, 3000}));
    // 1/3 is about 0.3333, just under 334/1000 = 0.334, so ordering compares exact values, not raw
    // counts.
    EXPECT_LT((MediaTime{1, 3}), (MediaTime{334, 1000}));
    EXPECT_EQ(MediaTime::fromSeconds(0.5, 600), (MediaTime{300, 600}));
    EXPECT_EQ(MediaTime::fromSeconds(-0.25, 600), (MediaTime{-150, 600}));
}

TEST(MediaTimeTest, HostileSecondsSaturateInsteadOfOverflowing) {
    const double inf = std::numeric_limits<double>::infinity();
    const auto big = MediaTime::fromSeconds(inf, 600);
    // Infinity clamps to the largest int64 and -1e300 to the smallest, NaN becomes 0, and adding
    // two clamped values stays at the maximum instead of wrapping.
    EXPECT_EQ(big.value, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(MediaTime::fromSeconds(-1e300, 600).value, std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(MediaTime::fromSeconds(std::nan(""), 600).value, 0);
    EXPECT_EQ((big + big).value, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ((MediaTime{0, 0}), (MediaTime{0, 1}));  // a zero timescale counts as 1

    // an infinite in-trim leaves an empty range, an infinite out-trim too
    const TimeRange whole{{0, 600}, {6000, 600}};
    auto r = trimmedRange(true, whole, whole.duration, inf, 0, 1);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->duration, (MediaTime{0, 1}));
    r = trimmedRange(true, whole, whole.duration, 0, -inf, 1);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->duration, (MediaTime{0, 1}));
    // With both trims NaN no range is returned, unlike the infinite trims above, which give an
    // empty one.
    EXPECT_FALSE(trimmedRange(true, whole, whole.duration, std::nan(""), std::nan(""), 1));
}

TEST(MediaAssetTest, MediaTimeRangeSpansVideoAndMuxedTracks) {
    const MediaTime ten{10, 1};
    EXPECT_EQ(mediaTimeRange({}, ten), (TimeRange{{0, 1}, ten}));
    // The tracks end at 2+5=7 and 1+3=4, and the expected range runs from 0 to 7 rather than using
    // the ten-second fallback of the empty list; a track starting at -1 moves the start to -1.
    EXPECT_EQ(mediaTimeRange({TimeRange{{2, 1}, {5, 1}}, TimeRange{{1, 1}, {3, 1}}}, ten),
              (TimeRange{{0, 1}, {7, 1}}));
    EXPECT_EQ(mediaTimeRange({TimeRange{{-1, 1}, {4, 1}}}, ten), (TimeRange{{-1, 1}, {4, 1}}));
}

TEST(MediaAssetTest, VideoOrientationFromTrackTransform) {
    auto rotation = [](double degrees) {
        const double r = degrees * std::numbers::pi / 180;
        return AffineTransform{std::cos(r), std::sin(r), -std::sin(r), std::cos(r), 0, 0};
    };
    // Exact turns map to distinct codes, yet -180 and 45 give 1; 89.6 still counts as a quarter
    // turn while 90.6 does not.
    const std::vector<std::pair<double, int>> cases{{0, 1},    {90, 6}, {-90, 8},  {180, 3},
                                                    {-180, 1}, {45, 1}, {89.6, 6}, {90.6, 1}};
    for (const auto& [degrees, orientation] : cases) {
        EXPECT_EQ(videoOrientation(rotation(degrees)), orientation) << degrees;
    }
    EXPECT_EQ(videoOrientation(std::nullopt), 1);
    // A missing transform, or one holding NaN, falls back to 1.
    EXPECT_EQ(videoOrientation(AffineTransform{std::nan(""), 0, 0, 1, 0, 0}), 1);
}

TEST(WeakValueTableTest, FindsLiveValuesOnlyAndPrunesWhenFull) {
    WeakValueTable<int, int> table;
    auto kept = std::make_shared<int>(7);
    table.store(0, kept);
    for (int k = 1; k <= 100; ++k) {
        // The shared_ptr is a temporary, so each of these 100 values expires right after being
        // stored.
        table.store(k, std::make_shared<int>(k));  // dies at once
    }
    EXPECT_EQ(table.find(0), kept);
    EXPECT_EQ(table.find(5), nullptr);
    EXPECT_LE(table.size(), table.capacity());
    // A capacity of at most 4 after 101 stores shows that expired slots are reused.
    EXPECT_LE(table.capacity(), 4u);  // dead entries were reused, not piled up

    std::vector<std::shared_ptr<int>> live;
    for (int k = 1; k <= 20; ++k) {
        live.push_back(std::make_shared<int>(k));
        table.store(k, live.back());
    }
    // Twenty live keys plus key 0 make 21 entries: live values are never pruned to make room.
    EXPECT_EQ(table.size(), 21u);  // the table grows for live values
    EXPECT_EQ(*table.find(20), 20);
    live.clear();
    // Dropping the last owners makes the entry unfindable without any explicit removal.
    EXPECT_EQ(table.find(20), nullptr);
}

}  // namespace
}  // namespace tolvane::model
