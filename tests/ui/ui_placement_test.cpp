// The window's place and size round trip where a window manager frames the
// window (tests/ui/with_window_manager.sh runs this under xvfb-run with
// openbox): the stored outer geometry comes back as it was, launch after
// launch, and a window closed maximised comes back at its normal geometry.
#include <QScreen>
#include <QtTest>

#include "support/wait_for.h"
#include "ui_fixture.h"

namespace corvane {

using testing::kWaitLimitMs;
using testing::TempProfile;
using testing::TestWindow;

namespace {

bool Framed(const QWidget& window) {
  return window.frameGeometry().size() != window.size();
}

QRect Stored(const TempProfile& profile) {
  return QRect(profile.Get("Config/x").toInt(), profile.Get("Config/y").toInt(),
               profile.Get("Config/cx").toInt(), profile.Get("Config/cy").toInt());
}

}  // namespace

class UiPlacementTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void init() { profile_ = std::make_unique<TempProfile>(); }
  void cleanup() { profile_.reset(); }

  void sameOuterGeometryEveryLaunch_data();
  void sameOuterGeometryEveryLaunch();
  void closedMaximisedOpensAtItsNormalGeometry();

 private:
  std::unique_ptr<TempProfile> profile_;
};

void UiPlacementTest::initTestCase() {
  if (QGuiApplication::platformName() != "xcb")
    QSKIP("needs an X display with a window manager; tests/ui/with_window_manager.sh gives one");
  QWidget probe;
  probe.show();
  if (!QTest::qWaitFor([&] { return Framed(probe); }, kWaitLimitMs))
    QSKIP("no window manager frames the windows on this X display");
}

void UiPlacementTest::sameOuterGeometryEveryLaunch_data() {
  QTest::addColumn<QRect>("stored");  // a null rectangle: nothing stored (first run)
  QTest::newRow("first run") << QRect();
  QTest::newRow("stored 100,80 640x480") << QRect(100, 80, 640, 480);
}

void UiPlacementTest::sameOuterGeometryEveryLaunch() {
  QFETCH(QRect, stored);
  if (!stored.isNull()) {
    profile_->Set("Config/x", stored.x());
    profile_->Set("Config/y", stored.y());
    profile_->Set("Config/cx", stored.width());
    profile_->Set("Config/cy", stored.height());
  }
  for (int launch = 1; launch <= 3; ++launch) {
    TestWindow window;
    MainWindow& dialog = *window.dialog;
    dialog.show();
    QVERIFY(QTest::qWaitFor([&] { return Framed(dialog); }, kWaitLimitMs));
    if (!stored.isNull()) QTRY_COMPARE_WITH_TIMEOUT(dialog.frameGeometry(), stored, kWaitLimitMs);
    QTest::qWait(200);  // watched for a while (not waited for): nothing moves or grows afterwards
    if (!stored.isNull()) QCOMPARE(dialog.frameGeometry(), stored);
    const QRect outer = dialog.frameGeometry();
    dialog.accept();
    QCOMPARE(Stored(*profile_), outer);
    stored = outer;
  }
}

void UiPlacementTest::closedMaximisedOpensAtItsNormalGeometry() {
  const QRect normal(100, 80, 640, 480);
  profile_->Set("Config/x", normal.x());
  profile_->Set("Config/y", normal.y());
  profile_->Set("Config/cx", normal.width());
  profile_->Set("Config/cy", normal.height());
  {
    TestWindow window;
    MainWindow& dialog = *window.dialog;
    dialog.show();
    // Framed first: a window the window manager has not taken over yet may be
    // at its place already, and a maximise asked of it then is lost.
    QVERIFY(QTest::qWaitFor([&] { return Framed(dialog); }, kWaitLimitMs));
    QTRY_COMPARE_WITH_TIMEOUT(dialog.frameGeometry(), normal, kWaitLimitMs);
    dialog.setWindowState(Qt::WindowMaximized);
    QTRY_VERIFY_WITH_TIMEOUT(
        dialog.isMaximized() && dialog.frameGeometry().width() > normal.width(), kWaitLimitMs);
    dialog.accept();
  }
  QCOMPARE(Stored(*profile_), normal);

  {
    TestWindow window;
    MainWindow& dialog = *window.dialog;
    dialog.show();
    QVERIFY(QTest::qWaitFor([&] { return Framed(dialog); }, kWaitLimitMs));
    QTRY_COMPARE_WITH_TIMEOUT(dialog.frameGeometry(), normal, kWaitLimitMs);
    QVERIFY(dialog.screen()->availableGeometry().contains(dialog.frameGeometry()));
  }

  // A profile written before the normal geometry was kept holds the maximised
  // size: the window opens no larger than the screen.
  profile_->Set("Config/x", 0);
  profile_->Set("Config/y", 0);
  profile_->Set("Config/cx", 5000);
  profile_->Set("Config/cy", 5000);
  TestWindow window;
  MainWindow& dialog = *window.dialog;
  dialog.show();
  QVERIFY(QTest::qWaitFor([&] { return Framed(dialog); }, kWaitLimitMs));
  QTest::qWait(200);  // watched for a while (not waited for): it stays on the screen
  QVERIFY(dialog.screen()->availableGeometry().contains(dialog.frameGeometry()));
}

}  // namespace corvane

QTEST_MAIN(corvane::UiPlacementTest)
#include "ui_placement_test.moc"
