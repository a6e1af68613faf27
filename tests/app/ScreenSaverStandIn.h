#pragma once

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QString>

#include <cstdint>
#include <vector>

namespace tolvane::app::testing {

// Answers Inhibit and UnInhibit as a desktop's screen saver would, on a private bus, and keeps
// what it was asked. Served by this process's event loop.
class ScreenSaverStandIn : public QDBusVirtualObject {
  public:
    struct Call {
        QString member;
        std::uint32_t cookie = 0;  // handed out by Inhibit, or passed to UnInhibit
    };

    explicit ScreenSaverStandIn(const std::string& busAddress);
    ~ScreenSaverStandIn() override;

    bool ready() const { return ready_; }
    const std::vector<Call>& calls() const { return calls_; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;
    QString introspect(const QString& path) const override;

  private:
    QDBusConnection bus_;
    bool ready_ = false;
    std::uint32_t nextCookie_ = 41;
    std::vector<Call> calls_;
};

}  // namespace tolvane::app::testing
