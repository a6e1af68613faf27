#include <gtest/gtest.h>
#include <QDesktopServices>
#include <QTemporaryDir>

#include "QtTestSupport.h"
#include "app/startup/Website.h"
#include "base/UserDefaults.h"

namespace tolvane::app {
namespace {

// Takes the place of the desktop's browser and mail program.
class DesktopStandIn : public QObject {
    Q_OBJECT
  public:
    std::vector<std::string>* events = nullptr;
    Q_INVOKABLE void open(const QUrl& url) {
        events->push_back("open " + url.toString().toStdString());
    }
};

TEST(OpenURL, HidesThePlayersFirstOnlyInWindowedMode) {
    QTemporaryDir config;
    // Set before the application exists, so the standard defaults written below land in the
    // temporary folder.
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    testing::testApplication();
    std::vector<std::string> events;
    DesktopStandIn desktop;
    desktop.events = &events;
    for (const char* scheme : {"https", "mailto"}) {
        QDesktopServices::setUrlHandler(scheme, &desktop, "open");
    }
    setApplicationHider([&] { events.push_back("hide"); });

    openURL(websiteURL());
    base::UserDefaults::standard().set("WindowedPlayerMode", true);
    openURL(feedbackURL());
    EXPECT_EQ(events, (std::vector<std::string>{"open https://tolvane.example/", "hide",
                                                "open mailto:feedback@tolvane.example"}));
    // Cleared so that no later test calls a hider that refers to this stack's list.
    setApplicationHider({});
}

}  // namespace
}  // namespace tolvane::app

#include "OpenURLTest.moc"
