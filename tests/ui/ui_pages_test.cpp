// Both pages: the file box and location line, enabled states, refusals, the
// progress rules, a run's busy state from start to end, the defaults of the
// device settings page, and how the controls follow a wider window.
#include <QFileDialog>
#include <QHeaderView>
#include <QtTest>

#include <QMenuBar>
#include <QTableWidget>

#include "report/history.h"
#include "serial/serial_port.h"
#include "support/wait_for.h"
#include "ui/device_page.h"
#include "ui/firmware_page.h"
#include "ui/history_dialog.h"
#include "ui/tab_widget.h"
#include "ui_fixture.h"

namespace corvane {

using testing::DeviceControls;
using testing::Find;
using testing::FirmwareControls;
using testing::kWaitLimitMs;
using testing::LogTexts;
using testing::SystemPath;
using testing::TempProfile;
using testing::TestWindow;

// Drives the main window's two pages as a user would, with clicks, keys and focus changes, and
// checks their controls, their public state and the event log. Qt Test runs the private slots, and
// a slot with a matching _data function runs once per data row. Settings that a test needs go into
// the temporary profile before its window is built. Runs start on a worker thread whose results
// reach the page through the event loop, so a check right after a click sees the busy state, and a
// QTRY wait lets the end come in.
class UiPagesTest : public QObject {
  Q_OBJECT
 private slots:
  // Qt Test calls init() and cleanup() around each test function and each data row, so no row sees
  // settings or history left by another. A test's window is a local object and is gone before
  // cleanup() drops the profile.
  void init() { profile_ = std::make_unique<TempProfile>(); }
  void cleanup() { profile_.reset(); }

  void fileBoxShowsNameAndLocation();
  void firmwareButtonsFollowFileAndPort();
  void browseStartsAtTheLastFileFromOutside();
  void refusals_data();
  void refusals();
  void progressPercentAndCaption();
  void firmwareRunIsBusyUntilItsEnd();
  void defaultsComeFromTheConfiguration();
  void setButtonFollowsPortNameAndKey();
  void settingsRunSendsTheInterfaceKeys_data();
  void settingsRunSendsTheInterfaceKeys();
  void settingsRefuseANameTheConsoleCannotCarry();
  void historyTableFitsItsWindow();
  void firmwarePageResize();
  void settingsPageResize();

