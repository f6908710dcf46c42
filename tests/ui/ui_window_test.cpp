// The main window: stored settings in and out, placement, the busy rule and
// closing, dropped files, port changes, the recent-file menu, resizing, and
// log lines sent from a worker thread.
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QScreen>
#include <QScrollBar>
#include <QToolButton>
#include <QtTest>
#include <thread>

#include "support/wait_for.h"
#include "ui/device_page.h"
#include "ui/firmware_page.h"
#include "ui/key_protect.h"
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

// Runs the real main window against a throwaway profile and a fake port list. A typical test
// writes stored values through profile_, builds the window so that it reads them, drives it by
// clicks, events or direct calls, and then reads the log pane, the controls and the profile. The
// order matters: a value set after the window is built comes too late for its start. Many tests
// put the window in an inner block, so that the profile is read once the window is gone. Modal
// boxes are answered by a timer armed before the call that opens them.
class UiWindowTest : public QObject {
  Q_OBJECT
 private slots:
  // QtTest calls init before each test function and before each data row, so no row sees what an
  // earlier one stored.
  void init() { profile_ = std::make_unique<TempProfile>(); }
  // Runs after a failed check too. The windows are locals of the test function and are already
  // destroyed here, so the profile outlives them.
  void cleanup() { profile_.reset(); }

  void firstRunWithEmptyProfile();
  void storedValuesAreAppliedAndSavedOnOk();
  void unreadableStoredKeyIsKept_data();
  void unreadableStoredKeyIsKept();
  void storedPageAndInterface_data();
  void storedPageAndInterface();
  void placementCheck_data();
  void placementCheck();
  void closingWithoutOkStoresNothing();
  void busyWindowRefusesToClose();
  void enterAndEscInsideAPageDoNotEndTheWindow();
  void drops_data();
  void drops();
  void dropOnAnyControlIsTheWindowsDrop();
  void unreadableFilesStayOutOfTheRecentList();
  void recentMenuOpensItsFile();
  void aboutItemOpensTheAboutBox();
  void commandLineFileGoesToTheRecentList();
  void portChangesAreLoggedAndRefillBothLists_data();
  void portChangesAreLoggedAndRefillBothLists();
  void resizeWidensTabMovesOkAndGrowsLog();
  void nothingOverlapsAtTheMinimumSize();
  void logShowsItsNewestLineAtTheMinimumSize();
  void workerLinesArriveInOrder();

 private:
  // Holds a profile only between init and cleanup. Tests write to it before they build a window
  // and read it back afterwards.
  std::unique_ptr<TempProfile> profile_;
};

// Pins the defaults on both sides: what the window shows when nothing is stored, and what OK then
// writes. No port is -1 and no chosen interface is -1020, in memory as well as in the profile.
void UiWindowTest::firstRunWithEmptyProfile() {
  QPoint createdAt;
  QSize createdSize;
  {
    TestWindow window;
    MainWindow& dialog = *window.dialog;
    FirmwarePage& prog = dialog.firmwarePage();
    const FirmwareControls fw(prog);
    DevicePage& v20 = dialog.devicePage();
    const DeviceControls dev(v20);
    QCOMPARE(dialog.windowTitle(), "Программатор Corvane");
    QVERIFY(fw.fileEdit->text().isEmpty());
    QVERIFY(fw.locationLabel->isHidden());
    QVERIFY(!fw.writeButton->isEnabled() && !fw.verifyButton->isEnabled());
    QCOMPARE(prog.selectedPort, -1);
    QCOMPARE(fw.portList->count(), 3);  // the none entry and two ports
    QCOMPARE(fw.portList->currentText(), "<Не выбрано>");
    QCOMPARE(dev.portList->currentText(), "<Не выбрано>");
    QVERIFY(dev.ssidEdit->text().isEmpty() && dev.keyEdit->text().isEmpty());
    QVERIFY(!dev.rsGateRadio->isChecked() && !dev.pppRadio->isChecked());
    QVERIFY(!dev.setButton->isEnabled());
    QVERIFY(!dev.verboseCheck->isChecked());
    QCOMPARE(dialog.tabWidget().currentIndex(), 0);
    QCOMPARE(dialog.tabWidget().tabText(0), "Прошивка");
    QCOMPARE(dialog.tabWidget().tabText(1), "Тарвел V20");
    QVERIFY(!dialog.busy() && dialog.okButton().isEnabled());
    QCOMPARE(dialog.minimumSize(), QSize(450, 350));
    // Taken before OK closes the window. The stored x and cy are compared with the frame's corner
    // and height, so the saved placement covers the title bar and borders and not just the client
    // area.
    createdAt = dialog.frameGeometry().topLeft();
    createdSize = dialog.frameGeometry().size();
    dialog.okButton().click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
  }
  // Neither radio button was checked, so neither 0 nor 1 may be stored; -1020 records that no
  // choice was made.
  QCOMPARE(profile_->Get("Config/TarvelInterface").toInt(), -1020);
  QCOMPARE(profile_->Get("Config/CurrentPage").toInt(), 0);
  QCOMPARE(profile_->Get("Config/FirmwarePort").toInt(), -1);
  QCOMPARE(profile_->Get("Config/TarvelPort").toInt(), -1);
  QCOMPARE(profile_->Get("Config/Verbose").toInt(), 0);
  QCOMPARE(profile_->Get("Config/FirmwareFile").toString(), QString());
  QCOMPARE(profile_->Get("Config/x").toInt(), createdAt.x());
  QCOMPARE(profile_->Get("Config/cy").toInt(), createdSize.height());
  // OK with no file does not put an empty entry into the recent-file list.
  QVERIFY(!profile_->Get("Recent File List/File1").isValid());
}

