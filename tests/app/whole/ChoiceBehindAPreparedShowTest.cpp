// The whole program in this process, started twice on the same home: a file chosen from the
// panel and a controller's state after it, both while a large show the controller sent before
// them is still being prepared. The output ends on the state, over the file, as it would had
// the show come up at once, and the program started again resumes what the output showed,
// whether it was quit once the show was up or while it was still being prepared.
#include <gtest/gtest.h>
#include <httplib.h>

#include <QFile>
#include <QTest>
#include <QUrl>

#include "WholeProgram.h"
#include "app/browser/MediaExplorerViewController.h"
#include "base/coding/Json.h"
#include "model/Composition.h"
#include "output/manager/PlaybackManager.h"
#include "wire/LargeShow.h"
#include "wire/Message.h"
#include "wire/MessageValue.h"

namespace tolvane::app {
namespace {

using testing::pictureOf;
using testing::waitMilliseconds;
using testing::WholeProgram;

// Large enough that its preparation outlasts the few steps taken on the main thread while it
// runs, even on a fast machine; the steps check that it did.
constexpr int kPreparedSlides = 60000;
// The controller's later show: a few slides, opened at its last, with the sound off.
constexpr int kLaterSlides = 3;

class ChoiceBehindAPreparedShow : public WholeProgram {
  protected:
    // A controller's state for the output, through the program's HTTP port; answered once
    // read, before the main thread takes it.
    void sendState(const state::GScreenState& state) const {
        // Plain JSON, as a controller writes a show: the wire's own encoder would compress
        // one this large.
        const std::string body =
            base::coding::writeJson(
                wire::payloadValue(wire::Message::stateUpdate({{"Mac", state}})))
                .value();
        httplib::Client client("127.0.0.1", settings.httpPort);
        client.set_read_timeout(std::chrono::seconds(120));
        const auto reply = client.Post("/Gquorlin/state-update", body, "application/json");
        ASSERT_TRUE(reply);
        ASSERT_EQ(reply->status, 200) << reply->body;
    }

    static bool showsTheLaterState() {
        return !manager().isPreparingShow() &&
               manager().composition()->slides().size() == kLaterSlides &&
               manager().currentSlideNumber() == kLaterSlides && manager().mute();
    }

    // The first run: the large show, the file, the later state; then the program quits,
    // `once` the show is up or while it is still being prepared.
    enum class Quit { whilePrepared, onceUp };
    void chooseAndSendBehindTheShow(Quit once) {
        const QString file = home.filePath("poster.png");
        {
            QFile out(file);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(pictureOf(Qt::red));
        }
        state::GScreenState later = wire::testing::blankShow(kLaterSlides);
        later.mute = true;

        const int status = runProgram([&] {
            ASSERT_NO_FATAL_FAILURE(sendState(wire::testing::blankShow(kPreparedSlides)));
            ASSERT_TRUE(
                QTest::qWaitFor([] { return manager().isPreparingShow(); }, waitMilliseconds))
                << "the large show was never prepared";

            pressOnPlayer(Qt::Key_O, Qt::ControlModifier);
            auto* browser = shown<MediaExplorerViewController>();
            ASSERT_NE(browser, nullptr);
            browser->openURLString(QUrl::fromLocalFile(file).toString());
            ASSERT_TRUE(manager().isPreparingShow()) << "the show was up before the file came";

            ASSERT_NO_FATAL_FAILURE(sendState(later));
            // The panel's read-back counts the waiting state as soon as the output has it.
            ASSERT_TRUE(QTest::qWaitFor(
                [] { return manager().handSettings().mute || !manager().isPreparingShow(); },
                waitMilliseconds));
            ASSERT_TRUE(manager().isPreparingShow()) << "the show was up before the state came";

            if (once == Quit::onceUp) {
                EXPECT_TRUE(QTest::qWaitFor(showsTheLaterState, waitMilliseconds))
                    << describeShow();
            }
        });
        ASSERT_EQ(status, 0);

        // Started again, the output counts down and resumes what it showed: the later state,
        // not the file chosen before it.
        const int resumed = runProgram([&] {
            EXPECT_TRUE(QTest::qWaitFor(showsTheLaterState, 2 * waitMilliseconds))
                << describeShow();
        });
        EXPECT_EQ(resumed, 0);
    }
};

TEST_F(ChoiceBehindAPreparedShow, AFileThenAStateResumeAsShownWhenQuitOnceTheShowIsUp) {
    chooseAndSendBehindTheShow(Quit::onceUp);
}

TEST_F(ChoiceBehindAPreparedShow, AFileThenAStateResumeAsAskedWhenQuitWhileTheShowIsPrepared) {
    chooseAndSendBehindTheShow(Quit::whilePrepared);
}

}  // namespace
}  // namespace tolvane::app
