// The window's place and size round trip where a window manager frames the
// window (tests/ui/with_window_manager.sh runs this under xvfb-run with
// openbox): the stored outer geometry comes back as it was, launch after
// launch, and a window closed maximised comes back at its normal geometry.
#include <QScreen>
#include <QtTest>

#include "ui_fixture.h"

namespace corvane {

using testing::TempProfile;
using testing::TestWindow;

namespace {

// ms for the window manager to frame a window, however busy the machine
constexpr int kFramedWithin = 20000;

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
  if (!QTest::qWaitFor([&] { return Framed(probe); }, kFramedWithin))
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
    QVERIFY(QTest::qWaitFor([&] { return Framed(dialog); }, kFramedWithin));
    if (!stored.isNull()) QTRY_COMPARE(dialog.frameGeometry(), stored);
    QTest::qWait(200);  // nothing moves or grows afterwards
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
    QTRY_COMPARE_WITH_TIMEOUT(dialog.frameGeometry(), normal, kFramedWithin);
    dialog.setWindowState(Qt::WindowMaximized);
    QTRY_VERIFY(dialog.isMaximized() && dialog.frameGeometry().width() > normal.width());
    dialog.accept();
  }
  QCOMPARE(Stored(*profile_), normal);

  {
    TestWindow window;
    MainWindow& dialog = *window.dialog;
    dialog.show();
    QTRY_COMPARE_WITH_TIMEOUT(dialog.frameGeometry(), normal, kFramedWithin);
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
  QVERIFY(QTest::qWaitFor([&] { return Framed(dialog); }, kFramedWithin));
  QTest::qWait(200);
  QVERIFY(dialog.screen()->availableGeometry().contains(dialog.frameGeometry()));
}

}  // namespace corvane

QTEST_MAIN(corvane::UiPlacementTest)
#include "ui_placement_test.moc"