// Makes one round trip: values in the profile, the controls they fill, two changes by the user,
// and the profile after OK. Port numbers 5 and 3 match the two ports of the test window, so both
// lists can select them.
void UiWindowTest::storedValuesAreAppliedAndSavedOnOk() {
  const QString firmware = QDir::toNativeSeparators(profile_->path() + "/board.hex");
  // Creates an empty file; the temporary QFile closes it at the end of the statement. The file has
  // to exist, because an unreadable one would not reach the recent-file list that is checked
  // below.
  QVERIFY(QFile(firmware).open(QIODevice::WriteOnly));
  profile_->Set("Config/FirmwareFile", firmware);
  profile_->Set("Config/FirmwarePort", 5);
  profile_->Set("Config/TarvelPort", 3);
  profile_->Set("Config/Nss", "сеть");
  profile_->Set("Config/Key", "typed by hand");  // not protected: taken as it is
  profile_->Set("Config/TarvelInterface", 0);
  profile_->Set("Config/Verbose", 1);
  {
    TestWindow window;
    MainWindow& dialog = *window.dialog;
    FirmwarePage& prog = dialog.firmwarePage();
    DevicePage& v20 = dialog.devicePage();
    const FirmwareControls fw(prog);
    const DeviceControls dev(v20);
    // The box shows only the file name, while the profile keeps the full path, as the check after
    // OK confirms.
    QCOMPARE(fw.fileEdit->text(), "board.hex");
    QCOMPARE(fw.portList->currentText(), "Test Port (COM5)");
    QCOMPARE(prog.selectedPort, 5);
    QVERIFY(fw.writeButton->isEnabled() && fw.verifyButton->isEnabled());
    QCOMPARE(dev.portList->currentText(), "Test Port (COM3)");
    QCOMPARE(dev.ssidEdit->text(), "сеть");
    QCOMPARE(v20.key, "typed by hand");
    QCOMPARE(dev.keyEdit->echoMode(), QLineEdit::Password);
    QVERIFY(dev.rsGateRadio->isChecked() && !dev.pppRadio->isChecked());
    QVERIFY(dev.verboseCheck->isChecked());
    QVERIFY(dev.setButton->isEnabled());

    // Interface and page are changed from their starting values, 0 to 1 in both cases, so the
    // checks below tell a fresh save from values left as they were.
    dev.pppRadio->click();
    dialog.tabWidget().ActivatePage(1);
    dialog.accept();
  }
  QCOMPARE(profile_->Get("Config/TarvelInterface").toInt(), 1);
  QCOMPARE(profile_->Get("Config/CurrentPage").toInt(), 1);
  QCOMPARE(profile_->Get("Config/FirmwarePort").toInt(), 5);
  QCOMPARE(profile_->Get("Config/TarvelPort").toInt(), 3);
  QCOMPARE(profile_->Get("Config/FirmwareFile").toString(), firmware);
  QCOMPARE(profile_->Get("Config/Nss").toString(), "сеть");
  QCOMPARE(profile_->Get("Config/Verbose").toInt(), 1);
  QCOMPARE(profile_->Get("Recent File List/File1").toString(), firmware);
  // The key goes back protected and reads back the same.
  const std::string stored = profile_->Get("Config/Key").toString().toStdString();
  // The key was stored as plain text and was not edited, yet OK writes it in protected form. An
  // old plain value is thus converted by the first OK.
  QVERIFY(IsProtectedSecret(stored));
  // Looks through the whole profile and not only Config/Key, so a plain copy of the key under some
  // other name would fail as well, with that name in the message.
  const auto settings = profile_->Settings();
  for (const QString& key : settings->allKeys())
    QVERIFY2(!settings->value(key).toString().contains("typed by hand"), qPrintable(key));
  // A second window on the same profile has only the protected value to start from, so the text in
  // its box shows that the value can be opened again.
  TestWindow again;
  QCOMPARE(Find<QLineEdit>(&again.dialog->devicePage(), "keyEdit")->text(), "typed by hand");
}

// The two rows are the two ways out of an unreadable key: pressing OK without touching it, and
// replacing it.
void UiWindowTest::unreadableStoredKeyIsKept_data() {
  QTest::addColumn<QString>("typed");  // what the user types into the key box
  QTest::newRow("nothing typed") << QString();
  QTest::newRow("a new key typed") << "new key";
}

