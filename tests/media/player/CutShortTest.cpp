// Clips whose data ends before the length their container states: an interrupted copy keeps
// the index at its front, plays up to where its data stops, and says so.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "media/player/CutShort.h"
#include "media/player/CutShortReading.h"
#include "media/player/Fixtures.h"
#include "media/player/MediaDecoder.h"
#include "media/player/PlayerHarness.h"

namespace tolvane::media {
namespace {

FileStatement statingBytes(uint64_t bytes) {
    FileStatement stated;
    stated.container = "test";
    stated.bytes = bytes;
    return stated;
}

FileStatement countingSamples(uint64_t samples, double rate, uint64_t block) {
    FileStatement stated;
    stated.container = "test";
    stated.samples = samples;
    stated.sampleRate = rate;
    stated.samplesLeeway = block;
    return stated;
}

// Only the bytes, or where a file states no size its own count of samples, decide; a time the
// file states is only told.
TEST(CutShort, ItsBytesAgainstItsStructureDecideAndAStatedTimeIsOnlyTold) {
    struct Case {
        const char* what;
        FileStatement stated;
        double start, statedEnd;
        std::vector<double> packetEnds;
        uint64_t fileSize;
        std::optional<std::string> verdict;
    };
    const std::string cut = ": the file is cut short";
    const Case cases[] = {
        {"cut at 40 %",
         statingBytes(1000),
         0,
         6,
         {0.5, 2.1, 2.34},
         400,
         "Its data ends at 2.3 s of its 6.0 s" + cut},
        {"clock from 10 s",
         statingBytes(1000),
         10,
         16,
         {10.5, 12.34},
         400,
         "Its data ends at 2.3 s of its 6.0 s" + cut},
        {"whole, a stated time far longer than its data",
         statingBytes(1000),
         0,
         8989,
         {6},
         1000,
         std::nullopt},
        {"whole, with bytes to spare", statingBytes(1000), 0, 6, {6}, 1200, std::nullopt},
        {"cut, no stated time",
         statingBytes(1000),
         0,
         NAN,
         {2},
         400,
         "Its data ends at 400 of the 1000 bytes its structure states" + cut},
        {"cut, its data reaching the stated time",
         statingBytes(1000),
         0,
         2,
         {2.01},
         999,
         "Its data ends at 999 of the 1000 bytes its structure states" + cut},
        {"states nothing", FileStatement{}, 0, 6, {1}, 400, std::nullopt},
        {"nothing read", statingBytes(1000), 0, 6, {}, 400, std::nullopt},
        {"a count, all of it read",
         countingSamples(66150, 44100, 4608),
         0,
         NAN,
         {1.45},
         1,
         std::nullopt},
        {"a count, cut",
         countingSamples(66150, 44100, 4608),
         0,
         NAN,
         {0.6},
         1,
         "Its data ends at 0.6 s of its 1.5 s" + cut},
    };
    for (const Case& c : cases) {
        CutShort judge(c.stated, c.start, c.statedEnd);
        for (double end : c.packetEnds) {
            judge.packet(end);
        }
        judge.ended(c.fileSize);
        EXPECT_EQ(judge.verdict(), c.verdict) << c.what;
    }
    EXPECT_EQ(CutShort::ofUnopened(statingBytes(1000), 400),
              "Its data ends at 400 of the 1000 bytes its structure states" + cut);
    EXPECT_EQ(CutShort::ofUnopened(statingBytes(1000), 1000), std::nullopt);
    EXPECT_EQ(CutShort::ofUnopened(countingSamples(100, 10, 1), 1), std::nullopt);
}

TEST(CutShort, AnEndMetRightAfterAJumpSaysNothingUntilDataIsReadAgain) {
    CutShort cut(statingBytes(1000), 0, 6);
    cut.packet(2);
    cut.seeked();
    cut.ended(400);  // a jump past the end: nothing was read from there
    EXPECT_FALSE(cut.verdict());
    cut.seeked();
    cut.packet(0.5);
    cut.ended(400);
    ASSERT_TRUE(cut.verdict());
    EXPECT_EQ(*cut.verdict(), "Its data ends at 2.0 s of its 6.0 s: the file is cut short");
}

std::optional<std::string> readToTheEnd(const std::string& path) {
    const testing::ReadToEnd read = testing::readToTheEnd(path);
    EXPECT_EQ(read.openError, "") << path;
    return read.endsShort;
}

std::string mkvClip6s() {
    return testing::generate("counter6s.mkv",
                             "-i '" + testing::counterClip6s() + "' -c copy -f matroska");
}

// "Its data ends at <seconds>.<tenth> s of its <length>.0 s: the file is cut short"
std::string cutAt(const char* seconds, const char* length) {
    return std::string("Its data ends at ") + seconds + "\\.[0-9] s of its " + length +
           "\\.0 s: the file is cut short";
}

TEST(CutShort, ACopyCutShortIsToldWhereItsDataEndsAndAWholeClipIsNot) {
    struct Case {
        std::string path;
        // What it is to say, as a pattern; none when the clip is to pass as whole.
        std::optional<std::string> verdict;
    };
    using testing::truncatedCopy;
    const Case cases[] = {
        // Whole clips, their stated lengths a frame or a block of sound off at most.
        {testing::counterClip3s(), std::nullopt},
        {testing::faststartClip3s(), std::nullopt},
        {testing::faststartMp4Clip6s(), std::nullopt},
        {mkvClip6s(), std::nullopt},
        {testing::opusWebmClip(), std::nullopt},
        {testing::transportStream(), std::nullopt},
        {testing::openGopClip(), std::nullopt},
        {testing::interlacedClip(), std::nullopt},
        {testing::rotatedClip(), std::nullopt},
        {testing::vp9AlphaClip(), std::nullopt},
        // Damaged but whole: its data reaches its end.
        {testing::damagedClip3s(), std::nullopt},
        // Interrupted copies, the index kept at the front.
        {truncatedCopy(testing::faststartMp4Clip6s(), "cut-at-40.mp4", 0.4), cutAt("2", "6")},
        {truncatedCopy(testing::faststartClip3s(), "cut-at-40.mov", 0.4), cutAt("1", "3")},
        {truncatedCopy(mkvClip6s(), "cut-at-40.mkv", 0.4), cutAt("2", "6")},
        // Short by a little: its bytes still end before its boxes say.
        {truncatedCopy(testing::faststartMp4Clip6s(), "cut-at-95.mp4", 0.95), cutAt("5", "6")},
        // A transport stream states no size: a cut one is shorter, not short.
        {truncatedCopy(testing::transportStreamLongGop(), "cut-at-40.ts", 0.4), std::nullopt},
    };
    for (const Case& c : cases) {
        const auto said = readToTheEnd(c.path);
        ASSERT_EQ(said.has_value(), c.verdict.has_value()) << c.path << ": " << said.value_or("");
        if (c.verdict) {
            EXPECT_TRUE(std::regex_match(*said, std::regex(*c.verdict))) << c.path << ": " << *said;
        }
    }
}

// The tracks beside those played (a second sound, subtitles, a timecode track) may run on past
// them or end before them: the whole file's length then promises nothing of the played ones.
TEST(CutShort, AClipIsJudgedWhateverTracksItCarriesBesideThoseItPlays) {
    struct Case {
        std::string path;
        std::optional<std::string> verdict;
    };
    using namespace testing;
    const std::string mkvSound = mkvWithSecondSoundTo9s();
    const std::string mkvBare = withoutTrackLengths(mkvSound, "second-sound-to-9s-bare.mkv");
    const std::string mp4Sound = mp4WithSecondSoundTo9s();
    const std::string movSounds = movWithShortSoundAndSecondSoundTo9s();
    const std::string mp4Timecode = withTimecodeTrack(faststartMp4Clip6s(), "timecode.mp4");
    const std::string movTimecode = withTimecodeTrack(faststartClip3s(), "timecode.mov");
    const Case cases[] = {
        // Whole.
        {mkvSound, std::nullopt},
        {mkvWithSubtitlesTo9s(), std::nullopt},
        {mkvWithSoundAndSubtitlesTo9s(), std::nullopt},
        {mkvBare, std::nullopt},
        {withoutTrackLengths(mkvWithSubtitlesTo9s(), "subtitles-to-9s-bare.mkv"), std::nullopt},
        {mkvWithLongerSound(), std::nullopt},
        {mp4Sound, std::nullopt},
        {movSounds, std::nullopt},
        {mp4Timecode, std::nullopt},
        {movTimecode, std::nullopt},
        // Cut at 40 %: told against the played tracks' own length, or, where no track states
        // one, against the whole file's and the data of every track.
        {truncatedCopy(mkvSound, "second-sound-cut-at-40.mkv", 0.4), cutAt("2", "6")},
        {truncatedCopy(mkvBare, "second-sound-bare-cut-at-40.mkv", 0.4), cutAt("[23]", "9")},
        // A movie states its whole length, the longest track's.
        {truncatedCopy(mp4Sound, "second-sound-cut-at-40.mp4", 0.4), cutAt("[123]", "9")},
        {truncatedCopy(movSounds, "two-sounds-cut-at-40.mov", 0.4), cutAt("[123]", "9")},
        // The timecode's one sample, read before the cut, spans the whole clip.
        {truncatedCopy(mp4Timecode, "timecode-cut-at-40.mp4", 0.4), cutAt("2", "6")},
        {truncatedCopy(movTimecode, "timecode-cut-at-40.mov", 0.4), cutAt("1", "3")},
    };
    for (const Case& c : cases) {
        const auto said = readToTheEnd(c.path);
        EXPECT_EQ(said.has_value(), c.verdict.has_value()) << c.path << ": " << said.value_or("");
        if (c.verdict && said) {
            EXPECT_TRUE(std::regex_match(*said, std::regex(*c.verdict))) << c.path << ": " << *said;
        }
    }
}

TEST(CutShort, AnItemCutShortPlaysToWhereItsDataEndsAndSaysWhy) {
    const std::string cut =
        testing::truncatedCopy(testing::faststartMp4Clip6s(), "cut-at-40.mp4", 0.4);
    testing::PlayerHarness h;
    const auto item = h.append(cut);
    h.player.setActionAtItemEnd(ActionAtItemEnd::none);
    h.player.setRate(1);
    const auto shown = h.play(100.0, 3.0);
    EXPECT_EQ(item->status(), ItemStatus::readyToPlay) << item->error();
    ASSERT_FALSE(shown.empty());
    EXPECT_GT(shown.back(), 45);  // it played up to the cut, past 1.5 s
    EXPECT_LT(shown.back(), 90);
    ASSERT_TRUE(item->keepsLosingPictures());
    EXPECT_EQ(item->keepsLosingPictures()->rfind("Its data ends at 2.", 0), 0u)
        << *item->keepsLosingPictures();
}

}  // namespace
}  // namespace tolvane::media