 private:
  std::unique_ptr<TempProfile> profile_;
};

// The box shows the bare file name while idle and the whole path while it has the focus.
// GetFilePath() must return the whole path in both states, because a run takes its file from the
// page and not from the visible text.
void UiPagesTest::fileBoxShowsNameAndLocation() {
  TestWindow window;
  // A widget in a window that is not shown cannot take the focus, and the focus checks below
  // depend on that.
  window.dialog->show();
  FirmwarePage& page = window.dialog->firmwarePage();
  const FirmwareControls fw(page);
  page.SetFile(SystemPath("/fw/board.hex"));
  QCOMPARE(fw.fileEdit->text(), "board.hex");
  QVERIFY(fw.locationLabel->isVisible());
  QCOMPARE(fw.locationLabel->text(), "Расположение: " + SystemPath("/fw"));
  QCOMPARE(fw.fileEdit->maxLength(), 390);
  fw.fileEdit->setFocus();
  // The focus may arrive only after the window system has activated the window, so the check polls
  // while events are handled.
  QTRY_VERIFY_WITH_TIMEOUT(fw.fileEdit->hasFocus(), kWaitLimitMs);
  QCOMPARE(fw.fileEdit->text(), SystemPath("/fw/board.hex"));
  QCOMPARE(page.GetFilePath(), SystemPath("/fw/board.hex"));
  fw.browseButton->setFocus();
  QTRY_COMPARE_WITH_TIMEOUT(fw.fileEdit->text(), "board.hex", kWaitLimitMs);

  // A name without a folder has no location to show, so the label goes away instead of standing
  // there empty.
  page.SetFile("board.hex");
  QVERIFY(fw.locationLabel->isHidden());
  QCOMPARE(page.GetFilePath(), "board.hex");
  page.SetFile(SystemPath("/board.hex"));  // a file in the root keeps its whole path
  QCOMPARE(page.GetFilePath(), SystemPath("/board.hex"));
  // Whichever separator a path comes with, the page shows and joins the system's.
  page.SetFile(profile_->path() + "/fw/board.hex");
  QCOMPARE(page.GetFilePath(), QDir::toNativeSeparators(profile_->path() + "/fw/board.hex"));
  // The length is 1 + 289 + 1 + 9 = 300 characters. The box's limit has to grow with such a path,
  // here from 390 to 450, since a QLineEdit cuts off text beyond its maximum length.
  page.SetFile("/" + QString(289, 'f') + "/board.hex");  // 300 characters
  QCOMPARE(fw.fileEdit->maxLength(), 450);
}

// Writing and verifying need both a port and a file name in the box. The test takes away one at a
// time and gives it back.
void UiPagesTest::firmwareButtonsFollowFileAndPort() {
  TestWindow window;
  window.dialog->show();
  FirmwarePage& page = window.dialog->firmwarePage();
  const FirmwareControls fw(page);
  // True only with both buttons enabled, so !ready() already holds when one of them is off.
  auto ready = [&] { return fw.writeButton->isEnabled() && fw.verifyButton->isEnabled(); };
  page.SetFile(SystemPath("/fw/board.hex"));
  QVERIFY(!ready());  // no port taken yet

  fw.portList->setFocus();
  // The list starts on its none entry at index 0. One step down reaches index 1, which is COM3,
  // and index 2 further below is COM5.
  QTest::keyClick(fw.portList, Qt::Key_Down);  // the keyboard picks COM3
  QCOMPARE(page.selectedPort, 3);
  QVERIFY(ready());
  fw.portList->setCurrentIndex(0);  // the none entry, from the drop-down
  // Setting the index from code opens no drop-down, so the signal that reports its closing is sent
  // by hand to have the page take the choice.
  emit fw.portList->closeUp();
  QCOMPARE(page.selectedPort, 0);
  QVERIFY(!ready());
  fw.portList->setCurrentIndex(2);
  // Here the list's own hidePopup() has to lead to the same result without the signal being
  // emitted by the test.
  fw.portList->hidePopup();
  QCOMPARE(page.selectedPort, 5);
  QVERIFY(ready());

  fw.fileEdit->setFocus();
  QTRY_VERIFY_WITH_TIMEOUT(fw.fileEdit->hasFocus(), kWaitLimitMs);
  // Clearing the box changes only the visible text. The page keeps its stored path, which is why
  // leaving the box can bring the name back and enable the buttons again.
  fw.fileEdit->clear();
  QVERIFY(!ready());
  fw.browseButton->setFocus();  // leaving the box brings the stored name back
  QTRY_COMPARE_WITH_TIMEOUT(fw.fileEdit->text(), "board.hex", kWaitLimitMs);
  QVERIFY(ready());
}

void UiPagesTest::browseStartsAtTheLastFileFromOutside() {
  QDir(profile_->path()).mkpath("outside");
  QDir(profile_->path()).mkpath("chosen");
  const QString outside = profile_->path() + "/outside/last.hex";
  const QString chosen = profile_->path() + "/chosen/new.hex";
  // Both files are really created, though empty, because a file dialog that picks existing files
  // does not accept a missing one.
  for (const QString& path : {outside, chosen}) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
  }
  profile_->Set("Config/Filename1", outside);
  TestWindow window;
  FirmwarePage& page = window.dialog->firmwarePage();
  QString startFolder;
  QStringList filters;
  // Browse() blocks in the dialog's own event loop until the dialog closes, so the answer must be
  // queued before the call. The zero timer fires inside that loop, when the dialog is already the
  // active modal widget. If it is not a file dialog, startFolder stays empty and the comparison
  // below fails.
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    startFolder = dialog->directory().absolutePath();
    filters = dialog->nameFilters();
    dialog->selectFile(chosen);
    // accept() is protected in QFileDialog, so it is called by name through the meta-object.
    QMetaObject::invokeMethod(dialog, "accept");
  });
  page.Browse();
  QCOMPARE(startFolder, profile_->path() + "/outside");
  QCOMPARE(filters, QStringList({"Intel HEX(*.hex)", "Все файлы (*)"}));
  QCOMPARE(page.GetFilePath(), QDir::toNativeSeparators(chosen));
  // The chosen file goes to the head of the recent list. value(0) gives an empty string for an
  // empty list, so a missing entry shows up as a failed comparison and not as a crash.
  QCOMPARE(window.app->recentFiles().entries().value(0), QDir::toNativeSeparators(chosen));
  QCOMPARE(profile_->Get("Config/Filename1").toString(), outside);  // the page leaves it
}