// Seals a key, damages the sealed text and starts a window on it. The window has to warn and leave
// the box empty, but an empty box must not be saved over a value that may still open elsewhere.
void UiWindowTest::unreadableStoredKeyIsKept() {
  QFETCH(QString, typed);
  {
    // An App without a window is enough to write a protected value. The block destroys it before
    // the profile is read.
    App app;
    app.settings().SetSecret("Config/Key", "old key");
  }
  QString sealed = profile_->Get("Config/Key").toString();
  // Makes sure the damage below hits a protected value. A plain text would be taken as it is and
  // would show nothing about unreadable keys.
  QVERIFY(IsProtectedSecret(sealed.toStdString()));
  // It no longer opens (another user's profile, a new machine, a damaged
  // value): here it is damaged, which every platform's protection notices.
  sealed[sealed.size() - 6] = sealed[sealed.size() - 6] == 'A' ? 'B' : 'A';
  // One character near the end is certain to differ now: an 'A' became 'B', and any other
  // character became 'A'. The damaged text is also the value expected to survive OK.
  profile_->Set("Config/Key", sealed);
  {
    TestWindow window;
    MainWindow& dialog = *window.dialog;
    DevicePage& page = dialog.devicePage();
    const DeviceControls dev(page);
    QLineEdit* keyEdit = dev.keyEdit;
    QVERIFY(keyEdit->text().isEmpty());
    const QStringList lines = LogTexts(dialog);
    // Exactly one line: the failure is reported once, and nothing else is logged at the start.
    QCOMPARE(lines.size(), 1);
    QVERIFY(lines[0].startsWith("Не удалось прочитать сохранённый ключ WiFi"));
    QTextCursor cursor(dialog.eventLog().document());
    // QTextCursor::charFormat describes the character before the cursor, so the cursor steps over
    // the first character to read the colour of the line.
    cursor.movePosition(QTextCursor::Right);
    QCOMPARE(cursor.charFormat().foreground().color(), QColor(192, 192, 0));  // Warning
    if (!typed.isEmpty()) {
      // Setting the text from code is not an edit by the user, and QLineEdit emits no textEdited
      // for it. OnKeyTaken is therefore called directly, so that the page takes the new key before
      // OK.
      keyEdit->setText(typed);
      page.OnKeyTaken();
    }
    dialog.accept();
  }
  const QString stored = profile_->Get("Config/Key").toString();
  if (typed.isEmpty()) {
    QCOMPARE(stored, sealed);  // untouched, not overwritten with nothing
  } else {
    // The new key has to replace the damaged value and be protected in turn. A second window then
    // opens it and gets the typed text.
    QVERIFY(stored != sealed && IsProtectedSecret(stored.toStdString()));
    TestWindow again;
    QCOMPARE(again.dialog->devicePage().key, typed);
  }
}

// Page numbers count from 0 and there are two pages, so 2 and -1 are out of range on either side
// and fall back to page 0. Interface values other than 0 and 1 check neither radio button.
void UiWindowTest::storedPageAndInterface_data() {
  QTest::addColumn<int>("page");
  QTest::addColumn<int>("activePage");
  QTest::addColumn<int>("interfaceValue");
  QTest::addColumn<bool>("rsGate");
  QTest::addColumn<bool>("ppp");
  QTest::newRow("page 1, PPPoS") << 1 << 1 << 1 << false << true;
  QTest::newRow("page 2, value 5") << 2 << 0 << 5 << false << false;
  QTest::newRow("page -1, value -1020") << -1 << 0 << -1020 << false << false;
}

void UiWindowTest::storedPageAndInterface() {
  QFETCH(int, page);
  QFETCH(int, activePage);
  QFETCH(int, interfaceValue);
  QFETCH(bool, rsGate);
  QFETCH(bool, ppp);
  profile_->Set("Config/CurrentPage", page);
  profile_->Set("Config/TarvelInterface", interfaceValue);
  TestWindow window;
  const DeviceControls dev(window.dialog->devicePage());
  QCOMPARE(window.dialog->tabWidget().currentIndex(), activePage);
  QCOMPARE(dev.rsGateRadio->isChecked(), rsGate);
  QCOMPARE(dev.pppRadio->isChecked(), ppp);
  window.dialog->accept();
  // OK writes the state the window really has, not the value it read. The row with page 2 and
  // interface 5 ends with 0 and -1020 in the profile.
  QCOMPARE(profile_->Get("Config/CurrentPage").toInt(), activePage);
  // The same mapping as in the window: 1 for PPPoS, 0 for the other radio button, -1020 for
  // neither.
  QCOMPARE(profile_->Get("Config/TarvelInterface").toInt(), ppp ? 1 : rsGate ? 0 : -1020);
}

// The first two rows sit on either side of the limit at the right edge: a window that starts 5
// pixels from it is refused, one that starts 6 pixels from it is accepted. The distance is turned
// into x only in the test, because the desktop width is not known here.
void UiWindowTest::placementCheck_data() {
  QTest::addColumn<int>("fromRight");  // x = desktop width - fromRight
  QTest::addColumn<int>("y");
  QTest::addColumn<bool>("applied");
  QTest::newRow("width - 5") << 5 << 10 << false;
  QTest::newRow("width - 6") << 6 << 10 << true;
  // A fromRight of 0 is no distance but a mark for x = -4. Together with y = -4 it is the corner
  // of a frame that hangs over the screen's edges.
  QTest::newRow("closed maximised") << 0 << -4 << false;
}

