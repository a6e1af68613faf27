// When a clip that plays on counts as losing its pictures to damaged data.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "media/player/Fixtures.h"
#include "media/player/MediaDecoder.h"
#include "media/player/PictureLoss.h"

namespace tolvane::media {
namespace {

// 32 pictures a second: every picture time and every span boundary is exact in binary.
constexpr double kRate = 32;

// Plays `count` pictures of a kRate clip; a picture for which `lost` holds is refused by the
// decoder instead.
std::optional<std::string> verdictOf(int count, const std::function<bool(int)>& lost,
                                     int restartAt = -1) {
    PictureLoss loss(kRate);
    for (int i = 0; i < count; ++i) {
        if (i == restartAt) {
            loss.restart();
        }
        if (lost(i)) {
            loss.refused(i / kRate, "Invalid data found when processing input");
        } else {
            loss.picture(i / kRate, false);
        }
    }
    return loss.verdict();
}

TEST(PictureLoss, MoreThanHalfOfTheSpanLostWithTheDecoderRefusingIsAVerdict) {
    const int span = static_cast<int>(PictureLoss::kSpan * kRate);  // 96 pictures
    // From picture 64 on every other one is lost: any span after it loses exactly half.
    const auto everyOther = [](int i) { return i >= 64 && i % 2 == 1; };
    EXPECT_FALSE(verdictOf(64 + 3 * span, everyOther));
    // One more lost within a span is just past the limit.
    const auto onePast = [&](int i) { return everyOther(i) || i == 64 + span; };
    const auto verdict = verdictOf(64 + 3 * span, onePast);
    ASSERT_TRUE(verdict);
    EXPECT_EQ(*verdict,
              "Video decoding lost 49 of 96 pictures from 2.0 s to 5.0 s: Invalid data found when "
              "processing input");
}

TEST(PictureLoss, LossesThatAreNotDamageOrNotSustainedGiveNoVerdict) {
    const int span = static_cast<int>(PictureLoss::kSpan * kRate);
    struct Case {
        const char* what;
        int count;
        std::function<bool(int)> lost;
        int restartAt = -1;
    };
    const Case cases[] = {
        {"whole", 4 * span, [](int) { return false; }},
        // A damaged group of pictures: a third of a second.
        {"one damaged group", 4 * span, [](int i) { return i >= 100 && i < 110; }},
        // Everything lost up to the first picture, then a slow second: the span starts at the
        // first picture.
        {"slow start", 4 * span, [&](int i) { return i < 64 || (i < 96 && i % 4 != 0); }},
        // Two thirds of a span lost, the span cut short by a seek.
        {"seek", 4 * span, [&](int i) { return i >= 100 && i < 160; }, 140},
        // Too short a clip for a span.
        {"shorter than a span", span - 1, [](int i) { return i > 0; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(verdictOf(c.count, c.lost, c.restartAt), std::nullopt);
    }

    // Pictures far apart without the decoder refusing anything: a clip of few pictures, not
    // a damaged one.
    PictureLoss sparse(kRate);
    for (int i = 0; i < 10; ++i) {
        sparse.picture(i * 1.0, false);
    }
    EXPECT_FALSE(sparse.verdict());
    // Pictures the decoder flags as damaged count as lost.
    PictureLoss flagged(kRate);
    for (int i = 0; i < 2 * span; ++i) {
        flagged.picture(i / kRate, i % 3 != 0);
    }
    EXPECT_TRUE(flagged.verdict());
}

// Real clips through the decoder: the middle damaged so that it plays on at three pictures a
// second is found; a whole clip, one damaged picture and a damaged first second are not.
TEST(PictureLoss, TheDecoderFindsAClipThatKeepsLosingPictures) {
    struct Case {
        const char* what;
        std::string clip;
        bool losing;
    };
    const Case cases[] = {
        {"damaged middle", testing::keyframesOnlyBetween(1.5, 5), true},
        {"whole", testing::counterClip6s(), false},
        {"one damaged picture", testing::keyframesOnlyBetween(2.1, 2.13), false},
        {"slow start", testing::keyframesOnlyBetween(0, 1), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto opened = MediaDecoder::open({ItemSource::Kind::file, c.clip}, {});
        ASSERT_TRUE(std::holds_alternative<std::unique_ptr<MediaDecoder>>(opened));
        auto& decoder = *std::get<std::unique_ptr<MediaDecoder>>(opened);
        std::set<int> shown;
        for (auto event = decoder.next(); event != MediaDecoder::Event::end;
             event = decoder.next()) {
            ASSERT_NE(event, MediaDecoder::Event::error) << decoder.error();
            if (event == MediaDecoder::Event::video) {
                shown.insert(testing::frameIndex(decoder.takeVideo()));
            }
        }
        EXPECT_EQ(decoder.keepsLosingPictures().has_value(), c.losing)
            << decoder.keepsLosingPictures().value_or("") << "; " << shown.size() << " shown";
        if (c.losing) {
            // It played on: its start, a few pictures a second in the middle, its end.
            EXPECT_GT(shown.size(), 75u);
            EXPECT_LT(shown.size(), 150u);
            EXPECT_NE(decoder.keepsLosingPictures()->find("Video decoding lost "),
                      std::string::npos);
        } else {
            EXPECT_GT(shown.size(), 140u);
        }
    }
}

}  // namespace
}  // namespace tolvane::media