// The rows cross the two pages with the two reasons for a refusal, so both pages must give the
// same wording for the same reason.
void UiPagesTest::refusals_data() {
  QTest::addColumn<bool>("firmwarePage");
  QTest::addColumn<bool>("noEntries");
  QTest::addColumn<QString>("line");
  QTest::newRow("firmware, empty list") << true << true << "Коммуникационные порты не найдены";
  QTest::newRow("firmware, no port") << true << false << "Выберите порт из списка";
  QTest::newRow("settings, empty list") << false << true << "Коммуникационные порты не найдены";
  QTest::newRow("settings, no port") << false << false << "Выберите порт из списка";
}

// A refused start has to leave the page as it was: no job counted, controls enabled, the window
// not busy, and exactly one line in the log.
void UiPagesTest::refusals() {
  QFETCH(bool, firmwarePage);
  QFETCH(bool, noEntries);
  QFETCH(QString, line);
  TestWindow window(noEntries ? std::vector<PortDevice>{}
                              : std::vector<PortDevice>{testing::SerialPortDevice(3)});
  MainWindow& dialog = *window.dialog;
  const DeviceControls dev(dialog.devicePage());
  const FirmwareControls fw(dialog.firmwarePage());
  PortComboBox* list = firmwarePage ? fw.portList : dev.portList;
  // Having no ports still leaves the none entry in the list. It is switched off and the list
  // refilled to get a count of 0, the state in which the page says that no ports were found rather
  // than asking for a choice.
  if (noEntries) {
    list->model().includeNone = false;
    list->Refill(-1, dialog.portSource());
    QCOMPARE(list->count(), 0);
  }
  if (firmwarePage) {
    dialog.firmwarePage().SetFile(SystemPath("/fw/board.hex"));
    // Called directly, because without a port the button is disabled and click() on a disabled
    // button does nothing.
    dialog.firmwarePage().StartJob(false);
    QCOMPARE(dialog.firmwarePage().jobRunning, 0);
    QVERIFY(fw.browseButton->isEnabled());
    // This test does not show the window, so isVisible() would be false whatever the page did.
    // isHidden() reads the bar's own state.
    QVERIFY(fw.progressBar->isHidden());
  } else {
    dialog.devicePage().Start();
    QCOMPARE(dialog.devicePage().jobRunning, 0);
    QVERIFY(dev.defaultsButton->isEnabled());
  }
  QCOMPARE(LogTexts(dialog), QStringList{line});
  // charFormat() describes the character before the cursor, so the cursor steps over the first one
  // to read the line's colour. Dark red is the colour of an Error line.
  QTextCursor cursor(dialog.eventLog().document());
  cursor.movePosition(QTextCursor::Right);
  QCOMPARE(cursor.charFormat().foreground().color(), QColor(128, 0, 0));
  QVERIFY(!dialog.busy() && dialog.okButton().isEnabled());
}