void UiWindowTest::placementCheck() {
  QFETCH(int, fromRight);
  QFETCH(int, y);
  QFETCH(bool, applied);
  const QRect desktop = QGuiApplication::primaryScreen()->geometry();
  // With a desktop 800 pixels wide, the first row gives x = 795 and the second x = 794.
  const int x = fromRight > 0 ? desktop.width() - fromRight : -4;
  profile_->Set("Config/x", x);
  profile_->Set("Config/y", y);
  profile_->Set("Config/cx", 620);
  profile_->Set("Config/cy", 480);
  TestWindow window;
  const QRect outer = window.dialog->frameGeometry();
  if (applied) {
    // cx and cy are the outer size, frame included, so the whole frame rectangle must equal the
    // stored numbers.
    QCOMPARE(outer, QRect(x, y, 620, 480));
  } else {
    // A refused placement is dropped as a whole: a stored size must not be applied when only the
    // position is bad.
    QVERIFY(outer.x() != x);
    QVERIFY(outer.size() != QSize(620, 480));
  }
}

// Goes through the two ways of leaving without OK, Esc and the close box, in the same window. It
// is shown again in between, since the first of them hides it.
void UiWindowTest::closingWithoutOkStoresNothing() {
  {
    TestWindow window;
    window.dialog->show();
    // The key goes to the log pane, not to the window, so this also checks that the pane lets Esc
    // through to the dialog.
    QTest::keyClick(&window.dialog->eventLog(), Qt::Key_Escape);
    QVERIFY(!window.dialog->isVisible());
    QCOMPARE(window.dialog->result(), int(QDialog::Rejected));
    window.dialog->show();
    window.dialog->close();  // the close box
    QVERIFY(!window.dialog->isVisible());
  }
  // The whole group must be absent. Looking at single values could miss one that was written after
  // all.
  QVERIFY(profile_->Settings()->childGroups().indexOf("Config") < 0);
}

// Follows the window from idle to busy and back. Esc and OK are ignored while it is busy, the
// close box is answered with a message, and the session may not end. Busy is a count, not a flag,
// so calls with true and false have to be paired.
void UiWindowTest::busyWindowRefusesToClose() {
  TestWindow window;
  MainWindow& dialog = *window.dialog;
  dialog.show();
  dialog.SetBusy(true);
  QVERIFY(!dialog.eventLog().isEnabled() && !dialog.okButton().isEnabled());
  QVERIFY(!dialog.QueryEndSession());

  // Both are refused without a box. The timer that answers one is armed only afterwards.
  dialog.reject();  // Esc
  dialog.accept();  // OK
  QVERIFY(dialog.isVisible());
  QString boxText;
  // close() does not return while its message box is open. The timer has to be armed first: it
  // fires in the box's own event loop, keeps the text and accepts the box, which lets close() go
  // on.
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // If no box came up, the text stays empty and the comparison after close() fails, rather than
    // this callback using a null pointer.
    if (!box) return;
    boxText = box->text();
    box->accept();
  });
  dialog.close();  // the close box
  QCOMPARE(boxText, "Сейчас нельзя закрыть программу");
  QVERIFY(dialog.isVisible());
  QVERIFY(profile_->Settings()->childGroups().indexOf("Config") < 0);

  // Both pages run; the first to end leaves the window busy for the other.
  dialog.SetBusy(true);
  // Two calls with true are outstanding at this point, so the first false brings the count from 2
  // to 1 and the window stays busy.
  dialog.SetBusy(false);
  QVERIFY(dialog.busy() && !dialog.okButton().isEnabled());

  // The count reaches 0 here. Closing, ending the session and the controls are free again, and
  // close() works without a box.
  dialog.SetBusy(false);
  QVERIFY(dialog.QueryEndSession());
  QVERIFY(dialog.eventLog().isEnabled() && dialog.okButton().isEnabled());
  dialog.close();
  QVERIFY(!dialog.isVisible());
}

// QDialog takes Esc as reject and Enter as accept when a child lets the key pass. Inside the
// page's file box and port list both keys must stop before they reach the window, or a stray Enter
// would save and quit.
void UiWindowTest::enterAndEscInsideAPageDoNotEndTheWindow() {
  TestWindow window;
  const FirmwareControls fw(window.dialog->firmwarePage());
  window.dialog->show();
  // Setting the focus needs a window that is really on screen, so the test waits for it before
  // sending keys.
  QVERIFY(QTest::qWaitForWindowExposed(window.dialog.get(), kWaitLimitMs));
  for (QWidget* inside : std::initializer_list<QWidget*>{fw.fileEdit, fw.portList}) {
    inside->setFocus();
    QTest::keyClick(inside, Qt::Key_Escape);
    QTest::keyClick(inside, Qt::Key_Return);
    QVERIFY(window.dialog->isVisible());
  }
  QVERIFY(profile_->Settings()->childGroups().indexOf("Config") < 0);
}

// The rows cover the number of files, the extension and the length. The upper-case name shows that
// the extension is compared without regard to case. The last row has a folder name of 300
// characters, and its path must appear in the log uncut.
void UiWindowTest::drops_data() {
  QTest::addColumn<QStringList>("files");
  QTest::addColumn<QString>("line");
  QTest::addColumn<bool>("taken");
  const QString longPath = SystemPath("/" + QString(300, 'd') + "/FIRMWARE.HEX");
  QTest::newRow("two files") << QStringList{SystemPath("/fw/a.hex"), SystemPath("/fw/b.hex")}
                             << "Можно прошить только один файл!" << false;
  QTest::newRow("FIRMWARE.HEX") << QStringList{SystemPath("/fw/FIRMWARE.HEX")}
                                << "Файл: " + SystemPath("/fw/FIRMWARE.HEX") << true;
  QTest::newRow("notes.txt") << QStringList{SystemPath("/fw/notes.txt")}
                             << "Неверное расширение файла " + SystemPath("/fw/notes.txt") << false;
  QTest::newRow("long path kept whole") << QStringList{longPath} << "Файл: " + longPath << true;
}

