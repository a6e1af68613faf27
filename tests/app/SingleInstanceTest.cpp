/*
 * Tests SingleInstance claims on a socket in a temporary folder. The first claim returns primary
 * and serves the socket, calling the reopen handler for each valid request. A later claim
 * connects, sends its reopen request and returns handedOver. The tests cover counted reopens,
 * malformed requests that are dropped, a leftover socket file with no owner, and a primary copy
 * that listens but does not answer.
 */
#include "app/startup/SingleInstance.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>

#include "QtTestSupport.h"

namespace tolvane::app {
namespace {

using Outcome = SingleInstance::Outcome;

// A later copy claims from a thread of its own, since its claim waits for the first copy's
// answer, which this thread's event loop gives.
Outcome claimFromAnotherThread(const QString& folder) {
    // done is atomic because the worker thread sets it while the main thread polls it; qWaitFor
    // keeps the main event loop turning, so the first copy can answer.
    std::atomic<bool> done = false;
    Outcome outcome = Outcome::unguarded;
    std::thread later([&] {
        SingleInstance instance(folder);
        outcome = instance.claim();
        done = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 15'000));
    later.join();
    return outcome;
}

class SingleInstanceClaim : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::testApplication();
        ASSERT_TRUE(folder.isValid());
    }
    QTemporaryDir folder;
};

TEST_F(SingleInstanceClaim, LaterCopiesHandTheirReopenToTheFirst) {
    SingleInstance first(folder.path());
    int reopens = 0;
    first.setReopenHandler([&] { ++reopens; });
    ASSERT_EQ(first.claim(), Outcome::primary);

    // Each later copy hands over one request, so two claims should produce two reopens. The
    // reopens arrive asynchronously, which is why the test waits for them.
    EXPECT_EQ(claimFromAnotherThread(folder.path()), Outcome::handedOver);
    EXPECT_EQ(claimFromAnotherThread(folder.path()), Outcome::handedOver);
    EXPECT_TRUE(QTest::qWaitFor([&] { return reopens == 2; }));
}

TEST_F(SingleInstanceClaim, StrangersOnTheSocketAreDroppedWithoutAReopen) {
    SingleInstance first(folder.path());
    int reopens = 0;
    first.setReopenHandler([&] { ++reopens; });
    ASSERT_EQ(first.claim(), Outcome::primary);

    // The three requests are an unknown command, 4096 bytes with no newline, and "reopen" with a
    // NUL byte before the newline. The first copy closes the connection for each one.
    for (const QByteArray& request :
         {QByteArray("quit\n"), QByteArray(4096, 'r'), QByteArray("reopen", 6) + '\0' + "\n"}) {
        QLocalSocket stranger;
        stranger.connectToServer(first.socketPath());
        ASSERT_TRUE(stranger.waitForConnected(1000));
        stranger.write(request);
        stranger.flush();
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return stranger.state() == QLocalSocket::UnconnectedState; }));
    }
    EXPECT_EQ(reopens, 0);
    // After the dropped strangers, a real later copy is still handed over and counted once.
    EXPECT_EQ(claimFromAnotherThread(folder.path()), Outcome::handedOver);
    EXPECT_TRUE(QTest::qWaitFor([&] { return reopens == 1; }));
}

TEST_F(SingleInstanceClaim, ASocketLeftByACopyThatDiedDoesNotStopTheNextLaunch) {
    // A bound socket whose owner is gone: connecting is refused, the file stays.
    const QString path = SingleInstance(folder.path()).socketPath();
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.toLocal8Bit().constData(), sizeof address.sun_path - 1);
    // The socket is bound but never listened on and then closed, which leaves a socket file that
    // refuses connections.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);

    SingleInstance next(folder.path());
    // The leftover file does not stop this claim from becoming primary, and a later claim is then
    // handed over to it.
    EXPECT_EQ(next.claim(), Outcome::primary);
    EXPECT_EQ(claimFromAnotherThread(folder.path()), Outcome::handedOver);
}

TEST_F(SingleInstanceClaim, ACopyTooBusyToAnswerIsStillTheRunningOne) {
    // Listening, but its event loop does not turn while the later copy waits.
    QLocalServer busy;
    ASSERT_TRUE(busy.listen(SingleInstance(folder.path()).socketPath()));
    Outcome outcome = Outcome::primary;
    // The claim finishes and is joined while this thread's event loop never turns, so the busy
    // server never answers, yet the outcome is still handedOver.
    std::thread later([&] { outcome = SingleInstance(folder.path()).claim(); });
    later.join();
    EXPECT_EQ(outcome, Outcome::handedOver);
    EXPECT_TRUE(busy.isListening());
    // Its request waits for it.
    ASSERT_TRUE(busy.waitForNewConnection(1000));
    QLocalSocket* connection = busy.nextPendingConnection();
    ASSERT_TRUE(connection->bytesAvailable() > 0 || connection->waitForReadyRead(1000));
    // The later copy's request stays queued until the busy server gets around to reading it.
    EXPECT_EQ(connection->readAll(), "reopen\n");
}

}  // namespace
}  // namespace tolvane::app
