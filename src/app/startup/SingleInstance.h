#pragma once

#include <QLocalServer>
#include <QString>

#include <functional>
#include <memory>

namespace tolvane::app {

// Keeps one running copy per user session. The first copy listens on a local socket in the
// user's runtime folder; a later copy that reaches it hands over a reopen request and should
// then end. Main thread only.
class SingleInstance {
  public:
    enum class Outcome {
        primary,     // this copy runs; later copies reach it
        handedOver,  // another copy runs and took the reopen request; end this one
        unguarded,   // neither listening nor reaching another copy worked; run anyway
    };

    // The socket in `folder`; an empty folder means the user's runtime folder.
    explicit SingleInstance(QString folder = {});
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    static constexpr const char* socketName = "tolvane-player.instance";

    const QString& socketPath() const { return socketPath_; }

    // Blocks for at most a few seconds while another copy answers, and for as long as
    // `beforeHandOver` runs: it is called once another copy has taken the connection and
    // before the reopen request goes to it.
    Outcome claim(const std::function<void()>& beforeHandOver = {});

    // Runs on the main thread each time a later copy hands over its reopen request.
    void setReopenHandler(std::function<void()> handler) { reopen_ = std::move(handler); }

  private:
    bool handOver(const std::function<void()>& beforeHandOver);
    bool listen();
    void acceptConnections();

    QString socketPath_;
    std::unique_ptr<QLocalServer> server_;
    std::function<void()> reopen_;
};

}  // namespace tolvane::app