// The percent text and the window title are rewritten only when the whole percent changes or when
// done is 0, while the bar follows every call with a usable total.
void UiPagesTest::progressPercentAndCaption() {
  TestWindow window;
  MainWindow& dialog = *window.dialog;
  FirmwarePage& page = dialog.firmwarePage();
  const FirmwareControls fw(page);
  QProgressBar* bar = fw.progressBar;
  struct Step {
    int64_t done, total;
    const char* percent;
    const char* caption;
    int barMaximum, barValue;
  };
  // The order matters, because each step is judged against the percent left by the one before. 5
  // of 1000 is 0.5%, cut to 0%, the same as before, so the title stays; 10 of 1000 is 1% and
  // rewrites it.
  const Step steps[] = {
      {0, 1000, "0%", "0% выполнено", 1000, 0},  // done 0 always shows
      {5, 1000, "0%", "marker", 1000, 5},        // still 0%: text and caption stay
      {10, 1000, "1%", "1% выполнено", 1000, 10},
      // A total of 0 changes neither, and the bar stays still and empty
      // instead of becoming a moving "busy" bar (a range of 0 to 0).
      {20, 0, "1%", "marker", 1, 0},
      {1000, 1000, "100%", "100% выполнено", 1000, 1000},
  };
  for (const Step& step : steps) {
    // A title planted before each call tells a caption that was left alone from one that was
    // written again with the same words.
    dialog.setWindowTitle("marker");
    page.OnProgress(step.done, step.total);
    QCOMPARE(fw.percentLabel->text(), step.percent);
    QCOMPARE(dialog.windowTitle(), step.caption);
    QCOMPARE(bar->minimum(), 0);
    QCOMPARE(bar->maximum(), step.barMaximum);
    QCOMPARE(bar->value(), step.barValue);
  }
  dialog.showMinimized();  // a minimised window shows only the number
  page.OnProgress(0, 1000);
  QCOMPARE(dialog.windowTitle(), "0%");
}

void UiPagesTest::firmwareRunIsBusyUntilItsEnd() {
  // Stored before the window is built, so the page starts with COM3 already taken and the write
  // button needs only a file.
  profile_->Set("Config/FirmwarePort", 3);
  TestWindow window;
  MainWindow& dialog = *window.dialog;
  FirmwarePage& page = dialog.firmwarePage();
  const FirmwareControls fw(page);
  dialog.show();
  page.OnProgress(0, 1000);
  page.OnProgress(10, 1000);  // the last run ended at 1%
  // The page accepts a file that does not exist; the worker finds out. That gives a run that ends
  // by itself without a board.
  page.SetFile(profile_->path() + "/missing.hex");
  QVERIFY(fw.writeButton->isEnabled());

  // click() runs the handler at once, and no events are handled until the first QTRY wait below.
  // The worker's end therefore cannot be seen in between, and the busy checks hold however quickly
  // the run fails.
  fw.writeButton->click();
  // Until the worker's end call is handled, everything is locked.
  QCOMPARE(page.jobRunning, 1);
  QVERIFY(dialog.busy() && !dialog.okButton().isEnabled() && !dialog.eventLog().isEnabled());
  for (QWidget* input : std::initializer_list<QWidget*>{fw.fileEdit, fw.browseButton, fw.portList,
                                                        fw.writeButton, fw.verifyButton})
    QVERIFY(!input->isEnabled());
  QVERIFY(fw.progressBar->isVisible());
  auto* stop = Find<QPushButton>(&page, "stopButton");
  QVERIFY(stop->isVisible() && stop->isEnabled());  // the one control left to the user
  QCOMPARE(fw.percentLabel->text(), "0%");          // not the last run's end while connecting
  QCOMPARE(page.job.portNumber, 3);
  QCOMPARE(page.job.verifyOnly, false);
  QCOMPARE(page.job.filePath,
           QDir::toNativeSeparators(profile_->path() + "/missing.hex").toStdString());

  // The wait handles events, which lets the worker's reports and its end call reach the page.
  QTRY_COMPARE_WITH_TIMEOUT(page.jobRunning, 0, kWaitLimitMs);
  QVERIFY(!LogTexts(dialog).isEmpty());  // the worker told why it stopped
  QCOMPARE(dialog.windowTitle(), "Программатор Corvane");
  QVERIFY(fw.progressBar->isHidden() && fw.percentLabel->isHidden() && stop->isHidden());
  QVERIFY(!dialog.busy() && dialog.okButton().isEnabled());
  QVERIFY(fw.writeButton->isEnabled() && fw.browseButton->isEnabled());

  // Starting again on the same page and file shows that the end of the first run left nothing
  // locked, and that the job is filled anew: verifyOnly turns from false to true.
  fw.verifyButton->click();  // a second run after the first
  QCOMPARE(page.job.verifyOnly, true);
  QTRY_COMPARE_WITH_TIMEOUT(page.jobRunning, 0, kWaitLimitMs);
}

