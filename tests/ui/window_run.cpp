// A whole write run through the desktop program's window, for the Windows step
// (scripts/test-windows.sh), which runs it natively and under Wine against the
// simulated PIC24F board and compares what the two print:
//
//   ui_window_run [--screenshot FILE] [ARGUMENTS...]
//
// The program starts as its main() starts it (the ARGUMENTS are its command
// line), with the profile it finds, where the firmware file and the board's
// port have been stored. Then "Запись" is pressed; when the run has ended the
// window is pictured with its frame (--screenshot) and closed with OK, which
// saves the settings. Prints the log pane's lines without their time stamps;
// exits with 0 when the run ended "Успешно" and the closing "Итог: …" line, and
// the window is usable again.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "support/wait_for.h"
#include "ui/app.h"
#include "ui/event_log.h"
#include "ui/firmware_page.h"
#include "ui/main_window.h"

using namespace corvane;

namespace {

// Handles events for this long.
void Settle(std::chrono::milliseconds time) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < time.count()) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(10);
  }
}

// Handles events until done() holds or the limit has passed; false then.
template <typename Done>
bool SettleUntil(Done done) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() >= testing::kWaitLimitMs) return done();
    Settle(std::chrono::milliseconds(20));
  }
  return true;
}

void SaveWithFrame(MainWindow& window, const QString& file) {
  const QRect outer = window.frameGeometry();
  if (!window.screen()
           ->grabWindow(0, outer.x(), outer.y(), outer.width(), outer.height())
           .save(file))
    std::fprintf(stderr, "cannot save the picture %s\n", qPrintable(file));
}

// Presses "Запись" and waits for the end of the run; false (with the reason on
// standard error) when the run could not start or did not end.
bool WriteThroughTheWindow(MainWindow& window) {
  FirmwarePage& page = window.firmwarePage();
  auto* write = page.findChild<QPushButton*>(QStringLiteral("writeButton"));
  if (write == nullptr || !write->isEnabled()) {
    std::fprintf(stderr, "\"Запись\" cannot be pressed: no file or no port chosen\n");
    return false;
  }
  write->click();
  if (!SettleUntil([&] { return page.jobRunning == 0; })) {
    std::fprintf(stderr, "the run did not end within %d s\n", testing::kWaitLimitMs / 1000);
    return false;
  }
  if (window.busy() || !window.okButton().isEnabled() || !write->isEnabled()) {
    std::fprintf(stderr, "the window is not usable after the run\n");
    return false;
  }
  return true;
}

QStringList LogTexts(MainWindow& window) {
  QStringList lines = window.eventLog().toPlainText().split('\n');
  if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
  for (QString& line : lines)
    line = line.mid(10);  // "HH:MM:SS  "
  return lines;
}

void Print(const QStringList& lines) {
  for (const QString& line : lines)
    std::printf("%s\n", line.toUtf8().constData());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QApplication::setOrganizationName(QStringLiteral("Corvane Programmer"));
  QApplication::setApplicationName(QStringLiteral("corvane_prog"));
  InstallQtTranslations(application, QLocale::system());

  QStringList arguments = QApplication::arguments().mid(1);
  QString picture;
  if (arguments.size() >= 2 && arguments[0] == QLatin1String("--screenshot")) {
    picture = arguments[1];
    arguments = arguments.mid(2);
  }

  App app;
  bool written = false;
  QStringList lines;
  QTimer::singleShot(0, [&] {
    MainWindow* window = app.mainWindow();
    SettleUntil([&] { return window->windowHandle() && window->windowHandle()->isExposed(); });
    written = WriteThroughTheWindow(*window);
    lines = LogTexts(*window);
    if (window->busy()) {  // a run that does not end: the window would refuse to close
      Print(lines);
      std::_Exit(1);
    }
    if (!picture.isEmpty()) {
      Settle(std::chrono::milliseconds(500));  // the last lines drawn: nothing tells when
      SaveWithFrame(*window, picture);
    }
    window->okButton().click();
  });
  app.InitInstance(arguments);

  Print(lines);
  const bool succeeded = lines.size() >= 2 &&
                         lines.at(lines.size() - 2) == QStringLiteral("Успешно") &&
                         lines.back().startsWith(QStringLiteral("Итог: "));
  return written && succeeded ? 0 : 1;
}
