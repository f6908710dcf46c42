// The desktop program's small parts: recent-file list and menu texts, the
// command line, the protected Wi-Fi key, the event log's lines, the About text.
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <QTemporaryDir>
#include <QTextBlock>
#include <QTranslator>
#include <QtTest>
#include <fstream>
#include <thread>

#include "ui/about_dialog.h"
#include "ui/app.h"
#include "ui/event_log.h"
#include "ui/key_protect.h"
#include "ui/recent_file_list.h"
#include "ui/ui_thread.h"
#include "ui/worker_run.h"
#include "ui_fixture.h"

namespace corvane {

using testing::SystemPath;

class UiPartsTest : public QObject {
  Q_OBJECT
 private slots:
  void abbreviatesPathsForTheMenu_data();
  void abbreviatesPathsForTheMenu();
  void recentListKeepsFourNewestFirst();
  void recentListRoundTripsThroughTheProfile();
  void commandLineFile_data();
  void commandLineFile();
#ifndef _WIN32
  // The per-user key file of the libsodium protection; DPAPI keeps the user's
  // key itself (key_protect_test covers what both share).
  void keyIsStoredProtected();
  void keyOfAnotherUserDamagedOrMissingReadsNothing();
#endif
  void logLineHasTimeStampBoldAndColour_data();
  void logLineHasTimeStampBoldAndColour();
  void logLineKeepsOwnLineBreaksAndDropsSelection();
  void aboutTextNamesTheVersion();
  void workerRunServesReportsUntilItsEnd();
  void stopReachesTheRunThroughItsCheck();
  void qtDialogsAndMenusSpeakRussian_data();
  void qtDialogsAndMenusSpeakRussian();
};

void UiPartsTest::abbreviatesPathsForTheMenu_data() {
  QTest::addColumn<QString>("path");
  QTest::addColumn<QString>("shown");
  QTest::newRow("fits") << "/fw/board.hex"
                        << "/fw/board.hex";
  QTest::newRow("exactly 30") << "/home/user/firmware/board1.hex"
                              << "/home/user/firmware/board1.hex";
  QTest::newRow("folders dropped") << "/home/user/projects/firmware/v2/board.hex"
                                   << "/.../firmware/v2/board.hex";
  QTest::newRow("only the name fits after root") << "/home/user/a_long_name_1234567xy.hex"
                                                 << "/.../a_long_name_1234567xy.hex";
  QTest::newRow("name too long for a root") << "/home/user/a_long_name_1234567xyz.hex"
                                            << "a_long_name_1234567xyz.hex";
  QTest::newRow("name alone too long") << "/x/a_name_that_is_longer_than_thirty_chars.hex"
                                       << "a_name_that_is_longer_than_thirty_chars.hex";
#ifdef _WIN32
  QTest::newRow("drive") << "C:\\home\\user\\projects\\firmware\\v2\\board.hex"
                         << "C:\\...\\firmware\\v2\\board.hex";
  QTest::newRow("share") << "\\\\server\\share\\projects\\firmware\\board.hex"
                         << "\\\\server\\share\\...\\board.hex";
#endif
}

void UiPartsTest::abbreviatesPathsForTheMenu() {
  QFETCH(QString, path);
  QFETCH(QString, shown);
  QCOMPARE(AbbreviatePath(path, RecentFileList::kMenuChars), shown);
}

void UiPartsTest::recentListKeepsFourNewestFirst() {
  RecentFileList list;
  list.Add("");  // an empty path names no file
  QVERIFY(list.entries().isEmpty());
  for (const char* path : {"/a.hex", "/b.hex", "/c.hex", "/d.hex", "/e.hex"})
    list.Add(path);
  QCOMPARE(list.entries(), QStringList({"/e.hex", "/d.hex", "/c.hex", "/b.hex"}));
  list.Add("/c.hex");  // moves up, no double
  QCOMPARE(list.entries(), QStringList({"/c.hex", "/e.hex", "/d.hex", "/b.hex"}));
  QCOMPARE(list.MenuText(0), "&1 /c.hex");
  list.Add("/R&D/x.hex");
  QCOMPARE(list.MenuText(0), "&1 /R&&D/x.hex");

  // One file however it is spelt, as the system sees names: on Windows the
  // newest spelling stays; elsewhere letter case makes another file.
  RecentFileList spelt;
#ifdef _WIN32
  spelt.Add("C:/fw/a.hex");
#else
  spelt.Add("/fw/a.hex");
#endif
  spelt.Add(SystemPath("/FW/A.hex"));
#ifdef _WIN32
  QCOMPARE(spelt.entries(), QStringList{"C:\\FW\\A.hex"});
  spelt.Add("c:/fw/a.hex");
  QCOMPARE(spelt.entries(), QStringList{"c:/fw/a.hex"});
#else
  QCOMPARE(spelt.entries(), QStringList({"/FW/A.hex", "/fw/a.hex"}));
#endif
}

void UiPartsTest::recentListRoundTripsThroughTheProfile() {
  QTemporaryDir dir;
  QSettings profile(dir.filePath("p.ini"), QSettings::IniFormat);
  RecentFileList list;
  for (const char* path : {"/a.hex", "/b.hex", "/c.hex"})
    list.Add(path);
  profile.setValue("Recent File List/File4", "/stale.hex");
  list.Save(profile);
  QCOMPARE(profile.value("Recent File List/File1").toString(), "/c.hex");
  QVERIFY(!profile.contains("Recent File List/File4"));
  RecentFileList loaded;
  loaded.Load(profile);
  QCOMPARE(loaded.entries(), list.entries());
}

void UiPartsTest::commandLineFile_data() {
  QTest::addColumn<QStringList>("arguments");
  QTest::addColumn<bool>("taken");
  const QString hex = SystemPath("/fw/a.hex");
  QTest::newRow("hex") << QStringList{hex} << true;
  QTest::newRow("upper case") << QStringList{SystemPath("/fw/A.HEX")} << true;
  QTest::newRow("unknown switch ignored") << QStringList{"-nologo", hex} << true;
  QTest::newRow("hex.bak") << QStringList{SystemPath("/fw/a.hex.bak")} << false;
  QTest::newRow("txt") << QStringList{SystemPath("/fw/a.txt")} << false;
  QTest::newRow("print switch") << QStringList{"-p", hex} << false;
  QTest::newRow("nothing") << QStringList{} << false;
#ifdef _WIN32
  // Switches start with '/' as well on Windows, so a path must not.
  QTest::newRow("/nologo ignored") << QStringList{"/nologo", hex} << true;
  QTest::newRow("/p prints") << QStringList{"/p", hex} << false;
  QTest::newRow("/fw/a.hex is a switch") << QStringList{"/fw/a.hex"} << false;
  QTest::newRow("relative") << QStringList{"fw/a.hex"} << true;
#endif
}

void UiPartsTest::commandLineFile() {
  QFETCH(QStringList, arguments);
  QFETCH(bool, taken);
  std::optional<QString> file = CommandLineFile(arguments);
  QCOMPARE(file.has_value() && HasHexExtension(*file), taken);
  if (taken) QCOMPARE(*file, arguments.last());  // as it was given
}

#ifndef _WIN32
void UiPartsTest::keyIsStoredProtected() {
  QTemporaryDir dir;
  const std::filesystem::path keyDir = dir.filePath("cfg").toStdString();
  std::optional<std::string> stored = ProtectSecret("27184052", keyDir);
  QVERIFY(stored);
  QVERIFY(IsProtectedSecret(*stored));
  QVERIFY(stored->find("27184052") == std::string::npos);
  QCOMPARE(ProtectSecret("27184052", keyDir) == stored, false);  // a fresh nonce each time
  QCOMPARE(UnprotectSecret(*stored, keyDir), std::optional<std::string>("27184052"));
  // A key put into the profile by hand is taken as it is.
  QCOMPARE(UnprotectSecret("plain key", keyDir), std::optional<std::string>("plain key"));

  struct stat st {};
  QCOMPARE(::stat((keyDir / "corvane_prog.key").c_str(), &st), 0);
  QCOMPARE(st.st_mode & 0777, 0600u);
}

void UiPartsTest::keyOfAnotherUserDamagedOrMissingReadsNothing() {
  QTemporaryDir dir;
  const std::filesystem::path mine = dir.filePath("mine").toStdString();
  const std::filesystem::path theirs = dir.filePath("theirs").toStdString();
  const std::string stored = ProtectSecret("secret", mine).value();
  QVERIFY(ProtectSecret("x", theirs));  // another key file
  QVERIFY(!UnprotectSecret(stored, theirs));
  std::string damaged = stored;
  damaged[damaged.size() - 3] = damaged[damaged.size() - 3] == 'A' ? 'B' : 'A';
  QVERIFY(!UnprotectSecret(damaged, mine));
  QVERIFY(!UnprotectSecret("sbx1:not base64!", mine));
  // The key file gone (another machine, a cleaned folder): nothing, not "".
  QVERIFY(std::filesystem::remove(mine / "corvane_prog.key"));
  QVERIFY(!UnprotectSecret(stored, mine));
}
#endif

void UiPartsTest::logLineHasTimeStampBoldAndColour_data() {
  QTest::addColumn<int>("level");
  QTest::addColumn<QColor>("colour");
  QTest::newRow("Info") << 0 << QColor(0, 0, 0);
  QTest::newRow("Success") << 1 << QColor(0, 128, 0);
  QTest::newRow("Warning") << 2 << QColor(192, 192, 0);
  QTest::newRow("Error") << 3 << QColor(128, 0, 0);
  QTest::newRow("Detail") << 4 << QColor(192, 192, 192);
  QTest::newRow("out of range") << 9 << QColor(0, 0, 0);
}

void UiPartsTest::logLineHasTimeStampBoldAndColour() {
  QFETCH(int, level);
  QFETCH(QColor, colour);
  EventLog pane;
  pane.AppendLog("первая", LogLevel::Info);
  pane.AppendLog("", static_cast<LogLevel>(level));
  const QStringList lines = pane.toPlainText().split('\n');
  QCOMPARE(lines.size(), 3);  // two lines and the empty one after the last break
  static const QRegularExpression stamp("^([01]\\d|2[0-3]):[0-5]\\d:[0-5]\\d  ");
  QVERIFY(stamp.match(lines[0]).hasMatch());
  QCOMPARE(lines[0].mid(10), "первая");
  QCOMPARE(lines[1].size(), 10);  // an empty text leaves the stamp and two spaces
  QTextCursor cursor(pane.document()->findBlockByNumber(1));
  cursor.movePosition(QTextCursor::Right);
  QCOMPARE(cursor.charFormat().foreground().color(), colour);
  QCOMPARE(cursor.charFormat().fontWeight(), int(QFont::Bold));
  QCOMPARE(FormatLogLine(QTime(0, 0, 0), "x"), "00:00:00  x");
  QCOMPARE(FormatLogLine(QTime(23, 59, 59), "x"), "23:59:59  x");
}

void UiPartsTest::logLineKeepsOwnLineBreaksAndDropsSelection() {
  EventLog pane;
  pane.AppendLog("a", LogLevel::Success);
  QTextCursor selection(pane.document());
  selection.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
  pane.setTextCursor(selection);  // the user has selected everything
  pane.AppendLog("b\r\nc", LogLevel::Error);
  QVERIFY(!pane.textCursor().hasSelection());
  QCOMPARE(pane.textCursor().position(), pane.document()->characterCount() - 1);
  const QStringList lines = pane.toPlainText().split('\n');
  QCOMPARE(lines.mid(1), QStringList({lines[1].left(10) + "b", "c", ""}));
  // The earlier line keeps its colour; both parts of the new one are dark red.
  QTextCursor first(pane.document()->findBlockByNumber(0));
  first.movePosition(QTextCursor::Right);
  QCOMPARE(first.charFormat().foreground().color(), QColor(0, 128, 0));
  QTextCursor third(pane.document()->findBlockByNumber(2));
  third.movePosition(QTextCursor::Right);
  QCOMPARE(third.charFormat().foreground().color(), QColor(128, 0, 0));
}

void UiPartsTest::aboutTextNamesTheVersion() {
  const QStringList lines = AboutText().split('\n');
  QCOMPARE(lines.size(), 4);
  QCOMPARE(lines[1], "Версия программы 1.2 сборка 26");
  QVERIFY(lines[2].isEmpty());
  AboutDialog about;
  about.show();
  QCOMPARE(about.text()->text(), AboutText());
  QCOMPARE(about.windowTitle(), "О программе");
}

// A run reports to the UI thread and waits there until each report is
// handled; waiting for its end on the UI thread must keep serving them.
void UiPartsTest::workerRunServesReportsUntilItsEnd() {
  QObject receiver;
  QStringList seen;
  auto report = [&](const QString& step) {
    CallOnUiThread(&receiver, [&seen, step] { seen << step; });
  };
  int finished = 0;  // outlives the run, whose end may come as it goes away
  {
    WorkerRun run;
    connect(&run, &WorkerRun::Finished, [&] { ++finished; });
    QVERIFY(run.Start([&] {
      report("one");
      report("two");
      return Verdict::Succeeded;
    }));
    QVERIFY(run.IsRunning());
    run.Wait();
    QCOMPARE(seen, QStringList({"one", "two"}));
    QVERIFY(!run.IsRunning());
    QCOMPARE(finished, 1);
    QVERIFY(run.Start([&] {  // a second run on the same object
      report("three");
      return Verdict::Succeeded;
    }));
    // ... still going when the object goes away: its end is waited for.
  }
  QCOMPARE(seen, QStringList({"one", "two", "three"}));
}

// The stop asked for reaches the run through its stop check; a run that got
// to its successful end first is not a stopped run, and a new run starts
// without the last one's stop.
void UiPartsTest::stopReachesTheRunThroughItsCheck() {
  WorkerRun run;
  std::function<bool()> check = run.StopCheck();
  QVERIFY(run.Start([&check] {
    while (!check())
      std::this_thread::yield();
    return Verdict::Stopped;
  }));
  run.RequestStop();
  run.Wait();
  QVERIFY(run.EndedByStop());

  QVERIFY(run.Start([] { return Verdict::Succeeded; }));
  run.RequestStop();
  run.Wait();
  QVERIFY(!run.EndedByStop());

  QVERIFY(run.Start([&check] { return check() ? Verdict::Stopped : Verdict::Failed; }));
  run.Wait();
  QVERIFY(!run.EndedByStop());
}

void UiPartsTest::qtDialogsAndMenusSpeakRussian_data() {
  QTest::addColumn<QString>("locale");
  QTest::newRow("Russian user") << "ru_RU";
  QTest::newRow("no Qt translation for the locale: the program's Russian") << "C";
}

// The file dialog and the log's context menu take their words from Qt's own
// translations.
void UiPartsTest::qtDialogsAndMenusSpeakRussian() {
  QFETCH(QString, locale);
  const int installed = QCoreApplication::instance()->findChildren<QTranslator*>().size();
  QVERIFY(InstallQtTranslations(*QCoreApplication::instance(), QLocale(locale)));
  QCOMPARE(QCoreApplication::translate("QWidgetTextControl", "&Copy"), "&Копировать");
  QCOMPARE(QCoreApplication::translate("QFileDialog", "&Open"), "&Открыть");
  for (QTranslator* translator :
       QCoreApplication::instance()->findChildren<QTranslator*>().mid(installed)) {
    QCoreApplication::removeTranslator(translator);
    delete translator;
  }
  QCOMPARE(QCoreApplication::translate("QWidgetTextControl", "&Copy"), "&Copy");
}

}  // namespace corvane

QTEST_MAIN(corvane::UiPartsTest)
#include "ui_parts_test.moc"
