/*
 * Tests how the settings enumerations and their wrappers decode from and encode to JSON. The tests
 * cover which raw numbers or strings map to which case, what out-of-range input falls back to, and
 * which JSON kinds are rejected outright. expectDecodes drives most of the cases. Later tests
 * check that FallbackRawDefault keeps unknown raw text and how OrientationOptions bits turn one
 * ImageOrientation into another.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "JsonSupport.h"
#include "model/LayerEnums.h"
#include "model/SettingEnumsCoding.h"

namespace tolvane::model {
namespace {

using test::fromJson;
using test::toJson;

// Decodes `text` as T and compares with the expected case (absent: decoding fails).
template <class T>
void expectDecodes(const char* text, std::optional<T> expected) {
    auto r = fromJson<T>(text);
    // ASSERT stops the test when success differs from the expectation, so *r is read only after a
    // successful decode.
    ASSERT_EQ(r.ok(), expected.has_value()) << text;
    if (expected) {
        EXPECT_EQ(*r, *expected) << text;
    }
}

TEST(SettingEnums, TolerantDecodingGivesTheDefaultAndWrongKindsFail) {
    using FM = FillMode;
    expectDecodes<FM>("0", FM::aspectFit);
    expectDecodes<FM>("1", FM::aspectFill);
    expectDecodes<FM>("2", FM::stretchFill);
    // Integers outside 0 to 2 fall back to aspectFit, but a fraction, a string, an array or an
    // object fails.
    expectDecodes<FM>("-1", FM::aspectFit);
    expectDecodes<FM>("3", FM::aspectFit);
    expectDecodes<FM>("99", FM::aspectFit);
    expectDecodes<FM>("1.5", std::nullopt);
    expectDecodes<FM>("\"1\"", std::nullopt);
    expectDecodes<FM>("[1]", std::nullopt);
    expectDecodes<FM>("{}", std::nullopt);

    // BlurType's no case has raw value -2, and -1 also decodes to it; it encodes back as -2.
    expectDecodes<BlurType>("-2", BlurType::no);
    expectDecodes<BlurType>("0", BlurType::lens);
    expectDecodes<BlurType>("1", BlurType::fog);
    expectDecodes<BlurType>("-1", BlurType::no);
    EXPECT_EQ(toJson(BlurType::no), "-2");

    expectDecodes<BlurBorder>("5", BlurBorder::stretch);
    expectDecodes<GammaBlendingMode>("2", GammaBlendingMode::relative);
    expectDecodes<ContentMode>("\"colorTargets\"", ContentMode::colorTargets);
    // An unknown string falls back to transparent.
    expectDecodes<ContentMode>("\"other\"", ContentMode::transparent);

    // The empty string is playback, and matching is case-sensitive: /BLANK is not /blank, so it
    // also becomes playback.
    expectDecodes<SpecialTrack>("\"\"", SpecialTrack::playback);
    expectDecodes<SpecialTrack>("\"/blank\"", SpecialTrack::blank);
    expectDecodes<SpecialTrack>("\"/id\"", SpecialTrack::id);
    expectDecodes<SpecialTrack>("\"/BLANK\"", SpecialTrack::playback);
    expectDecodes<SpecialTrack>("1", std::nullopt);
    EXPECT_EQ(toJson(SpecialTrack::blank), "\"/blank\"");
    EXPECT_EQ(toJson(SpecialTrack::playback), "\"\"");
}

TEST(SettingEnums, BlurTypeV1HasNoDefault) {
    // Unlike BlurType, the v1 type has no fallback, so raw values other than 0 and 1 fail.
    expectDecodes<BlurType_v1>("0", BlurType_v1::lens);
    expectDecodes<BlurType_v1>("1", BlurType_v1::fog);
    expectDecodes<BlurType_v1>("2", std::nullopt);
    expectDecodes<BlurType_v1>("-1", std::nullopt);
}

TEST(SettingEnums, LayerEnumerations) {
    expectDecodes<LayerKind>("\"videoNDI\"", LayerKind::videoNDI);
    expectDecodes<LayerKind>("\"hologram\"", LayerKind::blank);
    // A plain LayerKind loses the unknown text: it decodes to blank and writes back as blank.
    EXPECT_EQ(toJson(fromJson<LayerKind>("\"hologram\"").value()), "\"blank\"");
    expectDecodes<LayerPlaybackDirection>("-1", LayerPlaybackDirection::backward);
    expectDecodes<LayerPlaybackDirection>("5", LayerPlaybackDirection::forward);
    expectDecodes<LayerEnding>("3", LayerEnding::goNextSlide);
    expectDecodes<LayerEnding>("4", LayerEnding::loop);
    expectDecodes<LayerHiding>("3", LayerHiding::rewind);
    expectDecodes<LayerTransparency>("2", LayerTransparency::chromaKeyBlue);
    expectDecodes<LayerTransparency>("7", LayerTransparency::normal);
    expectDecodes<LayerLayout>("2", LayerLayout::skewBox);
    // Out-of-range numbers fall back per type: 5 to forward, 7 to normal transparency, -3 to
    // fillSpace.
    expectDecodes<LayerLayout>("-3", LayerLayout::fillSpace);
    expectDecodes<LayerBlending>("99", LayerBlending::normal);
    expectDecodes<LayerBlending>("22", LayerBlending::luminosity);
}

TEST(SettingEnums, LayerBlendingHasItsTwentyThreeModesInOrder) {
    const char* names[] = {"normal",      "darken",    "multiply",  "colorBurn",  "linearBurn",
                           "darkerColor", "lighten",   "screen",    "colorDodge", "lighterColor",
                           "overlay",     "softLight", "hardLight", "pinLight",   "hardMix",
                           "difference",  "exclusion", "subtract",  "divide",     "hue",
                           "saturation",  "color",     "luminosity"};
    // Ties the name list to kLayerBlendingCount, so a mode added without a name stops the build.
    static_assert(sizeof(names) / sizeof(names[0]) == kLayerBlendingCount);
    const LayerBlending cases[] = {
        LayerBlending::normal,       LayerBlending::darken,     LayerBlending::multiply,
        LayerBlending::colorBurn,    LayerBlending::linearBurn, LayerBlending::darkerColor,
        LayerBlending::lighten,      LayerBlending::screen,     LayerBlending::colorDodge,
        LayerBlending::lighterColor, LayerBlending::overlay,    LayerBlending::softLight,
        LayerBlending::hardLight,    LayerBlending::pinLight,   LayerBlending::hardMix,
        LayerBlending::difference,   LayerBlending::exclusion,  LayerBlending::subtract,
        LayerBlending::divide,       LayerBlending::hue,        LayerBlending::saturation,
        LayerBlending::color,        LayerBlending::luminosity};
    // Raw values are positions in the list, from 0 for normal to 22 for luminosity, in both
    // directions.
    for (int raw = 0; raw < kLayerBlendingCount; ++raw) {
        SCOPED_TRACE(names[raw]);
        EXPECT_EQ(fromJson<LayerBlending>(std::to_string(raw)).value(), cases[raw]);
        EXPECT_EQ(toJson(cases[raw]), std::to_string(raw));
    }
}

TEST(SettingEnums, InheritableFillMode) {
    using IFM = Inheritable<FillMode>;
    expectDecodes<IFM>("-1", IFM::inherited());
    expectDecodes<IFM>("2", IFM::set(FillMode::stretchFill));
    // Out-of-range values fall back to inherited, where plain FillMode gives aspectFit, and
    // inherited encodes as -1.
    expectDecodes<IFM>("3", IFM::inherited());
    expectDecodes<IFM>("99", IFM::inherited());
    expectDecodes<IFM>("\"x\"", std::nullopt);
    EXPECT_EQ(toJson(IFM::inherited()), "-1");
    EXPECT_EQ(toJson(IFM::set(FillMode::aspectFill)), "1");
    // Inherited never equals an explicitly set value, not even the case that plain FillMode falls
    // back to.
    EXPECT_NE(IFM::inherited(), IFM::set(FillMode::aspectFit));
}

TEST(SettingEnums, FallbackRawDefaultKeepsAnUnknownRawValue) {
    using Kind = FallbackRawDefault<LayerKind>;
    auto known = fromJson<Kind>("\"videoNDI\"");
    ASSERT_TRUE(known.ok());
    // projectedValue records whether the raw text named a known case; wrappedValue gives that
    // case, or blank when it did not.
    EXPECT_TRUE(known->projectedValue.isActual());
    EXPECT_EQ(known->wrappedValue(), LayerKind::videoNDI);

    auto unknown = fromJson<Kind>("\"hologram\"");
    ASSERT_TRUE(unknown.ok());
    EXPECT_FALSE(unknown->projectedValue.isActual());
    EXPECT_EQ(unknown->wrappedValue(), LayerKind::blank);
    // The unknown raw text is written back as read, unlike the plain LayerKind test above.
    EXPECT_EQ(toJson(*unknown), "\"hologram\"");

    auto blank = fromJson<Kind>("\"blank\"");
    ASSERT_TRUE(blank.ok());
    EXPECT_TRUE(blank->projectedValue.isActual());
    // A recognised blank never equals an unrecognised kind that reads as blank.
    EXPECT_NE(*blank, *unknown);
    EXPECT_EQ(*unknown, Kind::fromRaw("hologram"));
    // A number is not a valid raw value for this wrapper, so decoding fails.
    EXPECT_FALSE(fromJson<Kind>("3").ok());
}

TEST(OrientationOptions, CodesAsItsBareInteger) {
    // 1000 has low four bits 8, and fromUp[8] below is 8, the value the test names left; higher
    // bits have no effect, as 16 below also shows.
    auto options = fromJson<OrientationOptions>("1000");
    ASSERT_TRUE(options.ok());
    EXPECT_EQ(options->rawValue, 1000);
    EXPECT_EQ(toJson(*options), "1000");
    EXPECT_EQ(applying(ImageOrientation::up, *options), ImageOrientation::left);  // only bit 8
    EXPECT_FALSE(fromJson<OrientationOptions>("1.5").ok());
}

TEST(OrientationOptions, ApplyingFollowsTheBitTablesInOrder) {
    // From upright, options 0 to 15.
    const int fromUp[] = {1, 2, 4, 3, 6, 7, 5, 8, 8, 5, 7, 6, 3, 4, 2, 1};
    for (int options = 0; options < 16; ++options) {
        EXPECT_EQ(static_cast<int>(applying(ImageOrientation::up, {options})), fromUp[options])
            << options;
    }
    // Each bit alone, from every orientation (the rows of the tables).
    const int table[8][4] = {{2, 4, 8, 6}, {1, 3, 5, 7}, {4, 2, 6, 8}, {3, 1, 7, 5},
                             {8, 6, 2, 4}, {7, 5, 3, 1}, {6, 8, 4, 2}, {5, 7, 1, 3}};
    // The bits are listed in the order of the table columns: 1, 2, 8, then 4.
    const std::int64_t bits[] = {1, 2, 8, 4};
    for (int o = 1; o <= 8; ++o) {
        const auto from = static_cast<ImageOrientation>(o);
        for (int b = 0; b < 4; ++b) {
            EXPECT_EQ(static_cast<int>(applying(from, {bits[b]})), table[o - 1][b])
                << "orientation " << o << " bit " << bits[b];
        }
        EXPECT_EQ(applying(from, {0}), from);
        EXPECT_EQ(applying(from, {15}), from);
        // 16 has none of the low four bits, so like 0 it changes nothing.
        EXPECT_EQ(applying(from, {16}), from);
    }
    // 12 (bits 8 and 4) and 3 (bits 1 and 2) both turn up into down, matching fromUp[12] and
    // fromUp[3], both 3.
    EXPECT_EQ(applying(ImageOrientation::up, {12}), ImageOrientation::down);
    EXPECT_EQ(applying(ImageOrientation::up, {3}), ImageOrientation::down);
}

TEST(OrientationOptions, SetOperations) {
    const auto h = OrientationOptions::horizontalMirror();
    const auto r = OrientationOptions::rotateRight();
    auto both = OrientationOptions::of({h, r});
    // horizontalMirror and rotateRight share no bit, so the raw value of their union, 9, is their
    // sum.
    EXPECT_EQ(both.rawValue, 9);
    EXPECT_TRUE(both.contains(h));
    EXPECT_TRUE(h.isSubset(both));
    EXPECT_TRUE(both.isSuperset(r));
    EXPECT_EQ(both.subtracting(h), r);
    // The shared mirror bit cancels, leaving rotateRight and rotateLeft with raw value 12.
    EXPECT_EQ(
        both.symmetricDifference(OrientationOptions::of({h, OrientationOptions::rotateLeft()}))
            .rawValue,
        12);
    EXPECT_EQ(both.intersection(r), r);
    // Removing each member in turn leaves the set empty.
    both.remove(r);
    EXPECT_EQ(both, h);
    both.remove(h);
    EXPECT_TRUE(both.isEmpty());
}

}  // namespace
}  // namespace tolvane::model