void UiWindowTest::drops() {
  QFETCH(QStringList, files);
  QFETCH(QString, line);
  QFETCH(bool, taken);
  // An old file and page 1 are stored first, so that a refused drop can be seen to keep the file,
  // and an accepted one to keep the page.
  profile_->Set("Config/FirmwareFile", SystemPath("/old/board.hex"));
  profile_->Set("Config/CurrentPage", 1);
  TestWindow window;
  MainWindow& dialog = *window.dialog;
  dialog.show();

  QMimeData mime;
  QList<QUrl> urls;
  for (const QString& file : files)
    urls.append(QUrl::fromLocalFile(file));
  mime.setUrls(urls);
  // QDropEvent holds only a pointer to the mime data, which therefore has to outlive both events.
  QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&dialog, &enter);
  // The enter event is accepted in all rows, even for two files or a wrong extension. The files
  // are judged at the drop, where the log can say why they were refused.
  QVERIFY(enter.isAccepted());
  QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&dialog, &drop);

  // The whole log is compared, so a second line about the same drop would fail too.
  QCOMPARE(LogTexts(dialog), QStringList{line});
  QTextCursor cursor(dialog.eventLog().document());
  cursor.movePosition(QTextCursor::Right);
  QCOMPARE(cursor.charFormat().foreground().color(), taken ? QColor(0, 128, 0) : QColor(128, 0, 0));
  QCOMPARE(dialog.tabWidget().currentIndex(), 1);  // a drop never changes the page
  const QString expected = taken ? files[0] : SystemPath("/old/board.hex");
  QCOMPARE(dialog.firmwarePage().GetFilePath(), expected);
  // An accepted file is stored at the drop itself, as OK is not pressed here. After a refused drop
  // the value is missing and reads as an empty string.
  QCOMPARE(profile_->Get("Config/Filename1").toString(), taken ? files[0] : QString());
  // None of these names a file that can be read (see unreadableFilesStayOutOfTheRecentList).
  QVERIFY(window.app->recentFiles().entries().isEmpty());
}

// A file a run would refuse as unreadable is no file to come back to: however
// it arrives, it stays out of the recent-file list, and a readable one enters.
void UiWindowTest::unreadableFilesStayOutOfTheRecentList() {
  const QString readable = QDir::toNativeSeparators(profile_->path() + "/board.hex");
  QVERIFY(QFile(readable).open(QIODevice::WriteOnly));
  const QString missing = QDir::toNativeSeparators(profile_->path() + "/missing.hex");
  const QString folder = QDir::toNativeSeparators(profile_->path() + "/folder.hex");
  // A folder with the right extension exists but cannot be read as a file, so a check for mere
  // existence would let it through.
  QVERIFY(QDir().mkpath(folder));
  for (const QString& path : {missing, folder, readable}) {
    // Gives each path an empty recent-file list of its own. The files themselves stay in the
    // directory of profile_.
    TempProfile profile;
    {
      TestWindow window;
      MainWindow& dialog = *window.dialog;
      // The path arrives by the command line, by a drop and finally as the page's file when OK is
      // pressed. The readable file must still be listed once, not three times.
      window.app->TakeCommandLine({path});
      dialog.OnDropFiles({path});
      QCOMPARE(dialog.firmwarePage().GetFilePath(), path);  // the page still shows it
      dialog.accept();
      QCOMPARE(window.app->recentFiles().entries(),
               path == readable ? QStringList{readable} : QStringList());
    }
    // Read after the window and its App are gone, so the stored list is checked as well as the one
    // in memory.
    QCOMPARE(profile.Get("Recent File List/File1").toString(),
             path == readable ? readable : QString());
  }
}

