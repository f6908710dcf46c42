// The desktop program following a USB serial adapter that udev reports, in a
// umockdev testbed (CTest runs this program through umockdev-wrapper; run any
// other way, it skips): the adapter's arrival and removal are logged and the
// port lists follow, under the name udev's hardware database gives it.
#include "support/usb_serial_testbed.h"  // first: see there

#include <QtTest>

#include "support/wait_for.h"
#include "ui/app.h"
#include "ui/device_page.h"
#include "ui/firmware_page.h"
#include "ui/main_window.h"
#include "ui_fixture.h"

namespace corvane {

using testing::DeviceControls;
using testing::FirmwareControls;
using testing::kWaitLimitMs;
using testing::LogTexts;
using testing::TempProfile;

class UiUdevTest : public QObject {
  Q_OBJECT
 private slots:
  void adapterPluggedInAndPulledIsFollowed();
};

void UiUdevTest::adapterPluggedInAndPulledIsFollowed() {
  if (!testing::UsbSerialTestbed::Available()) QSKIP("runs under umockdev-wrapper");
  testing::UsbSerialTestbed adapter;
  TempProfile profile;
  App app;
  MainWindow dialog(app);  // the system's ports, followed as they come and go
  const FirmwareControls fw(dialog.firmwarePage());
  const DeviceControls dev(dialog.devicePage());
  const QString item = QString::fromUtf8(testing::kAdapterModel) + " — ttyUSB0 (COM1)";

  adapter.PlugIn(testing::kFirstSocket);
  QTRY_VERIFY_WITH_TIMEOUT(LogTexts(dialog).contains("Добавлен порт: COM1"), kWaitLimitMs);
  QTRY_VERIFY_WITH_TIMEOUT(fw.portList->findText(item) >= 0, kWaitLimitMs);
  QTRY_VERIFY_WITH_TIMEOUT(dev.portList->findText(item) >= 0, kWaitLimitMs);

  adapter.Pull();
  QTRY_VERIFY_WITH_TIMEOUT(LogTexts(dialog).contains("Удалён порт: COM1"), kWaitLimitMs);
  QTRY_VERIFY_WITH_TIMEOUT(fw.portList->findText(item) < 0, kWaitLimitMs);
  QTRY_VERIFY_WITH_TIMEOUT(dev.portList->findText(item) < 0, kWaitLimitMs);
}

}  // namespace corvane

QTEST_MAIN(corvane::UiUdevTest)
#include "ui_udev_test.moc"