// The button must fill both the visible boxes and the page's own ssid and key, because the run is
// built from the latter. The inner block destroys the first window before the profile changes, so
// the second one starts with the new settings.
void UiPagesTest::defaultsComeFromTheConfiguration() {
  {
    TestWindow window;
    DevicePage& page = window.dialog->devicePage();
    const DeviceControls dev(page);
    dev.defaultsButton->click();
    QCOMPARE(dev.ssidEdit->text(), "brookmill");
    QCOMPARE(dev.keyEdit->text(), "27184052");
    // The key is masked even when it is only the default.
    QCOMPARE(dev.keyEdit->echoMode(), QLineEdit::Password);
    QCOMPARE(page.ssid, "brookmill");
    QCOMPARE(page.key, "27184052");
  }
  profile_->Set("Config/DefaultNss", "workshop");
  profile_->Set("Config/DefaultKey", "otherkey");
  TestWindow window;
  window.dialog->devicePage().Defaults();
  QCOMPARE(window.dialog->devicePage().ssid, "workshop");
  QCOMPARE(window.dialog->devicePage().key, "otherkey");
}

// Three things enable the button: a port, a name and a key. A typed value counts only once its box
// has lost the focus.
void UiPagesTest::setButtonFollowsPortNameAndKey() {
  TestWindow window;
  window.dialog->show();
  // The boxes are on the second tab, and a widget on a page that is not showing cannot take the
  // focus.
  window.dialog->tabWidget().ActivatePage(1);
  DevicePage& page = window.dialog->devicePage();
  const DeviceControls dev(page);
  dev.portList->setCurrentIndex(1);
  emit dev.portList->closeUp();
  QCOMPARE(page.selectedPort, 3);
  QVERIFY(!dev.setButton->isEnabled());

  dev.ssidEdit->setFocus();
  QTRY_VERIFY_WITH_TIMEOUT(dev.ssidEdit->hasFocus(), kWaitLimitMs);
  QTest::keyClicks(dev.ssidEdit, "net");
  dev.keyEdit->setFocus();  // the name is taken as the box loses the focus
  QTRY_COMPARE_WITH_TIMEOUT(page.ssid, "net", kWaitLimitMs);
  QTest::keyClicks(dev.keyEdit, "k");
  QVERIFY(!dev.setButton->isEnabled());  // the key is not taken yet
  // Moving the focus back to the name box is what makes the page take the key, and the button
  // follows.
  dev.ssidEdit->setFocus();
  QTRY_VERIFY_WITH_TIMEOUT(dev.setButton->isEnabled(), kWaitLimitMs);

  dev.portList->setCurrentIndex(0);  // the none entry
  emit dev.portList->closeUp();
  QCOMPARE(page.selectedPort, 0);
  QVERIFY(!dev.setButton->isEnabled());
}

// The keys are the characters sent to the board's menu, compared in order as well as in number.
// With neither interface chosen (-1) the run uses the same keys as for PPPoS.
void UiPagesTest::settingsRunSendsTheInterfaceKeys_data() {
  QTest::addColumn<int>("interfaceValue");
  QTest::addColumn<std::vector<int32_t>>("keys");
  QTest::newRow("RsGate") << 0 << std::vector<int32_t>{'5', '6', 'e', 'g', 'h'};
  QTest::newRow("PPPoS") << 1 << std::vector<int32_t>{'8', '3', 'f'};
  QTest::newRow("neither") << -1 << std::vector<int32_t>{'8', '3', 'f'};
}

