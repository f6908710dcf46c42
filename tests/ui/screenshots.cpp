// Takes the pictures of the program for docs/: both pages, a finished write
// run and the file dialog after it, over the simulated boards that screenshots.sh starts. Not a
// test; built on request (target ui_screenshots).
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QThread>
#include <QTimer>

#include "ui/about_dialog.h"
#include "ui/app.h"
#include "ui/device_page.h"
#include "ui/firmware_page.h"
#include "ui/main_window.h"
#include "ui/port_combo_box.h"
#include "ui/tab_widget.h"

using namespace corvane;

namespace {

template <typename Widget>
Widget* Find(QObject* owner, const char* name) {
  return owner->findChild<Widget*>(QString::fromLatin1(name));
}

void Settle(int ms) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(10);
  }
}

void Save(QWidget& window, const QString& folder, const QString& name) {
  Settle(300);
  window.grab().save(QDir(folder).filePath(name));
}

// The screen where the windows are, frames and all, while a modal dialog of the
// window is open: the firmware page's file dialog.
void SaveWithFileDialog(MainWindow& window, const QString& folder, const QString& name) {
  window.move(10, 10);
  Settle(300);
  QTimer::singleShot(0, [&window, folder, name] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    // Beside the window rather than over it, so that both can be seen.
    const QRect outer = window.frameGeometry();
    dialog->resize(680, 420);
    dialog->move(outer.right() - 240, outer.top() + 170);
    Settle(800);
    const QRect area = outer.united(dialog->frameGeometry()).adjusted(-6, -6, 6, 6);
    window.screen()
        ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
        .save(QDir(folder).filePath(name));
    dialog->reject();
  });
  window.firmwarePage().Browse();
}

void ChoosePort(PortComboBox* list, int port) {
  for (int i = 0; i < list->count(); ++i)
    if (int(list->itemData(i).toUInt() & 0xFFFF) == port) list->setCurrentIndex(i);
  list->hidePopup();
}

}  // namespace

// Arguments: output folder, the V20 board's port number.
int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  if (argc < 3) return 2;
  // The program's own names, so that the profile screenshots.sh writes is the
  // one the program reads.
  QApplication::setOrganizationName(QStringLiteral("Corvane Programmer"));
  QApplication::setApplicationName(QStringLiteral("corvane_prog"));
  InstallQtTranslations(application, QLocale::system());
  const QString folder = argv[1];
  const int v20Port = QString(argv[2]).toInt();
  App app;
  MainWindow dialog(app);
  app.SetMainWindow(&dialog);
  dialog.show();
  Save(dialog, folder, "corvane_prog_firmware_page.png");

  FirmwarePage& prog = dialog.firmwarePage();
  Find<QPushButton>(&prog, "writeButton")->click();
  // A third of the way through a phase (the erase fills the bar before the
  // writing starts it again), with "Стоп" the one control left to use.
  const QProgressBar* bar = Find<QProgressBar>(&prog, "progressBar");
  while (prog.jobRunning != 0 &&
         (bar->value() <= 0 || bar->value() < bar->maximum() / 3 || bar->value() >= bar->maximum()))
    Settle(10);
  dialog.grab().save(QDir(folder).filePath("corvane_prog_write_running.png"));
  while (prog.jobRunning != 0)
    Settle(50);
  Save(dialog, folder, "corvane_prog_write_done.png");
  SaveWithFileDialog(dialog, folder, "corvane_prog_file_dialog.png");

  dialog.tabWidget().ActivatePage(1);
  DevicePage& v20 = dialog.devicePage();
  ChoosePort(Find<PortComboBox>(&v20, "portList"), v20Port);
  v20.Defaults();
  Find<QRadioButton>(&v20, "rsGateRadio")->setChecked(true);
  Save(dialog, folder, "corvane_prog_v20_page.png");
  Find<QPushButton>(&v20, "setButton")->click();
  while (v20.jobRunning != 0)
    Settle(50);
  Save(dialog, folder, "corvane_prog_wifi_done.png");

  AboutDialog about(&dialog);
  about.show();
  Save(about, folder, "corvane_prog_about.png");
  return 0;
}
