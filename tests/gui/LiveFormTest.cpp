// The live meter from the main window: L and the context menu open it, L in it closes it, the
// main window keeps its design; with no sound server to reach it says so, shows no value and
// keeps answering; its time axis widens a step at a time. The values against a real sound
// server are the end-to-end test's (tests/e2e/LiveUnderXvfbAndPulse.sh).
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include "FormTestSupport.h"
#include "ScopedEnvironment.h"
#include "SettingsSandbox.h"
#include "ui/live/LiveFeed.h"
#include "ui/live/LiveWindow.h"

namespace {

class LiveForm : public testing::Test {
 protected:
  void SetUp() override {
    created_ = CreateForm();
    ASSERT_TRUE(created_.boxes.empty());
    form().Timer1->stop();
  }
  TForm1& form() { return *created_.form; }
  live::LiveWindow* window() { return form().LiveMeterWindow(); }

  void ShowActive(QWidget* widget) {
    widget->show();
    widget->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(widget));
    QApplication::setActiveWindow(widget);
  }

  // No server answers at this address, so the tests never reach the user's own.
  ScopedEnvironment noServer_{"PULSE_SERVER", QByteArray("unix:/nonexistent/vellacor-test")};
  SettingsSandbox settings_;
  CreatedForm created_;
};

TEST_F(LiveForm, LOpensItLClosesItAndTheMainWindowKeepsItsDesign) {
  EXPECT_EQ(window(), nullptr) << "nothing is made before it is asked for";
  ShowActive(&form());
  const QRect designed = form().geometry();
  QTest::keyClick(&form(), Qt::Key_L);
  ASSERT_NE(window(), nullptr);
  EXPECT_TRUE(window()->isVisible());
  EXPECT_TRUE(window()->isWindow());
  EXPECT_EQ(form().geometry(), designed);
  EXPECT_EQ(form().size(), QSize(394, 417));

  ShowActive(window());
  QTest::keyClick(window(), Qt::Key_L);
  EXPECT_FALSE(window()->isVisible()) << "L in the live meter closes it again";
  EXPECT_FALSE(window()->measurement().running()) << "closed, it lets the device go";
}

TEST_F(LiveForm, TheContextMenuOpensIt) {
  ShowActive(&form());
  QStringList labels;
  QTimer poll;
  poll.setInterval(5);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu == nullptr) return;
    for (QAction* action : menu->actions()) labels << action->text();
    menu->close();
  });
  poll.start();
  const QPoint at(5, 5);
  QContextMenuEvent event(QContextMenuEvent::Mouse, at, form().mapToGlobal(at));
  QApplication::sendEvent(&form(), &event);
  QTest::qWait(50);
  EXPECT_TRUE(labels.contains(QStringLiteral("Live meter"))) << labels.join(", ").toStdString();
  form().actLiveMeter->trigger();
  ASSERT_NE(window(), nullptr);
  EXPECT_TRUE(window()->isVisible());
}

TEST_F(LiveForm, WithoutASoundServerItSaysSoAndShowsNoValue) {
  ShowActive(&form());
  form().actLiveMeter->trigger();
  ASSERT_NE(window(), nullptr);
  live::LiveWindow& live = *window();
  // The source is opened on a thread of its own; the refreshes take the answer.
  for (int i = 0;
       i < 500 && !live.statusLabel()->text().contains(QStringLiteral("No sound server")); ++i) {
    QTest::qWait(10);
  }
  EXPECT_FALSE(live.measurement().running());
  EXPECT_TRUE(live.statusLabel()->text().contains(QStringLiteral("No sound server")))
      << live.statusLabel()->text().toStdString();
  for (const auto value : {live::LiveWindow::Value::Momentary, live::LiveWindow::Value::Integrated,
                           live::LiveWindow::Value::MaxTruePeak}) {
    EXPECT_EQ(live.valueLabel(value)->text(), QStringLiteral("\u2013"));
  }
  EXPECT_FALSE(live.pauseButton()->isEnabled());
  EXPECT_FALSE(live.resetButton()->isEnabled());
  EXPECT_FALSE(live.saveCsvButton()->isEnabled());
  EXPECT_EQ(live.sourceChooser()->itemText(0), QStringLiteral("Default input"));
  // A second later it tries again, and the window goes on answering.
  QTest::qWait(1500);
  EXPECT_TRUE(live.statusLabel()->text().contains(QStringLiteral("No sound server")) ||
              live.statusLabel()->text().contains(QStringLiteral("Opening")))
      << live.statusLabel()->text().toStdString();
  live.close();
}

TEST(LiveAxis, WidensAStepAtATime) {
  struct Case {
    double measured;
    double axis;
  };
  for (const Case& c : {Case{0.0, 30.0}, Case{29.9, 30.0}, Case{30.0, 30.0}, Case{30.1, 60.0},
                        Case{61.0, 120.0}, Case{599.0, 600.0}, Case{3601.0, 7200.0},
                        Case{86400.0, 86400.0}, Case{86401.0, 172800.0}}) {
    EXPECT_EQ(live::axisSeconds(c.measured), c.axis) << c.measured;
  }
}

TEST(LiveAxis, ASpanShownHoldsUntilFilledThenEndsAtTheLatestSound) {
  struct Case {
    double measured;
    double span;
    double axis;
  };
  for (const Case& c :
       {Case{0.0, 60.0, 60.0}, Case{59.9, 60.0, 60.0}, Case{60.0, 60.0, 60.0},
        Case{60.1, 60.0, 60.1}, Case{3725.3, 300.0, 3725.3},
        Case{61.0, 0.0, 120.0}}) {  // a span of none shows the whole, widened a step at a time
    EXPECT_EQ(live::axisSeconds(c.measured, c.span), c.axis) << c.measured << " " << c.span;
  }
}

}  // namespace