// Follows one settings run from the stored profile through the job and the log to the history. It
// checks on the way that the key reaches the job but neither the log nor the history file.
void UiPagesTest::settingsRunSendsTheInterfaceKeys() {
  QFETCH(int, interfaceValue);
  QFETCH(std::vector<int32_t>, keys);
  profile_->Set("Config/TarvelPort", 3);  // listed, but no board behind it
  profile_->Set("Config/Nss", "net");
  profile_->Set("Config/Key", "secret");
  profile_->Set("Config/TarvelInterface", interfaceValue);
  profile_->Set("Config/Verbose", 1);
  TestWindow window;
  MainWindow& dialog = *window.dialog;
  DevicePage& page = dialog.devicePage();
  const DeviceControls dev(page);
  QVERIFY(dev.setButton->isEnabled());
  dev.setButton->click();

  QCOMPARE(page.jobRunning, 1);
  QCOMPARE(page.configJob.menuKeys, keys);
  QCOMPARE(page.configJob.portNumber, 3);
  QCOMPARE(page.configJob.ssid, std::string("net"));
  QCOMPARE(page.configJob.key, std::string("secret"));
  QVERIFY(page.configJob.verbose);
  QVERIFY(dialog.busy());
  for (QWidget* input :
       std::initializer_list<QWidget*>{dev.portList, dev.defaultsButton, dev.ssidEdit, dev.keyEdit,
                                       dev.verboseCheck, dev.setButton, dev.keyLabel})
    QVERIFY(!input->isEnabled());
  // The interface radio buttons are not part of the lock and stay enabled during the run.
  QVERIFY(dev.rsGateRadio->isEnabled() && dev.pppRadio->isEnabled());
  auto* stop = Find<QPushButton>(&page, "stopButton");
  QVERIFY(!stop->isHidden() && stop->isEnabled());

  QTRY_COMPARE_WITH_TIMEOUT(page.jobRunning, 0, kWaitLimitMs);
  QVERIFY(stop->isHidden());
  QVERIFY(!dialog.busy() && dev.setButton->isEnabled() && dev.ssidEdit->isEnabled());
  QCOMPARE(dialog.windowTitle(), "Программатор Corvane");
  const QStringList lines = LogTexts(dialog);
  // Verbose is on for this run, so the check also covers the more talkative log.
  for (const QString& line : lines)
    QVERIFY(!line.contains("secret"));
  // No board behind COM3: after the run's own line comes why, and what to do.
  const int failed = int(lines.indexOf("Вызов функции CreateFile завершился с ошибкой"));
  QVERIFY2(failed >= 0, qPrintable(lines.join(" | ")));
  QCOMPARE(lines.value(failed + 1),
           QString::fromStdString(PortOpenFailureReason(page.configJob.portDevice, ENOENT)));

  // The run is in the history with its network and never its key, and the
  // window's "Журнал работ…" shows it, read only. The worker writes the entry
  // after it has told the page that the run ended.
  QTRY_VERIFY_WITH_TIMEOUT(!ReadHistory(HistoryFilePath()).empty(), kWaitLimitMs);
  // The raw bytes are searched, not the parsed entries, so that a key written into a field
  // ReadHistory() does not return would be found too.
  QFile file(QString::fromStdU16String(HistoryFilePath().u16string()));
  QVERIFY(file.open(QIODevice::ReadOnly));
  QVERIFY(!file.readAll().contains("secret"));
  const std::vector<HistoryEntry> history = ReadHistory(HistoryFilePath());
  QCOMPARE(history.size(), size_t(1));
  QCOMPARE(history[0].program, std::string("desktop"));
  QCOMPARE(history[0].operation, std::string("wifi"));
  QCOMPARE(history[0].ssid, std::string("net"));
  QCOMPARE(history[0].verdict, std::string("failed"));
  QCOMPARE(history[0].error, std::string("Вызов функции CreateFile завершился с ошибкой"));
  QAction* item = nullptr;
  // The loop looks only at the menu bar's top level, and item stays null if the entry is not
  // there.
  for (QAction* action : dialog.findChild<QMenuBar*>()->actions())
    if (action->text() == "Журнал работ…") item = action;
  QVERIFY(item != nullptr);
  // The dialog is never shown or run: its constructor already fills the table from the history
  // file.
  HistoryDialog shown(&dialog);
  QCOMPARE(shown.table()->rowCount(), 1);
  QVERIFY(shown.table()->editTriggers() == QAbstractItemView::NoEditTriggers);
  QCOMPARE(shown.table()->item(0, 2)->text(), "Wi-Fi");
}

