/*
 * Tests three shared widgets. The dark panel's appearance hooks must run in order, with no late
 * appear call. The hit-forwarding view must let clicks through to what is behind it, or hand them
 * to a set destination in that widget's coordinates. The shell menu must offer only the items that
 * have actions, with their shortcuts, on both a widget and a bare QWindow, and a right click must
 * open it.
 */
#include <gtest/gtest.h>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include "QtTestSupport.h"
#include "app/menu/ShellMenu.h"
#include "app/views/DarkViewController.h"
#include "app/views/HitForwardingView.h"

namespace tolvane::app {
namespace {

// Each override calls the base first and then records its hook, so hooks lists the calls in the
// order they happened.
class RecordingPanel : public DarkViewController {
  public:
    void viewWillAppear(bool animated) override {
        DarkViewController::viewWillAppear(animated);
        hooks.push_back("willAppear");
    }
    void viewDidAppear(bool animated) override {
        DarkViewController::viewDidAppear(animated);
        hooks.push_back("didAppear");
    }
    void viewWillDisappear(bool animated) override {
        DarkViewController::viewWillDisappear(animated);
        hooks.push_back("willDisappear");
    }
    std::vector<std::string> hooks;
};

TEST(DarkViewController, ShowingAndHidingRunTheHooksInOrder) {
    testing::testApplication();
    RecordingPanel panel;
    panel.show();
    // willAppear runs inside show() itself, while didAppear comes later from the event loop; that
    // is why the next line waits for it.
    EXPECT_EQ(panel.hooks, std::vector<std::string>{"willAppear"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.hooks.size() == 2; }));
    panel.hide();
    EXPECT_EQ(panel.hooks, (std::vector<std::string>{"willAppear", "didAppear", "willDisappear"}));
    // Shown and hidden again within one turn: it never appeared, so no late call.
    panel.show();
    panel.hide();
    QTest::qWait(50);
    // Five is the three earlier hooks plus willAppear and willDisappear from the quick show and
    // hide; no didAppear was added.
    EXPECT_EQ(panel.hooks.size(), 5u);
}

class ClickCounter : public QWidget {
  public:
    using QWidget::QWidget;
    int presses = 0;
    QPoint lastPosition;

  protected:
    void mousePressEvent(QMouseEvent* event) override {
        ++presses;
        // The position is local to this widget, which lets the test check how a forwarded click
        // was mapped.
        lastPosition = event->position().toPoint();
    }
};

TEST(HitForwardingView, PassesClicksThroughOrHandsThemToItsDestination) {
    testing::testApplication();
    QWidget window;
    window.resize(200, 200);
    auto* button = new QPushButton("Behind", &window);
    button->setGeometry(10, 10, 100, 40);
    auto* destination = new ClickCounter(&window);
    destination->setGeometry(150, 150, 40, 40);
    auto* view = new HitForwardingView(&window);
    view->setGeometry(0, 0, 140, 140);
    auto* child = new QWidget(view);
    // The child fills the whole view, so a click at (30,30) lands on the view's own content and
    // not on empty space.
    child->setGeometry(0, 0, 140, 140);
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // With no destination set, the click passes through the view and its child and reaches the
    // button behind them.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(30, 30));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(destination->presses, 0);

    view->setHitDestination(destination);
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(30, 30));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(destination->presses, 1);
    // The window point (30,30) minus the destination's origin (150,150) gives (-120,-120), even
    // though that point lies outside the destination.
    EXPECT_EQ(destination->lastPosition, QPoint(30 - 150, 30 - 150));
}

TEST(ShellMenu, OffersItsItemsWithTheUsualShortcuts) {
    testing::testApplication();
    std::vector<std::string> ran;
    // Each callback appends its own name, so the ran list records which shortcut fired and in what
    // order.
    ShellMenu menu({
        .openSettings = [&] { ran.push_back("settings"); },
        .openFile = [&] { ran.push_back("open"); },
        .showAbout = [&] { ran.push_back("about"); },
        .quit = [&] { ran.push_back("quit"); },
    });
    const std::vector<std::pair<QString, QKeySequence>> expected = {
        {"Settings\u2026", QKeySequence("Ctrl+,")},
        {"Open File\u2026", QKeySequence("Ctrl+O")},
        {"About Tolvane Player", QKeySequence("F1")},
        {"Quit Tolvane Player", QKeySequence("Ctrl+Q")},
    };
    ASSERT_EQ(menu.actions().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(menu.actions()[i]->text(), expected[i].first);
        EXPECT_EQ(menu.actions()[i]->shortcut(), expected[i].second);
    }
    // The menu holds one more action than actions() reports.
    EXPECT_EQ(menu.menu().actions().size(), 5);  // with the separator before Quit

    QWidget panel;
    // Attaching to a widget sets the actions context-menu policy, and the shortcuts work while
    // that widget is active.
    menu.attach(panel);
    EXPECT_EQ(panel.contextMenuPolicy(), Qt::ActionsContextMenu);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
    QTest::keyClick(&panel, Qt::Key_Comma, Qt::ControlModifier);
    QTest::keyClick(&panel, Qt::Key_F1);

    QWindow player;
    player.resize(100, 100);
    // The same menu is attached to a QWindow, which has no widget context-menu policy, and its
    // shortcuts must work there too.
    menu.attach(player);
    player.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&player));
    QTest::keyClick(&player, Qt::Key_O, Qt::ControlModifier);
    QTest::keyClick(&player, Qt::Key_Q, Qt::ControlModifier);
    // The four callbacks ran once each, in the order their keys were pressed across both targets.
    EXPECT_EQ(ran, (std::vector<std::string>{"settings", "about", "open", "quit"}));

    // A right click on a player shows the menu.
    EXPECT_FALSE(menu.menu().isVisible());
    QTest::mouseClick(&player, Qt::RightButton, {}, QPoint(20, 20));
    EXPECT_TRUE(menu.menu().isVisible());
    menu.menu().close();
}

// Only About and Quit are given actions, so the other two items are left out.
TEST(ShellMenu, LeavesOutItemsWithoutAnAction) {
    testing::testApplication();
    ShellMenuActions actions;
    actions.showAbout = [] {};
    actions.quit = [] {};
    ShellMenu menu(std::move(actions));
    ASSERT_EQ(menu.actions().size(), 2u);
    // The remaining items keep their relative order: About still comes before Quit.
    EXPECT_EQ(menu.actions()[0]->text(), "About Tolvane Player");
}

}  // namespace
}  // namespace tolvane::app
