/*
 * Checks the text formatters behind the diagnostic overlay and the controller notice.
 * diagnosticText takes an optional switch record and a DiagnosticInputs snapshot. For each switch
 * that is on, it adds one group of lines, in a fixed order joined by newlines. only() builds a
 * record with a single switch set, so each group can be checked alone. timeCode formats a time
 * given in seconds, and controllerNotice decides what the notice area of an output shows.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "output/overlay/ControllerNotice.h"
#include "output/overlay/DiagnosticText.h"
#include "output/overlay/TimeCode.h"

namespace tolvane::output {
namespace {

using state::PlaybackDiagnosticOverlay;

// The magnitude is shown as hours, minutes, seconds and milliseconds: 3725.5 s is 1 h 2 min 5.5 s,
// and -1.25 loses its sign. Hours grow past two digits, so 360000.25 s gives 100 hours. NaN, the
// infinities and times too large for a 64-bit millisecond count give "*".
TEST(TimeCode, FormatsTheMagnitudeOrAStarForUnusableTimes) {
    struct Case {
        double seconds;
        const char* text;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {0, "00:00:00.000"},
        {3725.5, "01:02:05.500"},
        {-1.25, "00:00:01.250"},
        {59.5, "00:00:59.500"},
        {360000.25, "100:00:00.250"},
        {std::nan(""), "*"},
        {inf, "*"},
        {-inf, "*"},
        {1e16, "*"},  // 1e19 milliseconds: beyond a 64-bit count
    };
    for (const Case& c : cases) {
        EXPECT_EQ(timeCode(c.seconds), c.text) << c.seconds;
    }
}

// The member pointer picks the one switch to set; every other field keeps its default.
PlaybackDiagnosticOverlay only(std::optional<bool> PlaybackDiagnosticOverlay::*field) {
    PlaybackDiagnosticOverlay switches;
    switches.*field = true;
    return switches;
}

// With no record the text is empty whatever the inputs hold.
TEST(DiagnosticText, NoRecordOrEverySwitchOffGivesNoText) {
    DiagnosticInputs inputs;
    inputs.playbackState = "playing";
    EXPECT_EQ(diagnosticText(std::nullopt, inputs), "");
    // A controller's record with every switch off wins over the user's, leaving nothing.
    PlaybackDiagnosticOverlay off{false, false, false, false, false, false, false};
    EXPECT_EQ(diagnosticText(off, inputs), "");
    // The layout boxes have no text of their own.
    EXPECT_EQ(diagnosticText(only(&PlaybackDiagnosticOverlay::layoutBoxes), inputs), "");
}

// Bit 0 of the history is the newest refresh. Across all 64 bits, a set bit prints "-" and a clear
// bit prints a space. The number in brackets counts the clear bits: 0b1011 has three set bits, so
// 64 - 3 = 61.
TEST(DiagnosticText, VSyncLineShowsTheHistoryNewestFirstAndTheMisses) {
    DiagnosticInputs inputs;
    inputs.vsyncHistory = 0b1011;  // newest three: new, new, none, new; the rest none
    const std::string expected = "• V-Sync Refresh: -- -" + std::string(60, ' ') + " (61)";
    EXPECT_EQ(diagnosticText(only(&PlaybackDiagnosticOverlay::vsyncRefresh), inputs), expected);

    inputs.vsyncHistory = ~std::uint64_t{0};
    // A nonzero count of delayed output frames is appended as " D:n".
    inputs.delayedOutputFrames = 3;
    EXPECT_EQ(diagnosticText(only(&PlaybackDiagnosticOverlay::vsyncRefresh), inputs),
              "• V-Sync Refresh: " + std::string(64, '-') + " (0) D:3");
}

// The word is the playback state, unless the source is paused (which beats frozen) or frozen. Then
// comes "[MUTE]", then either the waiting reason or the preroll status, where a failed preroll
// hides "[prerolled]".
TEST(DiagnosticText, StateLineTakesTheStrongestWordAndItsSuffixes) {
    struct Case {
        const char* name;
        void (*set)(DiagnosticInputs&);
        const char* line;
    };
    const Case cases[] = {
        {"plain", [](DiagnosticInputs&) {}, "• State: stalled"},
        {"paused wins", [](DiagnosticInputs& i) { i.paused = i.frozen = true; }, "• State: paused"},
        {"frozen", [](DiagnosticInputs& i) { i.frozen = true; }, "• State: frozen"},
        {"muted and prerolled", [](DiagnosticInputs& i) { i.muted = i.baseIsPrerolled = true; },
         "• State: stalled [MUTE] [prerolled]"},
        {"failure before prerolled",
         [](DiagnosticInputs& i) { i.basePrerollFailed = i.baseIsPrerolled = true; },
         "• State: stalled [preroll failed]"},
        {"waiting reason instead of preroll",
         [](DiagnosticInputs& i) {
             i.waitingReason = "waiting for media";
             i.basePrerollFailed = true;
         },
         "• State: stalled waiting for media"},
    };
    for (const Case& c : cases) {
        DiagnosticInputs inputs;
        inputs.playbackState = "stalled";
        c.set(inputs);
        EXPECT_EQ(diagnosticText(only(&PlaybackDiagnosticOverlay::playbackState), inputs), c.line)
            << c.name;
    }
}

// Each source line has a marker from the sign of its first value (1 ▶, -1 ◀, 0 ■), its time or a
// dotted placeholder, the identifier and the quoted name, and the base description. The identifier
// and name are each cut to 15 characters, counted as characters rather than bytes, so "Ünïcödé
// name th" keeps whole letters. The clock line closes the group.
TEST(DiagnosticText, TimeCodeLinesShowEverySourceThenTheClock) {
    DiagnosticInputs inputs;
    inputs.sources = {
        {1, 3725.5, "overlay-identifier-long", "Lower third title", "<FrameSourceImage: 0x1>"},
        {-1, 1.25, "b", "Ünïcödé name that is long", "<FrameSourceAVQueue: 0x2>"},
        {0, std::nullopt, "", std::nullopt, ""},
    };
    // Without a media clock, the clock line shows the host time twice: 100 s is 00:01:40.000.
    inputs.hostTime = 100;
    const std::string expectedSources =
        "▶ 01:02:05.500 overlay-identif \"Lower third tit\" <FrameSourceImage: 0x1>\n"
        "◀ 00:00:01.250 b \"Ünïcödé name th\" <FrameSourceAVQueue: 0x2>\n"
        "■ ·· ·· ·· ···  \"\" \n";
    EXPECT_EQ(diagnosticText(only(&PlaybackDiagnosticOverlay::timeCode), inputs),
              expectedSources + "┉ 00:01:40.000 [00:01:40.000]");

    playback::MediaClock clock;
    // With a clock, the first time is the host time plus targetDiff: 100 - 2.5 = 97.5 s. The
    // bracket shows the offset's sign and size. Δ is targetDiff minus initialTargetDiff, -2.5 -
    // (-2.0) = -0.5, printed with three decimals.
    clock.targetDiff = -2.5;
    clock.initialTargetDiff = -2.0;
    inputs.mediaClock = clock;
    EXPECT_EQ(diagnosticText(only(&PlaybackDiagnosticOverlay::timeCode), inputs),
              expectedSources + "┉ 00:01:37.500 [00:01:40.000 - 00:00:02.500] Δ-0.500");
    // 100 + 0.25 = 100.25 s, and Δ = 0.25 - 0 is printed with a plus sign.
    clock.targetDiff = 0.25;
    clock.initialTargetDiff = 0;
    inputs.mediaClock = clock;
    EXPECT_EQ(diagnosticText(only(&PlaybackDiagnosticOverlay::timeCode), inputs),
              expectedSources + "┉ 00:01:40.250 [00:01:40.000 + 00:00:00.250] Δ+0.250");
}

// With no sources, the time-code group is just the clock line. An unset next slide still prints an
// empty identifier and empty quotes, and the text ends without a trailing newline.
TEST(DiagnosticText, EveryGroupInItsOrder) {
    PlaybackDiagnosticOverlay all{true, true, true, true, true, true, true};
    DiagnosticInputs inputs;
    inputs.playbackState = "playing";
    inputs.hostTime = 1;
    inputs.currentTrack = "/id";
    inputs.currentSlide = {"slide-1", "Opening"};
    inputs.vsyncHistory = ~std::uint64_t{0};
    EXPECT_EQ(diagnosticText(all, inputs),
              "• State: playing\n"
              "┉ 00:00:01.000 [00:00:01.000]\n"
              "• Current Track: /id\n"
              "• Current Slide: slide-1 \"Opening\"\n"
              "• Next in Queue:  \"\"\n"
              "• V-Sync Refresh: " +
                  std::string(64, '-') + " (0)");
}

// The links map a computer's name to the names of the controller and output holding it. Only the
// output named exactly "Mac" gets those names.
TEST(ControllerNotice, ShownForEveryOutputWhileAnyIsHeld) {
    const ControllerLinks links{{"Mac", {"Stage Controller", "Left Wall"}}};
    EXPECT_EQ(controllerNotice(true, links, "Mac"),
              (ControllerNotice{true, "Stage Controller", "Left Wall"}));
    // The second output is not held itself but still shows the notice, without names.
    EXPECT_EQ(controllerNotice(true, links, "Mac#2"), (ControllerNotice{true, "", ""}));
    // Without subscribers, or without any link, the options hint shows instead.
    EXPECT_EQ(controllerNotice(false, links, "Mac"), ControllerNotice{});
    EXPECT_EQ(controllerNotice(true, {}, "Mac"), ControllerNotice{});
}

}  // namespace
}  // namespace tolvane::output
