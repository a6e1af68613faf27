/*
 * Checks the logging layer: Topic names and streaming, describe() turning assorted values into
 * text, logError and errorLogger writing lines of the form "*** ERROR .topic: items", trace
 * writing plain lines to a channel of its own, escaping of control characters, whole lines under
 * concurrency, and the system sink on standard error. ScopedLogCapture collects the lines in every
 * test but the last, which takes standard error through googletest's capture. Items follow the
 * topic joined by single spaces.
 */
#include "base/Log.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <thread>

namespace tolvane::base {
namespace {

// Has a description() member, so describe() is expected to take its text from it.
struct WithDescription {
    std::string description() const { return "described"; }
};
// Has no description() member, only the operator<< below, so describe() is expected to stream it:
// Streamed{7} gives "S7".
struct Streamed {
    int value;
};
std::ostream& operator<<(std::ostream& out, const Streamed& s) {
    return out << "S" << s.value;
}

TEST(Topic, CasesInOrderWithTheirNames) {
    const char* expected[] = {"gquorlinSend",
                              "gquorlinReceive",
                              "gquorlinReceiveData",
                              "gquorlinAddSub",
                              "gquorlinExpSub",
                              "playerServer",
                              "playerManagerRefresh",
                              "playerPersistance",
                              "preparePlayerState",
                              "pushPlayerState",
                              "nextPlayerState",
                              "nextBroadcastState",
                              "ephemeralState",
                              "mediaContainer",
                              "dataTaskRequest",
                              "dataTaskResponse",
                              "dataTaskRawResponse",
                              "fileTransfer",
                              "pasteboard",
                              "documentIO",
                              "thumbnailGeneration",
                              "displayLink",
                              "playback"};
    // The list must hold one name for every Topic below topicCount, so a Topic added without a
    // matching entry here fails this assertion.
    ASSERT_EQ(std::size(expected), static_cast<std::size_t>(topicCount));
    for (int i = 0; i < topicCount; ++i) {
        // Each Topic is made by casting its index, so the cases must run from zero without gaps,
        // in this order.
        EXPECT_EQ(topicName(static_cast<Topic>(i)), expected[i]);
    }
    std::ostringstream out;
    out << Topic::fileTransfer;
    EXPECT_EQ(out.str(), "fileTransfer");
}

TEST(Describe, ItemsTurnIntoTheirPlainText) {
    std::string s = "str";
    EXPECT_EQ(describe("text"), "text");
    EXPECT_EQ(describe(s), "str");
    EXPECT_EQ(describe(std::string_view("view")), "view");
    EXPECT_EQ(describe(3), "3");
    EXPECT_EQ(describe(-42L), "-42");
    EXPECT_EQ(describe(18446744073709551615ULL), "18446744073709551615");
    // Floating values keep at least one fractional digit, so 2.0 gives "2.0", not "2"; 0.1f gives
    // "0.1" rather than the float's longer decimal expansion.
    EXPECT_EQ(describe(0.5), "0.5");
    EXPECT_EQ(describe(2.0), "2.0");
    EXPECT_EQ(describe(0.1f), "0.1");
    EXPECT_EQ(describe(true), "true");
    EXPECT_EQ(describe('x'), "x");
    EXPECT_EQ(describe(WithDescription{}), "described");
    EXPECT_EQ(describe(Streamed{7}), "S7");
    // Exceptions give their what() text; error codes give their message text.
    EXPECT_EQ(describe(std::runtime_error("broken")), "broken");
    EXPECT_EQ(describe(Topic::playback), "playback");
    EXPECT_EQ(describe(std::filesystem::path("/tmp/a b")), "/tmp/a b");
    EXPECT_EQ(describe(std::make_error_code(std::errc::no_such_file_or_directory)),
              "No such file or directory");
}

TEST(LogError, WritesOneLinePerCallWithTopicAndItems) {
    ScopedLogCapture capture;
    logError(Topic::mediaContainer, "a", 3);
    // With no items the line still ends in ": " with nothing after it.
    logError(Topic::playerPersistance);
    logError(Topic::playback,
             "Cannot go to a slide that does not belong to the played composition");
    // The logger keeps the topic, so each call passes only the items: the string and 2.5 join as
    // "clip.mov 2.5".
    auto logger = errorLogger(Topic::fileTransfer);
    logger("load failed", std::string("clip.mov"), 2.5);
    EXPECT_EQ(logger.topic(), Topic::fileTransfer);

    EXPECT_EQ(capture.errors(),
              (std::vector<std::string>{
                  "*** ERROR .mediaContainer: a 3", "*** ERROR .playerPersistance: ",
                  "*** ERROR .playback: Cannot go to a slide that does not belong to the played "
                  "composition",
                  "*** ERROR .fileTransfer: load failed clip.mov 2.5"}));
    // Error lines never reach the trace channel.
    EXPECT_TRUE(capture.traces().empty());
}

TEST(LogError, PeerTextCannotForgeLinesOrFormats) {
    ScopedLogCapture capture;
    logError(Topic::gquorlinReceive, "name\n*** ERROR .fake: x", "%s%n", std::string("a\0b", 3),
             "\x1b[2J\t\x7f");
    // The newline becomes the two characters \n, the NUL and other control bytes become \xNN and
    // the tab \t, so one call stays one line; "%s%n" is printed as it stands, not read as a
    // format.
    EXPECT_EQ(capture.errors(),
              (std::vector<std::string>{
                  "*** ERROR .gquorlinReceive: name\\n*** ERROR .fake: x %s%n a\\x00b "
                  "\\x1b[2J\\t\\x7f"}));
}

TEST(Trace, PlainLinesGoToTheTraceChannel) {
    ScopedLogCapture capture;
    trace("persistence reading from: /tmp/x");
    // Trace lines carry neither the "*** ERROR" prefix nor a topic.
    EXPECT_EQ(capture.traces(), std::vector<std::string>{"persistence reading from: /tmp/x"});
    EXPECT_TRUE(capture.errors().empty());
}

TEST(LogError, ConcurrentWritersKeepLinesWhole) {
    ScopedLogCapture capture;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 100; ++i) {
                logError(Topic::gquorlinSend, "thread", t, "item", i);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    auto lines = capture.errors();
    // Four threads by 100 calls: every call must give exactly one captured line.
    ASSERT_EQ(lines.size(), 400u);
    for (const auto& line : lines) {
        // rfind from position 0 tests the prefix only; output from two threads mixed inside a line
        // would break the prefix of some line.
        EXPECT_EQ(line.rfind("*** ERROR .gquorlinSend: thread ", 0), 0u) << line;
    }
}

// The real sink writes to standard error (and syslog); the line must arrive unchanged.
TEST(LogError, SystemSinkWritesTheLineToStandardError) {
    ::testing::internal::CaptureStderr();
    // "100%" would be misread if the line were used as a printf format, and the output must end in
    // exactly one newline.
    logError(Topic::playback, "100%", "done");
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "*** ERROR .playback: 100% done\n");
}

}  // namespace
}  // namespace tolvane::base
