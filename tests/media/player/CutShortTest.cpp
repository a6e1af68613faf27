// Clips whose data ends before the length their container states: an interrupted copy keeps
// the index at its front, plays up to where its data stops, and says so.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "media/player/ClipKinds.h"
#include "media/player/CutShort.h"
#include "media/player/Fixtures.h"
#include "media/player/MediaDecoder.h"
#include "media/player/PlayerHarness.h"

namespace tolvane::media {
namespace {

TEST(CutShort, JudgesWhereTheDataEndedAgainstTheStatedLength) {
    struct Case {
        const char* what;
        double start, statedEnd, frameRate;
        std::vector<double> packetEnds;
        std::optional<std::string> verdict;
    };
    const Case cases[] = {
        {"cut at 40 %", 0, 6, 30, {0.5, 2.1, 2.34}, "Its data ends at 2.3 s of its 6.0 s"},
        {"clock from 10 s", 10, 16, 30, {10.5, 12.34}, "Its data ends at 2.3 s of its 6.0 s"},
        {"a stated length a little long", 0, 6, 30, {5.1}, std::nullopt},
        // A picture every four seconds: two of them are within the leeway.
        {"slow", 0, 12, 0.25, {4.5}, std::nullopt},
        {"slow, cut", 0, 24, 0.25, {4.5}, "Its data ends at 4.5 s of its 24.0 s"},
        {"no stated length", 0, NAN, 30, {1}, std::nullopt},
        {"nothing read", 0, 6, 30, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        CutShort judge(c.start, c.statedEnd, c.frameRate);
        for (double end : c.packetEnds) {
            judge.packet(end);
        }
        judge.ended();
        ASSERT_EQ(judge.verdict().has_value(), c.verdict.has_value())
            << c.what << ": " << judge.verdict().value_or("");
        if (c.verdict) {
            EXPECT_EQ(judge.verdict()->rfind(*c.verdict, 0), 0u)
                << c.what << ": " << *judge.verdict();
        }
    }
}

TEST(CutShort, AnEndMetRightAfterAJumpSaysNothingUntilDataIsReadAgain) {
    CutShort judge(0, 6, 30);
    judge.packet(6);
    judge.seeked();
    judge.ended();  // a jump past the end: nothing was read from there
    EXPECT_FALSE(judge.verdict());
    judge.seeked();
    judge.packet(0.5);
    judge.ended();  // the data read on to 6 s before
    EXPECT_FALSE(judge.verdict());

    CutShort cut(0, 6, 30);
    cut.packet(2);
    cut.seeked();
    cut.ended();
    EXPECT_FALSE(cut.verdict());
    cut.seeked();
    cut.packet(0.5);
    cut.ended();
    ASSERT_TRUE(cut.verdict());
    EXPECT_EQ(*cut.verdict(), "Its data ends at 2.0 s of its 6.0 s: the file is cut short");
}

// Reads a medium to its end, pictures and sound; what it said of its end.
std::optional<std::string> readToTheEnd(const std::string& path) {
    auto opened = MediaDecoder::open({ItemSource::Kind::file, path}, {});
    if (auto* failure = std::get_if<MediaDecoder::OpenError>(&opened)) {
        ADD_FAILURE() << path << ": " << failure->message;
        return std::nullopt;
    }
    auto& decoder = *std::get<std::unique_ptr<MediaDecoder>>(opened);
    for (;;) {
        const auto event = decoder.next();
        if (event == MediaDecoder::Event::end) {
            break;
        }
        if (event == MediaDecoder::Event::error) {
            ADD_FAILURE() << path << ": " << decoder.error();
            break;
        }
    }
    return decoder.endsShort();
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
        // Short by less than the leeway: not told.
        {truncatedCopy(testing::faststartMp4Clip6s(), "cut-at-95.mp4", 0.95), std::nullopt},
        // A transport stream's length is read from its own last packets: a cut one is shorter,
        // not short.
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
        {truncatedCopy(mp4Sound, "second-sound-cut-at-40.mp4", 0.4), cutAt("[12]", "6")},
        {truncatedCopy(movSounds, "two-sounds-cut-at-40.mov", 0.4), cutAt("[123]", "6")},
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

// The length a verdict says the file states, in seconds; NaN when it names none.
double toldLength(const std::string& verdict) {
    std::smatch told;
    return std::regex_search(verdict, told, std::regex("of its ([0-9]+\\.[0-9]) s"))
               ? std::stod(told[1])
               : NAN;
}

// A whole clip is never told to be cut short, whatever it carries beside the tracks played (a
// cover picture FFmpeg lends the whole file's length, longer sound or subtitles) and wherever
// its clock starts. A copy cut at 40 % is told wherever the file states how long the played
// tracks last, or failing that how long it lasts, and against that length; where it states
// neither (a transport stream, an MP3 without an Info header) nothing is told.
TEST(CutShort, EveryKindOfClipIsToldCutShortOnlyWhenItIs) {
    std::printf("%-48s %-6s %-5s %-8s %s\n", "clip", "whole", "cut", "expected",
                "cut copy's verdict");
    for (const testing::ClipKind& kind : testing::everyClipKind()) {
        const std::string whole = testing::clipOf(kind);
        const auto wholeSaid = readToTheEnd(whole);
        const auto cutSaid =
            readToTheEnd(testing::truncatedCopy(whole, "cut-at-40-" + kind.name(), 0.4));
        const bool expected = kind.statesPlayedLength();
        std::printf("%-48s %-6s %-5s %-8s %s\n", kind.name().c_str(), wholeSaid ? "TOLD" : "-",
                    cutSaid ? "told" : "-", expected ? "told" : "-", cutSaid.value_or("").c_str());
        EXPECT_FALSE(wholeSaid) << kind.name() << ": " << wholeSaid.value_or("");
        EXPECT_EQ(cutSaid.has_value(), expected)
            << "cut " << kind.name() << ": " << cutSaid.value_or("");
        if (cutSaid && expected) {
            EXPECT_NEAR(toldLength(*cutSaid), kind.statedLength(), 0.15)
                << "cut " << kind.name() << ": " << *cutSaid;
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
