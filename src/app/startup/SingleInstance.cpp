#include "app/startup/SingleInstance.h"

#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>

#include "base/Log.h"

namespace tolvane::app {

namespace {

constexpr int connectTimeoutMilliseconds = 1000;
constexpr int answerTimeoutMilliseconds = 3000;
// A request is one short line; anything longer is not from a copy of this program.
constexpr qint64 maximumRequestBytes = 64;
const QByteArray reopenRequest = "reopen\n";
// The later copy waits for this, so that it ends after the first has taken its request.
const QByteArray reopenAnswer = "ok\n";

QString socketFolder(const QString& folder) {
    if (!folder.isEmpty()) {
        return folder;
    }
    // $XDG_RUNTIME_DIR, or a private folder Qt makes for this user when the session has none.
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

}  // namespace

SingleInstance::SingleInstance(QString folder)
    : socketPath_(QDir(socketFolder(folder)).filePath(QString::fromLatin1(socketName))) {}

SingleInstance::~SingleInstance() = default;

SingleInstance::Outcome SingleInstance::claim(const std::function<void()>& beforeHandOver) {
    if (handOver(beforeHandOver)) {
        return Outcome::handedOver;
    }
    if (listen()) {
        return Outcome::primary;
    }
    // Another copy may have started listening between the two attempts.
    if (handOver(beforeHandOver)) {
        return Outcome::handedOver;
    }
    // Nobody accepts on the socket: it is left over from a copy that did not end cleanly.
    QLocalServer::removeServer(socketPath_);
    if (listen()) {
        return Outcome::primary;
    }
    base::trace("Could not guard against a second copy at " + socketPath_.toStdString());
    return Outcome::unguarded;
}

bool SingleInstance::handOver(const std::function<void()>& beforeHandOver) {
    QLocalSocket socket;
    socket.connectToServer(socketPath_);
    if (!socket.waitForConnected(connectTimeoutMilliseconds)) {
        return false;
    }
    if (beforeHandOver) {
        beforeHandOver();
    }
    // A copy that accepted the connection runs, even when it is too busy launching to answer
    // in time: it reads the request once its event loop turns, so this copy must end either way.
    socket.write(reopenRequest);
    if (!socket.waitForBytesWritten(answerTimeoutMilliseconds)) {
        return true;
    }
    while (socket.bytesAvailable() < reopenAnswer.size() &&
           socket.waitForReadyRead(answerTimeoutMilliseconds)) {
    }
    return true;
}

bool SingleInstance::listen() {
    auto server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(socketPath_)) {
        return false;
    }
    server_ = std::move(server);
    QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(),
                     [this] { acceptConnections(); });
    return true;
}

void SingleInstance::acceptConnections() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        auto request = std::make_shared<QByteArray>();
        QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket, request] {
            *request += socket->read(maximumRequestBytes - request->size());
            if (*request == reopenRequest) {
                socket->write(reopenAnswer);
                socket->disconnectFromServer();
                if (reopen_) {
                    reopen_();
                }
            } else if (request->endsWith('\n') || request->size() >= maximumRequestBytes) {
                socket->abort();
                socket->deleteLater();
            }
        });
    }
}

}  // namespace tolvane::app