// The button is enabled, since port, name and key are all there; the name's characters are checked
// only on the click. The log line must quote U+2603, the character that cannot be sent.
void UiPagesTest::settingsRefuseANameTheConsoleCannotCarry() {
  profile_->Set("Config/TarvelPort", 3);
  profile_->Set("Config/Nss", "сеть\u2603");
  profile_->Set("Config/Key", "secret");
  profile_->Set("Config/TarvelInterface", 0);
  TestWindow window;
  MainWindow& dialog = *window.dialog;
  DevicePage& page = dialog.devicePage();
  const DeviceControls dev(page);
  dev.setButton->click();
  // Refused before a run starts: the board would get "?" in its place.
  QCOMPARE(page.jobRunning, 0);
  QVERIFY(!dialog.busy() && dev.setButton->isEnabled());
  const QStringList lines = LogTexts(dialog);
  QCOMPARE(lines.size(), 1);
  QVERIFY2(lines[0].startsWith("Имя WiFi содержит символ") && lines[0].contains("\u2603"),
           qPrintable(lines.join(" | ")));
}

// However long a path or an error, the "Журнал работ" table fits its window
// (the whole text in the cell's tooltip); a declined question is "Отменено".
void UiPagesTest::historyTableFitsItsWindow() {
  // One entry object serves for both records, so the second keeps the program and port of the
  // first and changes only what is set again.
  HistoryEntry entry;
  entry.program = "command";
  entry.operation = "erase";
  entry.portNumber = 4;
  entry.verdict = "cancelled";
  entry.error = "Стирание отменено: нет подтверждения";
  // AppendHistory() returns an empty value on success.
  QVERIFY(AppendHistory(entry).empty());
  entry.operation = "write";
  entry.verdict = "failed";
  entry.file = SystemPath(QString::fromStdString("/home/technician/" + std::string(200, 'd') +
                                                 "/firmware.hex"))
                   .toStdString();
  entry.error = "Плата не ответила: " + std::string(200, 'x');
  QVERIFY(AppendHistory(entry).empty());

  HistoryDialog shown;
  shown.show();
  // Column widths mean something only after the window has been laid out on the screen.
  QVERIFY(QTest::qWaitForWindowExposed(&shown, 60000));
  QTableWidget* table = shown.table();
  QCOMPARE(table->rowCount(), 2);
  // Rows stand in the order in which the entries were appended: the cancelled erase is row 0 and
  // the failed write row 1.
  QCOMPARE(table->item(0, 5)->text(), "Отменено");
  QCOMPARE(table->item(1, 5)->text(), "Ошибка");
  QCOMPARE(table->item(1, 8)->toolTip(), QString::fromStdString(entry.file));
  QCOMPARE(table->item(1, 10)->toolTip(), QString::fromStdString(entry.error));
  // The header's length is the sum of its column widths. While it is no larger than the viewport,
  // nothing has to be scrolled sideways.
  QVERIFY2(table->horizontalHeader()->length() <= table->viewport()->width(),
           qPrintable(QStringLiteral("%1 > %2")
                          .arg(table->horizontalHeader()->length())
                          .arg(table->viewport()->width())));
}