// Sends a file to each visible widget on both pages, since text boxes and the log pane would by
// themselves take a drop as text.
void UiWindowTest::dropOnAnyControlIsTheWindowsDrop() {
  TestWindow window;
  MainWindow& dialog = *window.dialog;
  dialog.show();
  QVERIFY(QTest::qWaitForWindowExposed(&dialog, kWaitLimitMs));
  // Counts the drops over both pages. It makes the file names differ and finds the log line: the
  // third drop is drop3.hex and has index 2.
  int dropped = 0;
  for (int page : {0, 1}) {
    dialog.tabWidget().ActivatePage(page);
    for (QWidget* target : dialog.findChildren<QWidget*>()) {
      // findChildren also returns the widgets of the page that is not shown, which a user could
      // not drop on.
      if (!target->isVisible()) continue;
      const QString file = SystemPath(QStringLiteral("/fw/drop%1.hex").arg(++dropped));
      QMimeData mime;
      // As file managers offer a file: its URL, and the URL as plain text too.
      mime.setUrls({QUrl::fromLocalFile(file)});
      mime.setText(QUrl::fromLocalFile(file).toString());
      const QPoint inside = target->rect().center();
      QDragEnterEvent enter(inside, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
      // The enter event has to come first, as in a real drag: Qt passes the drop on to the widget
      // that accepted the enter.
      QApplication::sendEvent(target, &enter);
      QDropEvent drop(inside, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(target, &drop);
      const QString where = target->metaObject()->className() + (" " + target->objectName());
      // QStringList::value gives an empty string for a missing index, so a lost drop fails with
      // the widget's name instead of stopping the program.
      QVERIFY2(LogTexts(dialog).value(dropped - 1) == "Файл: " + file, qPrintable(where));
      QVERIFY2(dialog.firmwarePage().GetFilePath() == file, qPrintable(where));
    }
  }
  // No box took the drop as text.
  for (QLineEdit* box : dialog.findChildren<QLineEdit*>())
    QVERIFY2(!box->text().contains("file:"), qPrintable(box->objectName()));
  // The window logs a plain path, so "file:" in the pane could only come from the URL being
  // inserted as text.
  QVERIFY(!dialog.eventLog().toPlainText().contains("file:"));
}

void UiWindowTest::recentMenuOpensItsFile() {
  TestWindow window;
  MainWindow& dialog = *window.dialog;
  // The menu is filled when aboutToShow arrives. Emitting it by hand does this without opening a
  // popup, and it has to be repeated after the list changes.
  emit dialog.recentMenu().aboutToShow();
  QCOMPARE(dialog.recentMenu().actions().size(), 1);
  QCOMPARE(dialog.recentMenu().actions()[0]->text(), "Последние файлы");
  QVERIFY(!dialog.recentMenu().actions()[0]->isEnabled());

  // The file added last comes first in the menu, so a.hex ends up as the second entry.
  window.app->recentFiles().Add(SystemPath("/fw/a.hex"));
  window.app->recentFiles().Add(SystemPath("/home/user/projects/firmware/v2/board.hex"));
  emit dialog.recentMenu().aboutToShow();
  const QList<QAction*> entries = dialog.recentMenu().actions();
  QCOMPARE(entries.size(), 2);
  // The long path loses its leading folders: /home/user/projects is replaced by "..." and the last
  // two folders and the name stay. The shorter a.hex path is shown whole.
  QCOMPARE(entries[0]->text(), "&1 " + SystemPath("/.../firmware/v2/board.hex"));
  QCOMPARE(entries[1]->text(), "&2 " + SystemPath("/fw/a.hex"));
  dialog.SetBusy(true);  // the recent files are open to the user even during a run
  entries[1]->trigger();
  QCOMPARE(dialog.firmwarePage().GetFilePath(), SystemPath("/fw/a.hex"));
  QCOMPARE(dialog.tabWidget().currentIndex(), 0);
  dialog.SetBusy(false);
}

// On Windows the item is in the window's system menu (the offscreen platform
// has none); elsewhere it stays on the menu bar, between the board menu and
// the history.
void UiWindowTest::aboutItemOpensTheAboutBox() {
  TestWindow window;
  QStringList items;
  QAction* about = nullptr;
  // Collects the items in menu order, so the comparison below checks their places as well as their
  // presence.
  for (QAction* action : window.dialog->findChild<QMenuBar*>()->actions()) {
    items << action->text();
    if (action->text() == "&О программе...") about = action;
  }
#ifdef _WIN32
  QCOMPARE(items, QStringList({"Последние файлы", "Плата", "Журнал работ…"}));
  QVERIFY(about == nullptr);
#else
  QCOMPARE(items, QStringList({"Последние файлы", "Плата", "&О программе...", "Журнал работ…"}));
  QString opened;
  // trigger() does not return while the box is open, so the timer that notes its title and closes
  // it is armed beforehand.
  QTimer::singleShot(0, [&] {
    if (QWidget* box = QApplication::activeModalWidget()) {
      opened = box->windowTitle();
      box->close();
    }
  });
  about->trigger();
  QCOMPARE(opened, "О программе");
#endif
}

// Files from the command line are taken by the App before there is a window. The good one goes to
// the recent-file list and to Config/Filename1, while the firmware page keeps its own stored file.
void UiWindowTest::commandLineFileGoesToTheRecentList() {
  profile_->Set("Config/FirmwareFile", SystemPath("/old/board.hex"));
  const QString file = profile_->path() + "/A.HEX";
  QVERIFY(QFile(file).open(QIODevice::WriteOnly));
  const QString notes = profile_->path() + "/notes.txt";
  QVERIFY(QFile(notes).open(QIODevice::WriteOnly));
  {
    App app;
    app.TakeCommandLine({file});
    // This file exists and can be read, so its extension alone keeps it out of the list.
    app.TakeCommandLine({notes});
    QCOMPARE(app.recentFiles().entries(), QStringList{file});
    // The page still starts with the stored file.
    MainWindow dialog(
        app, std::make_unique<testing::FakePorts>(std::make_shared<std::vector<PortDevice>>()),
        false);
    QCOMPARE(dialog.firmwarePage().GetFilePath(), SystemPath("/old/board.hex"));
  }
  QCOMPARE(profile_->Get("Config/Filename1").toString(), file);
  QCOMPARE(profile_->Get("Recent File List/File1").toString(), file);
}

// An empty line means that the change is ignored. Only COM ports with a number above 0 count, with
// or without the device prefix, and the log shows the name as it was given.
void UiWindowTest::portChangesAreLoggedAndRefillBothLists_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<bool>("arrived");
  QTest::addColumn<QString>("line");
  QTest::newRow("COM7 arrives") << "COM7" << true << "Добавлен порт: COM7";
  QTest::newRow("COM7 leaves") << "COM7" << false << "Удалён порт: COM7";
  QTest::newRow("\\\\.\\COM12 arrives") << "\\\\.\\COM12" << true << "Добавлен порт: \\\\.\\COM12";
  QTest::newRow("LPT1") << "LPT1" << true << "";
  QTest::newRow("COM0") << "COM0" << true << "";
}

void UiWindowTest::portChangesAreLoggedAndRefillBothLists() {
  QFETCH(QString, name);
  QFETCH(bool, arrived);
  QFETCH(QString, line);
  profile_->Set("Config/FirmwarePort", 5);
  profile_->Set("Config/TarvelPort", 3);
  TestWindow window;
  MainWindow& dialog = *window.dialog;
  const DeviceControls dev(dialog.devicePage());
  const FirmwareControls fw(dialog.firmwarePage());
  // The new port is put into the fake list in all rows, also where COM7 leaves or the name is
  // ignored. The lists show it only if they are read again, so their length tells whether a refill
  // took place.
  window.devices->push_back(testing::SerialPortDevice(7));
  dialog.OnDeviceChange(arrived, name);
  QCOMPARE(LogTexts(dialog), line.isEmpty() ? QStringList{} : QStringList{line});
  // The none entry and two ports make 3. After a refill the added port makes 4.
  const int expectedCount = line.isEmpty() ? 3 : 4;
  QCOMPARE(fw.portList->count(), expectedCount);
  QCOMPARE(dev.portList->count(), expectedCount);
  // A refill rebuilds the lists but has to keep the port the user had selected in each.
  QCOMPARE(fw.portList->currentText(), "Test Port (COM5)");
  QCOMPARE(dev.portList->currentText(), "Test Port (COM3)");
  if (!line.isEmpty()) {
    QTextCursor cursor(dialog.eventLog().document());
    cursor.movePosition(QTextCursor::Right);
    QCOMPARE(cursor.charFormat().foreground().color(),
             arrived ? QColor(0, 128, 0) : QColor(128, 0, 0));
  }
}

// A widget's rectangle in the main window's coordinates.
static QRect Place(QWidget* widget, QWidget* window) {
  return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
}

// Grows the window by 100 x 80 and compares rectangles in window coordinates: the tabs take only
// the width, the log takes both, and the OK button moves by both without changing size.
void UiWindowTest::resizeWidensTabMovesOkAndGrowsLog() {
  TestWindow window;
  MainWindow& dialog = *window.dialog;
  dialog.show();
  QVERIFY(QTest::qWaitForWindowExposed(&dialog, kWaitLimitMs));
  const QRect tab = Place(&dialog.tabWidget(), &dialog);
  const QRect log = Place(&dialog.eventLog(), &dialog);
  const QRect ok = Place(&dialog.okButton(), &dialog);
  dialog.resize(dialog.size() + QSize(100, 80));
  // The layout may follow the resize later, through the event loop, so the first comparison
  // retries.
  QTRY_COMPARE_WITH_TIMEOUT(Place(&dialog.tabWidget(), &dialog), tab.adjusted(0, 0, 100, 0),
                            kWaitLimitMs);
  QCOMPARE(Place(&dialog.eventLog(), &dialog), log.adjusted(0, 0, 100, 80));
  QCOMPARE(Place(&dialog.okButton(), &dialog), ok.translated(100, 80));

  dialog.resize(100, 100);  // never smaller than 450 x 350
  QTRY_VERIFY_WITH_TIMEOUT(dialog.width() >= 450 && dialog.height() >= 350, kWaitLimitMs);
}

void UiWindowTest::nothingOverlapsAtTheMinimumSize() {
  // A long name, as adapters have them: the end with the port number stays.
  TestWindow window({{"USB-Serial Controller with a rather long friendly name (COM5)", "Serial",
                      "COM5", "/dev/null"}});
  MainWindow& dialog = *window.dialog;
  dialog.show();
  QVERIFY(QTest::qWaitForWindowExposed(&dialog, kWaitLimitMs));
  dialog.resize(dialog.minimumSize());
  // The resize may take effect late, and rectangles measured before it would belong to the larger
  // window.
  QTRY_COMPARE_WITH_TIMEOUT(dialog.size(), QSize(450, 350), kWaitLimitMs);
  for (int index : {0, 1}) {
    dialog.tabWidget().ActivatePage(index);
    QWidget* page = dialog.tabWidget().widget(index);
    QTRY_VERIFY_WITH_TIMEOUT(page->isVisible(), kWaitLimitMs);
    PortComboBox* ports = Find<PortComboBox>(page, "portList");
    // Entry 0 is the none entry, so 1 is the port with the long name.
    ports->setCurrentIndex(1);
    QVERIFY(ports->ShownText().endsWith("(COM5)"));
    QVERIFY(ports->ShownText().contains(QChar(0x2026)));  // shortened in the middle
    Find<QPushButton>(page, "stopButton")->show();        // as during a run: everything still fits
    QList<QWidget*> shown;
    for (QWidget* widget : page->findChildren<QWidget*>())
      if (widget->isVisible()) shown.append(widget);
    for (QWidget* widget : shown) {
      auto* button = qobject_cast<QAbstractButton*>(widget);
      if (button && !qobject_cast<QToolButton*>(button))  // the tab bar's scroll arrows
        QVERIFY2(button->width() >= button->minimumSizeHint().width(),
                 qPrintable(QStringLiteral("%1 is cut short: %2 of %3 pixels")
                                .arg(button->text())
                                .arg(button->width())
                                .arg(button->minimumSizeHint().width())));
    }
    for (QWidget* a : shown) {
      // Maps the widget into page coordinates first, because its own position is relative to its
      // direct parent.
      QVERIFY2(page->rect().contains(QRect(a->mapTo(page, QPoint(0, 0)), a->size())),
               qPrintable(a->objectName() + " sticks out"));
      for (QWidget* b : shown) {
        // A widget lies inside its ancestors by design, so only pairs that are not nested may be
        // held to the rule.
        if (a == b || a->isAncestorOf(b) || b->isAncestorOf(a)) continue;
        const QRect ra(a->mapTo(page, QPoint(0, 0)), a->size());
        const QRect rb(b->mapTo(page, QPoint(0, 0)), b->size());
        const QString names = QStringLiteral("%1 '%2' over %3 '%4'")
                                  .arg(a->metaObject()->className(), a->objectName(),
                                       b->metaObject()->className(), b->objectName());
        // Touching edges are allowed: a widget 10 pixels wide at x = 0 covers 0 to 9 and does not
        // intersect its neighbour at x = 10.
        QVERIFY2(!ra.intersects(rb), qPrintable(names));
      }
    }
  }
}

// In the smallest window the log still shows its newest line whole: long
// lines wrap rather than scroll sideways, and a resize keeps the end in view.
void UiWindowTest::logShowsItsNewestLineAtTheMinimumSize() {
  TestWindow window;
  MainWindow& dialog = *window.dialog;
  EventLog& log = dialog.eventLog();
  dialog.show();
  QVERIFY(QTest::qWaitForWindowExposed(&dialog, kWaitLimitMs));
  dialog.resize(dialog.minimumSize());
  QTRY_COMPARE_WITH_TIMEOUT(dialog.size(), dialog.minimumSize(), kWaitLimitMs);
  // True when the end of the newest line is inside the viewport and the log is scrolled fully
  // down. cursorRect gives viewport coordinates, so the two rectangles can be compared directly.
  auto newestInView = [&log] {
    QTextCursor end(log.document());
    end.movePosition(QTextCursor::End);
    end.movePosition(QTextCursor::PreviousBlock);  // the last line, before the final break
    end.movePosition(QTextCursor::EndOfBlock);     // its end, where a long line wraps to
    const QRect line = log.cursorRect(end);
    return log.viewport()->rect().contains(line) &&
           log.verticalScrollBar()->value() == log.verticalScrollBar()->maximum();
  };
  for (int i = 0; i < 12; ++i)
    dialog.AppendLog(QStringLiteral("Строка %1 ").arg(i).repeated(i % 3 == 2 ? 12 : 1),
                     LogLevel::Info);
  QVERIFY(newestInView());
  QVERIFY(!log.horizontalScrollBar()->isVisible());
  // A hidden scroll bar could still have room to scroll. A maximum of 0 says that no line is wider
  // than the pane.
  QCOMPARE(log.horizontalScrollBar()->maximum(), 0);
  // Going wider and back wraps the lines anew both times, which changes the height of the text and
  // would leave an old scroll position short of the end.
  dialog.resize(700, 500);
  QTRY_VERIFY_WITH_TIMEOUT(newestInView(), kWaitLimitMs);
  dialog.resize(dialog.minimumSize());
  QTRY_VERIFY_WITH_TIMEOUT(newestInView(), kWaitLimitMs);
}

void UiWindowTest::workerLinesArriveInOrder() {
  TestWindow window;
  MainWindow& dialog = *window.dialog;
  dialog.SetBusy(true);  // lines still arrive in a disabled pane
  // Filled by the worker and read here only after join(), so it needs no lock.
  std::vector<int> shownBeforeReturn;
  std::thread worker([&] {
    for (const char* text : {"один", "два", "три"}) {
      dialog.Log(text, LogLevel::Detail);
      // The call returns only once the line is in the pane.
      shownBeforeReturn.push_back(dialog.eventLog().document()->blockCount() - 1);
    }
  });
  // Has to come before join(). Log waits until its line is in the pane, which takes this thread's
  // event loop; joining first would leave both threads waiting for each other.
  QTRY_COMPARE_WITH_TIMEOUT(LogTexts(dialog).size(), 3, kWaitLimitMs);
  worker.join();
  QCOMPARE(LogTexts(dialog), QStringList({"один", "два", "три"}));
  // The pane ends with an empty block, so the block count less one is the number of lines: 1, 2
  // and 3 after the three calls.
  QCOMPARE(shownBeforeReturn, std::vector<int>({1, 2, 3}));
  dialog.SetBusy(false);
}

}  // namespace corvane

// Supplies main() with a QApplication. The moc file is included below because the Q_OBJECT class
// is defined in this source file and not in a header.
QTEST_MAIN(corvane::UiWindowTest)
#include "ui_window_test.moc"