// Gives a widget's rectangle in the page's coordinates, so widgets with different parents can be
// compared by the same rule.
static QRect InPage(QWidget* widget, QWidget* page) {
  return QRect(widget->mapTo(page, QPoint(0, 0)), widget->size());
}

// Widening the window by 100 pixels must stretch the boxes in the first list, whose left edge
// stays, and push those in the second list to the right at the same size. Heights and vertical
// positions must not change.
void UiPagesTest::firmwarePageResize() {
  TestWindow window;
  MainWindow& dialog = *window.dialog;
  FirmwarePage& page = dialog.firmwarePage();
  const FirmwareControls fw(page);
  page.SetFile(SystemPath("/fw/board.hex"));
  // An idle page hides the bar and the percent label, and a layout passes over hidden widgets, so
  // they are shown to be measured.
  fw.progressBar->show();
  fw.percentLabel->show();
  dialog.show();
  QVERIFY(QTest::qWaitForWindowExposed(&dialog, kWaitLimitMs));
  QList<QWidget*> growing = {fw.fileEdit, fw.portList, fw.progressBar, fw.locationLabel};
  QList<QWidget*> moving = {fw.browseButton, fw.writeButton, fw.verifyButton, fw.percentLabel};
  QList<QRect> before;
  // The rectangles are stored with the growing widgets first, so moving[0] is found at before[4];
  // the offset growing.size() below relies on this order.
  for (QWidget* w : growing + moving)
    before.append(InPage(w, &page));
  const int pageWidth = page.width();
  dialog.resize(dialog.size() + QSize(100, 0));
  // The new size may be applied only when events are handled, so the page's own width is awaited
  // before anything is measured.
  QTRY_COMPARE_WITH_TIMEOUT(page.width(), pageWidth + 100, kWaitLimitMs);
  for (int i = 0; i < growing.size(); ++i)
    QCOMPARE(InPage(growing[i], &page), before[i].adjusted(0, 0, 100, 0));
  for (int i = 0; i < moving.size(); ++i)
    QCOMPARE(InPage(moving[i], &page), before[growing.size() + i].translated(100, 0));
}

void UiPagesTest::settingsPageResize() {
  TestWindow window;
  MainWindow& dialog = *window.dialog;
  DevicePage& page = dialog.devicePage();
  const DeviceControls dev(page);
  dialog.tabWidget().ActivatePage(1);
  dialog.show();
  QVERIFY(QTest::qWaitForWindowExposed(&dialog, kWaitLimitMs));
  // How far the left and right edges move when the page gets 100 pixels wider. Equal values move
  // the widget, a larger right value stretches it, and two zeros keep it in place.
  struct Expect {
    QWidget* widget;
    int left, right;
  };
  // The name and key boxes share the extra width: the name box grows by 50, and the key box starts
  // 50 further right and ends 100 further right, so it grows by 50 too. The key's label moves
  // along with its box.
  const Expect expected[] = {
      {dev.portList, 0, 100},    {dev.ssidEdit, 0, 50},        {dev.keyEdit, 50, 100},
      {dev.keyLabel, 50, 50},    {dev.frameStatic, 0, 100},    {dev.defaultsButton, 100, 100},
      {dev.setButton, 100, 100}, {dev.verboseCheck, 100, 100}, {dev.rsGateRadio, 0, 0},
  };
  QList<QRect> before;
  for (const Expect& e : expected)
    before.append(InPage(e.widget, &page));
  const int pageWidth = page.width();
  dialog.resize(dialog.size() + QSize(100, 0));
  QTRY_COMPARE_WITH_TIMEOUT(page.width(), pageWidth + 100, kWaitLimitMs);
  // before was filled in the order of expected, so one index serves both.
  for (int i = 0; i < int(std::size(expected)); ++i)
    QCOMPARE(InPage(expected[i].widget, &page),
             before[i].adjusted(expected[i].left, 0, expected[i].right, 0));
}

}  // namespace corvane

// Supplies main() with a QApplication, which widgets need. The generated moc code is included
// below because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(corvane::UiPagesTest)
#include "ui_pages_test.moc"
